# Shared by the set-up scripts: install what is missing, configure, build.
# shellcheck shell=bash

repo_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# Debian packages, by what needs them. A script that runs several stages asks
# for all of their packages at once, so that a user who is not root gets one
# complete list instead of one stage's at a time.
BUILD_PACKAGES=(cmake make g++ pkg-config libcurl4-openssl-dev libcpp-httplib-dev
  libgtest-dev libexpat1-dev nlohmann-json3-dev libssl-dev gettext)
# The end-to-end runner and its scripted server, and the certificates of the
# https cases, made at test time; the JSON documents are validated against
# doc/json-schema.json, and the bash completion is tried with bash-completion's
# helpers loaded.
E2E_PACKAGES=(python3 openssl python3-jsonschema bash-completion)
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 locales)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
MEMCHECK_PACKAGES=(valgrind)
# cpack's DEB generator needs dpkg-shlibdeps and file; the package check
# renders the manual page and runs lintian.
PACKAGE_PACKAGES=(dpkg-dev file groff-base man-db lintian)

# Locales, as /etc/locale.gen names them. Wine takes its code page from the
# Unix locale (ja_JP.UTF-8 gives 932, en_US.UTF-8 a Western system); the
# native command-line tests also read words in an EUC-JP locale.
WINDOWS_LOCALES=("ja_JP.UTF-8 UTF-8" "en_US.UTF-8 UTF-8")
TEST_LOCALES=("${WINDOWS_LOCALES[@]}" "ja_JP.EUC-JP EUC-JP")

# missing_packages PKG...: prints those not installed, one a line.
missing_packages() {
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      echo "$pkg"
    fi
  done | sort -u
}

# locale_key NAME: the form `locale -a` prints a name in (ja_jp.eucjp).
locale_key() { echo "$1" | tr 'A-Z' 'a-z' | tr -d -- '-'; }

# missing_locales "NAME CHARSET"...: prints the entries whose locale is not
# generated, one a line.
missing_locales() {
  local have entry
  have=$(locale -a 2>/dev/null | while read -r name; do locale_key "$name"; done)
  for entry in "$@"; do
    if ! grep -qxF "$(locale_key "${entry%% *}")" <<<"$have"; then
      echo "$entry"
    fi
  done
}

# root_command TEXT: TEXT as one command for a person to run as root, sudo
# where it exists (a minimal Debian has none), su otherwise.
root_command() {
  if command -v sudo >/dev/null; then
    printf "sudo sh -c '%s'\n" "$1"
  else
    printf "su -c '%s'\n" "$1"
  fi
}

# install_packages PKG...: as root, with apt-get's own progress on the
# screen, since a first install takes minutes.
install_packages() {
  local quiet=()
  [ -t 1 ] || quiet=(-q)  # no progress bars in a log
  echo "== installing $# Debian packages: $*"
  export DEBIAN_FRONTEND=noninteractive
  apt-get "${quiet[@]}" update
  apt-get "${quiet[@]}" install -y --no-install-recommends "$@"
}

# generate_locales "NAME CHARSET"...: as root, through /etc/locale.gen so that
# a later locale-gen keeps them.
generate_locales() {
  local entry
  echo "== generating locales: ${*%% *}"
  for entry in "$@"; do
    local name=${entry%% *}
    if grep -qE "^# *${name//./\\.} " /etc/locale.gen 2>/dev/null; then
      sed -i -E "s/^# *(${name//./\\.} .*)/\\1/" /etc/locale.gen
    elif ! grep -qxF "$entry" /etc/locale.gen 2>/dev/null; then
      echo "$entry" >>/etc/locale.gen
    fi
  done
  locale-gen
}

# ensure_setup PKG... [-- "NAME CHARSET"...]: installs the Debian packages
# and generates the locales that are missing, all at once. Without root it
# prints one command that does all of it and stops the script.
ensure_setup() {
  local wanted=() locales=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do wanted+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  locales=("$@")

  local packages=() need_locales=() line
  while IFS= read -r line; do [ -n "$line" ] && need_locales+=("$line"); done \
    < <(missing_locales "${locales[@]}")
  [ ${#need_locales[@]} -gt 0 ] && wanted+=(locales)
  while IFS= read -r line; do [ -n "$line" ] && packages+=("$line"); done \
    < <(missing_packages "${wanted[@]}")
  [ ${#packages[@]} -eq 0 ] && [ ${#need_locales[@]} -eq 0 ] && return 0

  if [ "$(id -u)" -eq 0 ]; then
    [ ${#packages[@]} -gt 0 ] && install_packages "${packages[@]}"
    [ ${#need_locales[@]} -gt 0 ] && generate_locales "${need_locales[@]}"
    return 0
  fi

  local steps=()
  if [ ${#packages[@]} -gt 0 ]; then
    # As the root path does: without it, every package debconf configures
    # on a minimal system complains that it has no dialog to show.
    steps+=("apt-get update &&"
      "DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \\")
    local list="" pkg
    for pkg in "${packages[@]}"; do
      if [ $((${#list} + ${#pkg})) -gt 64 ]; then
        steps+=("  $list\\")
        list=""
      fi
      list+="$pkg "
    done
    steps+=("  ${list% }${need_locales:+ &&}")
  fi
  if [ ${#need_locales[@]} -gt 0 ]; then
    local quoted="" entry
    for entry in "${need_locales[@]}"; do quoted+=" \"$entry\""; done
    steps+=("for l in${quoted}; do"
      "  grep -qx \"\$l\" /etc/locale.gen || echo \"\$l\" >>/etc/locale.gen"
      "done && locale-gen")
  fi
  {
    echo "$0 needs what this machine lacks:"
    [ ${#packages[@]} -gt 0 ] && echo "  Debian packages: ${packages[*]}"
    [ ${#need_locales[@]} -gt 0 ] && echo "  locales: ${need_locales[*]%% *}"
    echo "Run this once as root, then run $0 again:"
    echo
    local text
    text=$(printf '%s\n' "${steps[@]}")
    root_command "$text" | sed 's/^/  /'
  } >&2
  exit 1
}

# ensure_packages PKG...: ensure_setup for packages alone.
ensure_packages() { ensure_setup "$@" --; }

# ensure_locales "NAME CHARSET"...: ensure_setup for locales alone.
ensure_locales() { ensure_setup -- "$@"; }

# A stage script that cannot run says why through skip_stage; ./scripts/test
# counts it as skipped, never as passed.
SKIP_STATUS=77
skip_stage() {
  echo "skipped: $*"
  [ -n "${TOSHOKAN_STAGE_NOTE:-}" ] && echo "$*" >"$TOSHOKAN_STAGE_NOTE"
  exit "$SKIP_STATUS"
}

# run_ctest DIR [ctest options...]: the unit tests of a build folder, run from
# inside it (ctest --test-dir announces that it changes into it). A test that
# skipped itself is named with the reason it gave, in the stage's note, so
# that a stage that passed with a test left out says so in the summary.
run_ctest() {
  local dir=$1
  shift
  local junit status=0
  junit=$(mktemp)
  (cd "$dir" && ctest --output-junit "$junit" "$@") || status=$?
  local skipped
  skipped=$(python3 - "$junit" <<'PYTHON'
import re, sys, xml.etree.ElementTree as ET
try:
    cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, ET.ParseError):
    sys.exit()
skips = []
for case in cases:
    if case.find("skipped") is None:
        continue
    out = case.findtext("system-out") or ""
    # GoogleTest prints "file:line: Skipped", then the reason, then the
    # [  SKIPPED ] line.
    found = re.search(r": Skipped\n(.*?)\n?\[  SKIPPED \]", out, re.S)
    reason = " ".join(found.group(1).split()) if found else ""
    skips.append(case.get("name") + (": " + reason if reason else ""))
if skips:
    print("%d test%s skipped, %s" % (len(skips), "" if len(skips) == 1 else "s",
                                     "; ".join(skips)))
PYTHON
)
  rm -f "$junit"
  if [ -n "$skipped" ]; then
    echo "== $skipped"
    [ -n "${TOSHOKAN_STAGE_NOTE:-}" ] && echo "$skipped" >>"$TOSHOKAN_STAGE_NOTE"
  fi
  return "$status"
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
