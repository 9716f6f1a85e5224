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

# Everything ./scripts/test's stages need.
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" "${E2E_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
  "${FUZZ_PACKAGES[@]}" "${MEMCHECK_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}")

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

# The PATH a root shell has: `su` without `-` keeps the user's, which lacks
# /usr/sbin (locale-gen, and the ldconfig dpkg runs).
ROOT_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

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

# unlisted_locales "NAME CHARSET"...: prints the entries /etc/locale.gen does
# not list, one a line. locale-gen rebuilds every locale from that file
# alone, so a locale made any other way is gone after the next one.
unlisted_locales() {
  local entry
  for entry in "$@"; do
    grep -qsxF "$entry" /etc/locale.gen || echo "$entry"
  done
}

# list_locales "NAME CHARSET"...: as root, adds the entries /etc/locale.gen
# lacks. Written before the locales package is configured, they are also the
# ones its own locale-gen makes.
list_locales() {
  local entry
  for entry in "$@"; do
    grep -qsxF "$entry" /etc/locale.gen || echo "$entry" >>/etc/locale.gen
  done
}

# ensure_setup PKG... [-- "NAME CHARSET"...]: installs the Debian packages
# and generates the locales that are missing, all at once. Without root it
# prints one command that does all of it and stops the script.
#
# A script that is usually followed by another (the demo by the tests) sets
# SETUP_ALSO_PACKAGES, SETUP_ALSO_LOCALES and SETUP_ALSO_FOR: what that one
# needs goes into the printed command too, so that a user who is not root asks
# for root once. They are never a reason to stop, and root installs only
# what this script needs.
ensure_setup() {
  local wanted=() locales=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do wanted+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  locales=("$@")

  local packages=() need_locales=() unlisted=() line
  while IFS= read -r line; do [ -n "$line" ] && need_locales+=("$line"); done \
    < <(missing_locales "${locales[@]}")
  while IFS= read -r line; do [ -n "$line" ] && unlisted+=("$line"); done \
    < <(unlisted_locales "${locales[@]}")
  [ ${#need_locales[@]} -gt 0 ] && wanted+=(locales)
  while IFS= read -r line; do [ -n "$line" ] && packages+=("$line"); done \
    < <(missing_packages "${wanted[@]}")

  if [ "$(id -u)" -eq 0 ]; then
    if [ ${#unlisted[@]} -gt 0 ]; then
      echo "== listing in /etc/locale.gen: ${unlisted[*]%% *}"
      list_locales "${unlisted[@]}"
    fi
    [ ${#packages[@]} -gt 0 ] && install_packages "${packages[@]}"
    if [ ${#need_locales[@]} -gt 0 ]; then
      # Installing the locales package may have made them already.
      if [ -n "$(missing_locales "${need_locales[@]}")" ]; then
        echo "== generating locales: ${need_locales[*]%% *}"
        locale-gen
      fi
      local still
      still=$(missing_locales "${need_locales[@]}")
      if [ -n "$still" ]; then
        echo "$0: locale-gen did not make these locales: $(echo "$still" | cut -d' ' -f1 | tr '\n' ' ')" >&2
        exit 1
      fi
    fi
    return 0
  fi

  [ ${#packages[@]} -eq 0 ] && [ ${#need_locales[@]} -eq 0 ] && {
    if [ ${#unlisted[@]} -gt 0 ]; then
      echo "note: /etc/locale.gen does not list ${unlisted[*]%% *}, so the next" \
        "locale-gen run drops them; adding them there keeps them." >&2
    fi
    return 0
  }

  # What the script that follows needs, into the same command.
  local also_packages=() also_locales=() also_unlisted=()
  if [ -n "${SETUP_ALSO_FOR:-}" ]; then
    while IFS= read -r line; do [ -n "$line" ] && also_locales+=("$line"); done \
      < <(missing_locales "${SETUP_ALSO_LOCALES[@]}")
    while IFS= read -r line; do [ -n "$line" ] && also_unlisted+=("$line"); done \
      < <(unlisted_locales "${SETUP_ALSO_LOCALES[@]}")
    local also_wanted=("${SETUP_ALSO_PACKAGES[@]}")
    [ ${#also_locales[@]} -gt 0 ] && also_wanted+=(locales)
    while IFS= read -r line; do
      [ -n "$line" ] && ! printf '%s\n' "${packages[@]}" | grep -qxF "$line" && also_packages+=("$line")
    done < <(missing_packages "${also_wanted[@]}")
  fi
  local all_packages=("${packages[@]}" "${also_packages[@]}")
  local all_locales=("${need_locales[@]}") entry
  for entry in "${also_locales[@]}"; do
    printf '%s\n' "${all_locales[@]}" | grep -qxF "$entry" || all_locales+=("$entry")
  done
  # Every locale either script uses is listed, made now or not, so that a
  # later locale-gen keeps it.
  local listed=("${unlisted[@]}")
  for entry in "${also_unlisted[@]}" "${all_locales[@]}"; do
    printf '%s\n' "${listed[@]}" | grep -qxF "$entry" || listed+=("$entry")
  done

  local steps=("set -e; export PATH=$ROOT_PATH")
  if [ ${#listed[@]} -gt 0 ]; then
    local quoted=""
    for entry in "${listed[@]}"; do quoted+=" \"$entry\""; done
    steps+=("for l in${quoted}; do"
      "  grep -qsx \"\$l\" /etc/locale.gen || echo \"\$l\" >>/etc/locale.gen"
      "done")
  fi
  local generate=false
  # The locales package, when it is installed now, makes what /etc/locale.gen
  # lists as it is configured; a locale-gen after it would make them twice.
  if [ ${#all_locales[@]} -gt 0 ] && ! printf '%s\n' "${all_packages[@]}" | grep -qx locales; then
    generate=true
  fi
  if [ ${#all_packages[@]} -gt 0 ]; then
    # As the root path does: without it, every package debconf configures
    # on a minimal system complains that it has no dialog to show.
    steps+=("apt-get update &&"
      "DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \\")
    local list="" pkg
    for pkg in "${all_packages[@]}"; do
      if [ $((${#list} + ${#pkg})) -gt 64 ]; then
        steps+=("  $list\\")
        list=""
      fi
      list+="$pkg "
    done
    if $generate; then
      steps+=("  ${list% } &&" "locale-gen")
    else
      steps+=("  ${list% }")
    fi
  elif $generate; then
    steps+=("locale-gen")
  fi
  {
    echo "$0 needs what this machine lacks:"
    [ ${#packages[@]} -gt 0 ] && echo "  Debian packages: ${packages[*]}"
    [ ${#need_locales[@]} -gt 0 ] && echo "  locales: ${need_locales[*]%% *}"
    if [ ${#also_packages[@]} -gt 0 ] || [ ${#also_locales[@]} -gt 0 ]; then
      echo "and $SETUP_ALSO_FOR needs, besides:"
      [ ${#also_packages[@]} -gt 0 ] && echo "  Debian packages: ${also_packages[*]}"
      [ ${#also_locales[@]} -gt 0 ] && echo "  locales: ${also_locales[*]%% *}"
      echo "Run this once as root (it sets up both), then run $0 again:"
    else
      echo "Run this once as root, then run $0 again:"
    fi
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
    skips.append((case.get("name"), reason))
if skips:
    print("%d test%s skipped, %s" % (len(skips), "" if len(skips) == 1 else "s",
                                     "; ".join(n + (": " + r if r else "")
                                               for n, r in skips)))
    for name, reason in skips:
        print("%s\t%s" % (name, reason))
PYTHON
)
  rm -f "$junit"
  if [ -n "$skipped" ]; then
    echo "== ${skipped%%$'\n'*}"
    [ -n "${TOSHOKAN_STAGE_NOTE:-}" ] && echo "${skipped%%$'\n'*}" >>"$TOSHOKAN_STAGE_NOTE"
    # One "name<TAB>reason" a line: ./scripts/test names a test skipped in
    # several stages once.
    [ -n "${TOSHOKAN_STAGE_SKIPS:-}" ] && echo "${skipped#*$'\n'}" >>"$TOSHOKAN_STAGE_SKIPS"
  fi
  return "$status"
}

# without_progress: its input less the lines that only say how far a build
# or a run has come, or that something passed; what is left of a failed
# stage is what failed, in full.
without_progress() {
  grep -vE '^\[ *[0-9]+%\] |^\[[0-9]+/[0-9]+\] |^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^ok    ' || true
}

# build_native DIR [cmake options...]: configures once, then builds what
# changed. On a terminal the build tool shows its own progress; elsewhere its
# output goes to DIR/build-output.log and is shown only when the build fails.
build_native() {
  local dir=$1
  shift
  local root log
  root=$(repo_root)
  mkdir -p "$dir"
  log=$dir/build-output.log
  : >"$log"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    if ! cmake -S "$root" -B "$dir" "$@" >>"$log" 2>&1; then
      without_progress <"$log" >&2
      rm -f "$dir/CMakeCache.txt"  # configured again next time
      return 1
    fi
  fi
  local extra=()
  # make alone takes this; it keeps make's "Entering directory" lines out.
  grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' "$dir/CMakeCache.txt" &&
    extra=(-- --no-print-directory)
  if [ -t 1 ]; then
    cmake --build "$dir" -j"$(nproc)" "${extra[@]}"
  elif ! cmake --build "$dir" -j"$(nproc)" "${extra[@]}" >>"$log" 2>&1; then
    without_progress <"$log" >&2
    return 1
  fi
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
