"""The environment a case's command runs in under Wine.

The Windows build is run the way a Japanese Windows console runs it: the
locale ja_JP.UTF-8 makes Wine's ANSI and console code pages 932, so the
command line reaches the program in Shift_JIS and `auto` picks Shift_JIS
for the console. The prefix is the one scripts/test-windows prepares
(build-windows/wineprefix) unless WINEPREFIX says otherwise.
"""

import subprocess
import threading
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DEFAULT_PREFIX = REPO / "build-windows" / "wineprefix"
JAPANESE_LOCALE = "ja_JP.UTF-8"
# A new prefix is made on the first start; that takes a while.
BOOT_TIMEOUT_S = 300

_boot_lock = threading.Lock()
_booted = False


def windows_path(path):
    """A Unix path as a program under Wine names it (drive Z: is /)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


# Exit statuses that only Wine's loader gives, before any code of the
# program runs: the low byte of STATUS_DLL_INIT_FAILED (0xC0000142, a system
# DLL failed to initialise) and of STATUS_DLL_NOT_FOUND (0xC0000135). The
# command itself never exits with either.
LOADER_FAILURES = {
    0x42: "0xC0000142 STATUS_DLL_INIT_FAILED",
    0x35: "0xC0000135 STATUS_DLL_NOT_FOUND",
}


def loader_failure(status, out, err):
    """What Wine's loader said, when a run ended with a loader status and
    not a byte of output: the command never started. None otherwise."""
    if status in LOADER_FAILURES and not out and not err:
        return ("Wine could not start the command (status %d: %s; no output)"
                % (status, LOADER_FAILURES[status]))
    return None


def wine_environment(base_env, warm_up=None):
    """`base_env` with what Wine needs added; the case's own settings stay.
    The first call also starts Wine for the prefix (see _boot), then runs
    `warm_up` (a command line) once."""
    env = dict(base_env)
    env["LANG"] = JAPANESE_LOCALE
    env["LC_ALL"] = JAPANESE_LOCALE
    env.setdefault("WINEPREFIX", str(DEFAULT_PREFIX))
    # Wine's own messages would land on the command's stderr.
    env["WINEDEBUG"] = "-all"
    # A console program needs neither .NET nor a browser engine; without this
    # a new prefix offers to download them.
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    _boot(env, warm_up)
    return env


def _boot(env, warm_up):
    """Wine starts its background programs with the first Wine process of a
    server, and they inherit that process's stdout and stderr: were that a
    case's command, its pipes would stay open and the case would never end.
    Started here with nothing attached, they cannot. The server stays a
    while after the last program ends, so later starts are quick; one that
    scripts/test-windows keeps running serves as well.

    The first start of a program in a prefix does work that later starts do
    not (the prefix's first use of the DLLs the program loads); done here,
    once and alone, it never meets the cases' first starts, which run
    several at a time."""
    global _booted
    with _boot_lock:
        if _booted:
            return
        subprocess.run(["wineserver", "-p30"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wine", "wineboot"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=BOOT_TIMEOUT_S, check=True)
        if warm_up:
            for attempt in (1, 2):
                run = subprocess.run(warm_up, env=env, stdin=subprocess.DEVNULL,
                                     capture_output=True, timeout=BOOT_TIMEOUT_S)
                failure = loader_failure(run.returncode, run.stdout, run.stderr)
                if failure is None:
                    break
                print("wine start-up, try %d: %s" % (attempt, failure), flush=True)
        _booted = True
