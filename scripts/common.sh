# Shared by the set-up scripts: install what is missing, configure, build.
# shellcheck shell=bash

repo_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# ensure_packages PKG... : installs the Debian packages that are missing.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "missing packages; run:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

BUILD_PACKAGES=(cmake make g++ pkg-config libcurl4-openssl-dev libcpp-httplib-dev libgtest-dev)

# The locales the end-to-end cases run the command under (Wine takes its
# code pages from them too).
E2E_LOCALES=(ja_JP.UTF-8 en_US.UTF-8 ja_JP.EUC-JP)

# ensure_locales NAME.CODESET... : generates the locales that are missing.
ensure_locales() {
  local missing=()
  local name
  for name in "$@"; do
    local norm=${name,,}
    norm=${norm//-/}
    if ! locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-' | grep -qxF "$norm"; then
      missing+=("$name")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing locales; run:" >&2
    for name in "${missing[@]}"; do
      echo "  echo '$name ${name#*.}' | sudo tee -a /etc/locale.gen" >&2
    done
    echo "  sudo locale-gen" >&2
    exit 1
  fi
  echo "generating locales: ${missing[*]}" >&2
  for name in "${missing[@]}"; do
    local line="$name ${name#*.}"
    if grep -qE "^# *${line//./\.}\$" /etc/locale.gen 2>/dev/null; then
      sed -i -E "s/^# *(${line//./\.})\$/\1/" /etc/locale.gen
    elif ! grep -qxF "$line" /etc/locale.gen 2>/dev/null; then
      echo "$line" >>/etc/locale.gen
    fi
  done
  locale-gen >/dev/null
}

# build_native DIR [cmake options...]: configures once, then builds what changed.
build_native() {
  local dir=$1
  shift
  local root
  root=$(repo_root)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" "$@" >/dev/null
  fi
  cmake --build "$dir" -j"$(nproc)" -- --no-print-directory >/dev/null
}

# start_standin LOGFILE [options...]: starts the stand-in on a free port;
# sets STANDIN_PID and STANDIN_URL.
start_standin() {
  local log=$1
  shift
  local out
  out=$(mktemp)
  "$(repo_root)/build/toshokan-standin" "$@" >"$out" 2>"$log" &
  STANDIN_PID=$!
  local i
  for i in $(seq 1 100); do
    STANDIN_URL=$(head -n 1 "$out" 2>/dev/null)
    [ -n "$STANDIN_URL" ] && break
    sleep 0.05
  done
  rm -f "$out"
  if [ -z "$STANDIN_URL" ]; then
    echo "the stand-in did not start; see $log" >&2
    return 1
  fi
}
