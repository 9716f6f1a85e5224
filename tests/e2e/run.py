#!/usr/bin/env python3
"""End-to-end runner: every case is one data file under cases/.

A case says what the service answers (the stand-in, or a scripted server
that plays back answers), the command line and environment, and what must
come out: stdout, stderr, exit status, files byte for byte, and the requests
the service received. The built command runs as a process in a fresh folder.
See cases/README.md for the format.
"""

import argparse
import fcntl
import atexit
import difflib
import json
import os
import pwd
import pty
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import scripted_server  # noqa: E402
import textcodec  # noqa: E402
import wine_env  # noqa: E402

APPKEY = "0123456789abcdef0123456789abcdef"
RUN_TIMEOUT_S = 120

# A fault case runs once per request it names, with good answers for the
# requests before it: (xml file, path, answers before, files it may change).
LIST = (b'<?xml version="1.0" encoding="UTF-8"?>\n<Libraries>\n'
        b'</Libraries>\n')
RUNNING = (b'<?xml version="1.0" encoding="UTF-8"?>\n<result>\n'
           b'<session>s-1</session>\n<continue>1</continue>\n</result>\n')
FAULT_ROWS = {
    "pref": ("pref0.xml", "/library", []),
    "geo": ("geo0.xml", "/library", [LIST]),
    "check": ("isbn0.xml", "/check", [LIST, LIST]),
    "poll": ("isbn0.xml", "/check", [LIST, LIST, RUNNING]),
}
SIX_FILES = ["pref0.xml", "pref0.txt", "geo0.xml", "geo0.txt", "isbn0.xml",
             "isbn0.txt"]
# What the [interrupt] section may send, by the name it is given there.
SIGNALS = {"INT": signal.SIGINT, "TERM": signal.SIGTERM, "HUP": signal.SIGHUP,
           "QUIT": signal.SIGQUIT}
# The variables through which a TLS library finds certificates: the cases
# set them, nothing of the machine's own may leak in.
TLS_VARIABLES = ["CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"]


class Section:
    def __init__(self, name, args, attrs, text):
        self.name = name
        self.args = args
        self.attrs = attrs
        self.text = text


class Case:
    def __init__(self, path):
        self.path = path
        self.title = ""
        self.sections = []
        self.text = path.read_text(encoding="utf-8")
        self._parse(self.text)

    def _parse(self, text):
        current = None
        lines = []
        for line in text.split("\n"):
            m = re.match(r"^\[([a-z-]+)((?: [^\]]*)?)\]$", line)
            if m:
                if current:
                    self._close(current, lines)
                words = m.group(2).split()
                args = [w for w in words if "=" not in w]
                attrs = dict(w.split("=", 1) for w in words if "=" in w)
                current = (m.group(1), args, attrs)
                lines = []
            elif current is None:
                if line.startswith("#") and not self.title:
                    self.title = line[1:].strip()
            else:
                lines.append(line)
        if current:
            self._close(current, lines)

    def _close(self, header, lines):
        while lines and lines[-1] == "":
            lines.pop()
        name, args, attrs = header
        self.sections.append(Section(name, args, attrs, "\n".join(lines)))

    def get(self, name, platform):
        return [s for s in self.sections if s.name == name and
                s.attrs.get("platform", platform) == platform]

    def one(self, name, platform):
        found = self.get(name, platform)
        # A platform-specific section wins over a general one.
        specific = [s for s in found if "platform" in s.attrs]
        return (specific or found or [None])[0]


def expand(text, values):
    for key, value in values.items():
        text = text.replace("$" + key, value)
    return text


def repeat(text):
    """$REPEAT(N,TEXT): TEXT N times over, `\\n` in it a line feed; for the
    big answers and outputs no case file could spell out."""
    return re.sub(r"\$REPEAT\((\d+),([^)]*)\)",
                  lambda m: m.group(2).replace("\\n", "\n") * int(m.group(1)), text)


def section_bytes(section, values, platform):
    """The exact bytes a section stands for."""
    text = repeat(expand(section.text, values))
    if "noeol" not in section.args and section.text != "":
        text += "\n"
    if section.attrs.get("newline") == "platform" and platform == "windows":
        text = text.replace("\n", "\r\n")
    data = textcodec.encode(text, section.attrs.get("encoding", "utf-8"))
    if "escaped" in section.args:
        data = textcodec.unescape(data)
    return data


class Failure(Exception):
    pass


class WineStartFailure(Failure):
    """Wine's loader gave up before the command ran: Wine's failure, not the
    command's."""


def show(data):
    text = repr(data)
    return text if len(text) < 3000 else text[:3000] + "...(cut)"


def differ(what, got, want):
    """A failure line that shows where two byte strings part."""
    if os.environ.get("DUMP"):
        open(os.environ["DUMP"], "ab").write(got + b"\n=====\n")
    at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]),
              min(len(got), len(want)))
    start = max(0, at - 200)
    return ("%s differs at byte %d (got %d bytes, want %d):\n  got  %s\n  want %s"
            % (what, at, len(got), len(want), show(got[start:at + 200]),
               show(want[start:at + 200])))


# In an expected JSON document, the string that stands for any time in
# RFC 3339 UTC (a run's "checked_at").
ANY_TIME = "<RFC 3339 UTC>"
RFC3339_UTC = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")
SCHEMA_PATH = Path(__file__).resolve().parents[2] / "doc" / "json-schema.json"
_schema_validator = None


def schema_problems(doc):
    """Every JSON document the command prints must be valid under the schema
    the package ships."""
    global _schema_validator
    if _schema_validator is None:
        try:
            import jsonschema
        except ImportError:
            return ["Python's jsonschema is needed (Debian: python3-jsonschema)"]
        with open(SCHEMA_PATH, encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        _schema_validator = jsonschema.Draft202012Validator(schema)
    errors = sorted(_schema_validator.iter_errors(doc), key=lambda e: e.path)
    return ["stdout is not valid under doc/json-schema.json: %s at %s" %
            (e.message, "/".join(str(p) for p in e.absolute_path))
            for e in errors[:5]]


def with_any_times(got, want):
    """`got` with each time that stands where `want` has ANY_TIME replaced by
    it; keys keep got's order."""
    if want == ANY_TIME and isinstance(got, str) and RFC3339_UTC.fullmatch(got):
        return ANY_TIME
    if isinstance(got, dict) and isinstance(want, dict):
        return {k: with_any_times(v, want[k]) if k in want else v
                for k, v in got.items()}
    if isinstance(got, list) and isinstance(want, list):
        return [with_any_times(g, w) for g, w in zip(got, want)] + got[len(want):]
    return got


def json_differences(out, want):
    """stdout must be one JSON document in UTF-8, ending in a line feed, equal
    to the expected one once both are parsed."""
    try:
        got = json.loads(out.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        return ["stdout is not one JSON document in UTF-8 (%s): %s" % (e, show(out))]
    problems = schema_problems(got)
    if not out.endswith(b"\n"):
        problems.append("stdout does not end in a line feed")
    want = json.loads(want.decode("utf-8"))
    got = with_any_times(got, want)
    # As json.tool would print them: keys keep their order, so it counts.
    got_text, want_text = (
        json.dumps(doc, indent=2, ensure_ascii=False).splitlines()
        for doc in (got, want))
    if got_text != want_text:
        diff = list(difflib.unified_diff(want_text, got_text, "want", "got",
                                         lineterm="", n=2))
        problems.append("stdout JSON differs:\n" + "\n".join(diff[:80]))
    return problems


def json_lines_differences(out, want, platform):
    """stdout must be JSON Lines: one document a line, each equal to the
    section's line of the same place once both are parsed."""
    end = b"\r\n" if platform == "windows" else b"\n"
    if out and not out.endswith(end):
        return ["stdout does not end in %r: %s" % (end, show(out))]
    got_lines = out.split(end)[:-1] if out else []
    want_lines = want.decode("utf-8").splitlines()
    if len(got_lines) != len(want_lines):
        return ["stdout holds %d lines, expected %d: %s" %
                (len(got_lines), len(want_lines), show(out))]
    problems = []
    for number, (got, line) in enumerate(zip(got_lines, want_lines), 1):
        if b"\n" in got or b"\r" in got:
            problems.append("line %d is cut: %s" % (number, show(got)))
            continue
        problems += ["line %d: %s" % (number, p)
                     for p in json_differences(got + b"\n", line.encode("utf-8"))]
    return problems


def run_case(case, opts, platform, fault_row=None, signal_name=None,
             table_row=None):
    values = {"KEY": APPKEY}
    values.update(table_row or {})
    if fault_row:
        values["FILE"], values["PATH"], _ = FAULT_ROWS[fault_row]
    interrupt = case.one("interrupt", platform)
    if interrupt:
        signal_name = signal_name or interrupt.attrs.get("signal", "INT").split(",")[0]
        values["SIGNAL"] = signal_name
        values["STATUS"] = str(128 + SIGNALS[signal_name])
    workdir = Path(tempfile.mkdtemp(prefix="toshokan-e2e-"))
    # The folder as the command names it: a Windows path under Wine.
    values["DIR"] = (wine_env.windows_path(workdir) if opts.wine
                     else str(workdir))
    # Data files for the stand-in (--data $DATA/...), read by the native
    # stand-in on every platform.
    values["DATA"] = str(Path(__file__).resolve().parent / "data")
    if "$TLS" in case.text:
        values["TLS"] = str(tls_files())
    server = None
    standin = None
    log_path = workdir.parent / (workdir.name + "-requests.log")
    scratch = []
    scratch_files = []
    try:
        server_section = case.one("server", platform)
        server_line = server_section.text.strip() if server_section else "standin"
        if server_line.startswith("standin"):
            extra = server_line.split()[1:]
            standin = subprocess.Popen(
                [opts.standin, "--appkey", APPKEY, "--port", "0",
                 "--log", str(log_path)] + [expand(a, values) for a in extra],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            url = standin.stdout.readline().decode().strip()
            if not url.startswith(("http://", "https://")):
                raise Failure("the stand-in did not start")
        elif server_line == "script":
            answers = []
            if fault_row:
                answers = [scripted_server.Answer({}, body)
                           for body in FAULT_ROWS[fault_row][2]]
            for s in case.get("answer", platform):
                # A table's values may stand in an answer's attributes too.
                flags = {expand(k, values): expand(v, values)
                         for k, v in s.attrs.items()}
                flags.update({arg: "" for arg in s.args})
                answers.append(scripted_server.Answer(
                    flags, section_bytes(s, values, platform)
                    if s.text != "" else b""))
            server = scripted_server.ScriptedServer(answers, log_path)
            url = server.base_url
        elif server_line == "none":
            # Nothing listens here: a port just freed.
            url = "http://127.0.0.1:%d" % scripted_server.free_port()
        else:
            raise Failure("unknown server line: " + server_line)
        values["URL"] = url
        values["PORT"] = url.rsplit(":", 1)[1]

        if fault_row:
            # Every file holds an earlier run's content; the fault must not
            # touch the failed request's file or any later one.
            for name in SIX_FILES:
                (workdir / name).write_bytes(b"earlier " + name.encode() + b"\n")
        for s in case.get("setup", platform):
            target = workdir / s.args[0]
            if "folder" in s.args:
                target.mkdir()
            elif "fifo" in s.args:
                os.mkfifo(target)
            elif "link" in s.attrs:
                os.symlink(s.attrs["link"], target)
            elif "size" in s.attrs:
                # A big file that costs no disk: its length is all it has.
                with open(target, "wb") as f:
                    f.truncate(int(s.attrs["size"]))
            else:
                target.write_bytes(section_bytes(s, values, platform))
            if "mode" in s.attrs:
                os.chmod(target, int(s.attrs["mode"], 8))

        env = {k: v for k, v in os.environ.items()
               if not k.startswith("TOSHOKAN_") and k not in TLS_VARIABLES}
        env.update({"TOSHOKAN_APPKEY": APPKEY, "TOSHOKAN_BASE_URL": url,
                    "TOSHOKAN_CONFIG": str(workdir / "no-such-config"),
                    "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
                    # English unless a case asks for a language: Wine's
                    # Japanese locale would otherwise choose Japanese.
                    "TOSHOKAN_LANG": "en"})
        # The command's cache of the systems it has seen goes to a folder of
        # the case's own, never the home of whoever runs the tests, and one
        # case's systems never reach another's suggestions.
        cache = Path(tempfile.mkdtemp(prefix="toshokan-cache-"))
        scratch.append(cache)
        # Wine sets LOCALAPPDATA from its prefix whatever the environment
        # says; the Windows build takes an absolute XDG_CACHE_HOME first.
        env["XDG_CACHE_HOME"] = (wine_env.windows_path(cache) if opts.wine
                                 else str(cache))
        if opts.wine:
            # Where the Windows build keeps its cache without XDG_CACHE_HOME,
            # as a Unix path, for the one case that checks it.
            values["LOCALAPPDATA"] = str(
                Path(env.get("WINEPREFIX", str(wine_env.DEFAULT_PREFIX))) / "drive_c" / "users" /
                pwd.getpwuid(os.getuid()).pw_name / "AppData" / "Local")
        # Colour follows the case, not the shell the runner came from (a CI
        # runner's TERM may well be dumb).
        env.pop("NO_COLOR", None)
        env["TERM"] = "xterm"
        for k in ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                  "ALL_PROXY", "all_proxy"]:
            env.pop(k, None)
        if opts.wine:
            env = wine_env.wine_environment(env, opts.command + ["--version"])
        env_section = case.one("env", platform)
        if env_section:
            for line in expand(env_section.text, values).split("\n"):
                if not line.strip():
                    continue
                key, _, value = line.partition("=")
                if "escaped" in env_section.args:
                    value = textcodec.unescape(value.encode("utf-8")).decode(
                        "utf-8", "surrogateescape")
                if value == "<unset>":
                    env.pop(key, None)
                else:
                    env[key] = value
        args_section = case.one("args", platform)
        args = []
        if args_section and args_section.text != "":
            args = [textcodec.unescape(expand(a, values).encode("utf-8"))
                    for a in args_section.text.split("\n")]
        command = opts.command + args
        limit_section = case.one("ulimit", platform)
        limits = ulimits(limit_section)
        if (limits and "%d=" % resource.RLIMIT_NPROC in limits and
                os.geteuid() == 0 and platform == "linux"):
            # A process limit does not bind root: the command runs as a user
            # of its own (no other process has it, so the limit is the
            # command's alone), from a copy that user can reach, in a folder
            # it owns.
            uid = 200000 + os.getpid() % 100000
            copy = Path(tempfile.mkdtemp(prefix="toshokan-bin-"))
            scratch.append(copy)
            os.chmod(copy, 0o755)
            shutil.copy2(command[0], copy / "toshokan")
            os.chown(workdir, uid, uid)
            command = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid,
                       "--clear-groups", str(copy / "toshokan")] + command[1:]
        peak = case.one("peak-memory-mib", platform)
        # A sanitized build's memory is its shadow's and its quarantine's,
        # not what such a case shows.
        if "ASAN_OPTIONS" in os.environ:
            peak = None
        peak_path = workdir.parent / (workdir.name + "-peak")
        if peak:
            scratch_files.append(peak_path)
            command = [sys.executable, "-c", MEASURING_LAUNCHER,
                       str(peak_path)] + command
        if limits:
            command = [sys.executable, "-c", LIMITING_LAUNCHER, limits] + command
        if interrupt and "ignored" in interrupt.args:
            # Started with the signal ignored, as `nohup` starts a command.
            command = [sys.executable, "-c", IGNORING_LAUNCHER,
                       str(int(SIGNALS[signal_name]))] + command

        mode = case.one("folder-mode", platform)
        if mode:
            os.chmod(workdir, int(mode.text.strip(), 8))
            if os.geteuid() == 0 and platform == "linux":
                # Root writes anywhere; run as nobody so the mode counts,
                # from a copy nobody can reach wherever the checkout is.
                copy = Path(tempfile.mkdtemp(prefix="toshokan-bin-"))
                scratch.append(copy)
                os.chmod(copy, 0o755)
                shutil.copy2(command[0], copy / "toshokan")
                command = ["setpriv", "--reuid=65534", "--regid=65534",
                           "--clear-groups", str(copy / "toshokan")] + command[1:]
        check_locales(env_section, env, values)
        stdout_to_section = case.one("stdout-to", platform)
        stdout_to = stdout_to_section.args[0] if stdout_to_section else None
        stdout_target, terminal = open_stdout(
            stdout_to, int(stdout_to_section.attrs.get("columns", "0"))
            if stdout_to_section else 0)
        stdin_section = case.one("stdin", platform)
        stdin_bytes = (section_bytes(stdin_section, values, platform)
                       if stdin_section else None)
        stderr_target, stderr_terminal = open_stderr(case.one("stderr-to", platform))
        started = time.monotonic()
        try:
            proc = subprocess.Popen(command, cwd=workdir, env=env,
                                    stdout=stdout_target,
                                    stderr=stderr_target,
                                    stdin=subprocess.DEVNULL if stdin_bytes is None
                                    else subprocess.PIPE)
        finally:
            if stdout_target != subprocess.PIPE:
                os.close(stdout_target)
            if stderr_target != subprocess.PIPE:
                os.close(stderr_target)
        if stderr_terminal is not None:
            stderr_terminal.start(proc, started + RUN_TIMEOUT_S)
        if terminal is not None:
            terminal.start(proc, started + RUN_TIMEOUT_S)
        if interrupt:
            wait_for_requests(log_path, int(interrupt.attrs.get("after-requests", "1")),
                              started + 60)
            time.sleep(float(interrupt.attrs.get("delay", "0.3")))
            proc.send_signal(SIGNALS[signal_name])
        try:
            out, err = proc.communicate(input=stdin_bytes, timeout=RUN_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            if terminal is not None:
                terminal.finish()
            if stderr_terminal is not None:
                stderr_terminal.finish()
            raise Failure("the command did not end within %d s" % RUN_TIMEOUT_S)
        elapsed = time.monotonic() - started
        if terminal is not None:
            out = terminal.finish()
        elif stdout_to is not None:
            out = b""
        if stderr_terminal is not None:
            err = stderr_terminal.finish()
        if opts.wine:
            failure = wine_env.loader_failure(proc.returncode, out, err)
            if failure:
                raise WineStartFailure(failure)
        if standin:
            standin.terminate()
            standin.wait(timeout=10)
            standin = None
        if server:
            server.close()

        # Ended by a signal: the status a shell shows.
        status = proc.returncode if proc.returncode >= 0 else 128 - proc.returncode
        if peak:
            peak_mib = int(peak_path.read_text()) / 1024
            if peak_mib > float(peak.text.strip()):
                raise Failure("peak memory %.1f MiB, at most %s MiB expected" %
                              (peak_mib, peak.text.strip()))
        check(case, platform, values, workdir, log_path, status,
              out, err, elapsed, fault_row)
    finally:
        if standin:
            standin.kill()
            standin.wait()
        if server:
            server.close()
        for path in scratch:
            shutil.rmtree(path, ignore_errors=True)
        for path in scratch_files:
            if path.exists():
                path.unlink()
        if not opts.keep:
            os.chmod(workdir, 0o700)
            shutil.rmtree(workdir, ignore_errors=True)
            if log_path.exists():
                log_path.unlink()


def open_stdout(kind, columns=0):
    """The command's stdout for `[stdout-to KIND]`: a pipe that nobody reads
    (`closed`), a device that is always full (`full`), or a terminal whose
    bytes are taken as written (`terminal`). Returns the file descriptor to
    hand on (closed here once the command has it) and, for a terminal, what
    reads it."""
    if kind is None:
        return subprocess.PIPE, None
    if kind == "closed":
        read_end, write_end = os.pipe()
        os.close(read_end)
        return write_end, None
    if kind == "full":
        return os.open("/dev/full", os.O_WRONLY), None
    if kind == "blocked":
        read_end, write_end = os.pipe()
        return write_end, BlockedReader(read_end)
    if kind == "terminal":
        master, slave = pty.openpty()
        tty.setraw(slave)  # no LF to CR LF on the way: the command's bytes
        if columns:
            fcntl.ioctl(slave, termios.TIOCSWINSZ,
                        struct.pack("HHHH", 24, columns, 0, 0))
        return slave, TerminalReader(master)
    raise Failure("unknown stdout-to: " + kind)


def open_stderr(section):
    """The command's stderr: the runner's pipe, or for `[stderr-to terminal]`
    a pseudo-terminal in raw mode (`columns=N` gives it that width, else it
    tells none). Returns the file descriptor to hand on and, for a terminal,
    what reads it."""
    if section is None:
        return subprocess.PIPE, None
    if section.args[0] != "terminal":
        raise Failure("unknown stderr-to: " + section.args[0])
    master, slave = pty.openpty()
    tty.setraw(slave)
    columns = int(section.attrs.get("columns", "0"))
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    return slave, TerminalReader(master)


class BlockedReader:
    """A reader that holds the pipe but reads nothing for BLOCKED_S seconds
    (or until the command has ended), then takes all that comes."""

    BLOCKED_S = 10

    def __init__(self, read_end):
        self.read_end = read_end
        self.data = bytearray()
        self.thread = None

    def start(self, proc, deadline):
        self.thread = threading.Thread(target=self._read, args=(proc, deadline))
        self.thread.start()

    def _read(self, proc, deadline):
        held = time.monotonic() + self.BLOCKED_S
        while time.monotonic() < held and proc.poll() is None:
            time.sleep(0.05)
        while time.monotonic() < deadline:
            chunk = os.read(self.read_end, 65536)
            if not chunk:
                return
            self.data += chunk

    def finish(self):
        self.thread.join()
        os.close(self.read_end)
        return bytes(self.data)


ULIMITS = {"-f": (resource.RLIMIT_FSIZE, 1024), "-d": (resource.RLIMIT_DATA, 1024),
           "-u": (resource.RLIMIT_NPROC, 1)}


def ulimits(section):
    """What `[ulimit]` asks for, as the shell's ulimit: `-f BLOCKS` (the
    file size, in 1024-byte blocks), `-d KIB` (the data segment, which
    counts every private writable mapping) and `-u COUNT` (the user's
    processes and threads), as LIMITING_LAUNCHER takes them; empty without
    the section."""
    if section is None:
        return ""
    wanted = []
    for line in section.text.split("\n"):
        if line.strip():
            flag, value = line.split()
            kind, unit = ULIMITS[flag]
            # A sanitized build maps terabytes of shadow memory: no data
            # limit fits it, and its memory is not what such a case shows.
            if kind == resource.RLIMIT_DATA and "ASAN_OPTIONS" in os.environ:
                continue
            # Nor a process limit: its leak check needs a thread at the end.
            if kind == resource.RLIMIT_NPROC and "ASAN_OPTIONS" in os.environ:
                continue
            wanted.append("%d=%d" % (kind, int(value) * unit))
    return ",".join(wanted)


# Sets the limits its first argument lists (RESOURCE=LIMIT,...), then execs
# the command after it: the runner's threads rule out doing it between fork
# and exec. Python ignores SIGPIPE and SIGXFSZ, and an ignored signal stays
# ignored across exec: both go back to their defaults first.
LIMITING_LAUNCHER = ("import os, resource, signal, sys; "
                     "signal.signal(signal.SIGPIPE, signal.SIG_DFL); "
                     "signal.signal(signal.SIGXFSZ, signal.SIG_DFL); "
                     "[resource.setrlimit(int(k), (int(v), int(v))) for k, v in "
                     "(p.split('=') for p in sys.argv[1].split(',') if p)]; "
                     "os.execvp(sys.argv[2], sys.argv[2:])")


class TerminalReader:
    """Collects what the command writes to its terminal, until the command
    has ended and nothing more comes, or the deadline."""

    def __init__(self, master):
        self.master = master
        self.data = bytearray()
        self.thread = None

    def start(self, proc, deadline):
        self.thread = threading.Thread(target=self._read, args=(proc, deadline))
        self.thread.start()

    def _read(self, proc, deadline):
        ended = None
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                if proc.poll() is not None:
                    # The command has ended, but what it wrote may still be
                    # on its way (Linux hands a terminal's bytes on in the
                    # background; Wine's console writes after the program):
                    # read on until every writer has gone (EIO), a few
                    # seconds at most.
                    ended = ended or time.monotonic()
                    if time.monotonic() - ended > 5:
                        return
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # every writer has gone
                return
            if not chunk:
                return
            self.data += chunk

    def finish(self):
        self.thread.join()
        os.close(self.master)
        return bytes(self.data)


def check_locales(env_section, env, values):
    """A case that names a locale needs it installed; say so rather than
    let the C locale stand in."""
    if env_section is None:
        return
    named = {env[k] for k in ("LANG", "LC_ALL", "LC_CTYPE")
             if k in env and ("%s=" % k) in expand(env_section.text, values)}
    named -= {"C", "POSIX", ""}
    if not named:
        return
    have = subprocess.run(["locale", "-a"], capture_output=True,
                          text=True).stdout.split()
    norm = {re.sub(r"[-_]", "", l.lower()) for l in have}
    for name in named:
        if re.sub(r"[-_]", "", name.lower()) not in norm:
            raise Failure("the locale %s is not installed (locale-gen)" % name)


# Execs the command named after the signal number with that signal ignored.
# Runs the command as its child and writes the child's peak resident size
# (KiB) to the file named first; ends as the child ended.
MEASURING_LAUNCHER = ("import os, signal, sys\n"
                      "pid = os.fork()\n"
                      "if pid == 0:\n"
                      "    os.execvp(sys.argv[2], sys.argv[2:])\n"
                      "_, status, usage = os.wait4(pid, 0)\n"
                      "open(sys.argv[1], 'w').write(str(usage.ru_maxrss))\n"
                      "if os.WIFSIGNALED(status):\n"
                      "    signal.signal(os.WTERMSIG(status), signal.SIG_DFL)\n"
                      "    os.kill(os.getpid(), os.WTERMSIG(status))\n"
                      "sys.exit(os.WEXITSTATUS(status))\n")

IGNORING_LAUNCHER = ("import os, signal, sys; "
                     "signal.signal(int(sys.argv[1]), signal.SIG_IGN); "
                     "os.execvp(sys.argv[2], sys.argv[2:])")

_tls_lock = threading.Lock()
_tls_dir = None


def tls_files():
    """A throw-away certificate authority and server certificates, made once
    per run with openssl: ca.crt (trusted by the cases that name it), with
    good.crt for 127.0.0.1 and other-name.crt for another host; rogue-ca.crt
    with untrusted.crt for 127.0.0.1; cadir/, ca.crt as a hashed folder."""
    global _tls_dir
    with _tls_lock:
        if _tls_dir:
            return _tls_dir
        folder = Path(tempfile.mkdtemp(prefix="toshokan-e2e-tls-"))
        atexit.register(shutil.rmtree, folder, True)

        def openssl(*args):
            subprocess.run(["openssl"] + list(args), cwd=folder, check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=60)

        for ca in ("ca", "rogue-ca"):
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=toshokan test %s" % ca, "-keyout", ca + ".key",
                    "-out", ca + ".crt", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        for name, ca, san in (("good", "ca", "IP:127.0.0.1"),
                              ("other-name", "ca", "DNS:other.invalid"),
                              ("untrusted", "rogue-ca", "IP:127.0.0.1")):
            subject = "127.0.0.1" if san.startswith("IP:") else "other.invalid"
            openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + subject,
                    "-keyout", name + ".key", "-out", name + ".csr")
            (folder / (name + ".ext")).write_text(
                "subjectAltName=%s\nextendedKeyUsage=serverAuth\n" % san)
            openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt",
                    "-CAkey", ca + ".key", "-CAcreateserial", "-days", "2",
                    "-extfile", name + ".ext", "-out", name + ".crt")
        (folder / "cadir").mkdir()
        shutil.copy(folder / "ca.crt", folder / "cadir" / "ca.crt")
        openssl("rehash", "cadir")
        _tls_dir = folder
        return folder


def wait_for_requests(log_path, count, deadline):
    while time.monotonic() < deadline:
        if log_path.exists():
            if len(log_path.read_text(errors="replace").splitlines()) >= count:
                return
        time.sleep(0.02)
    raise Failure("the service never saw %d requests" % count)


def check(case, platform, values, workdir, log_path, status, out, err, elapsed,
          fault_row=None):
    problems = []
    if fault_row:
        xml, _, before = FAULT_ROWS[fault_row]
        untouched = SIX_FILES[SIX_FILES.index(xml):]
        if fault_row == "poll":
            # The check's first answer replaced isbn0.xml; the poll must not.
            untouched = ["isbn0.txt"]
            if (workdir / "isbn0.xml").read_bytes() != RUNNING:
                problems.append("isbn0.xml lost the check's first answer")
        for name in untouched:
            path = workdir / name
            if not path.is_file() or path.read_bytes() != (
                    b"earlier " + name.encode() + b"\n"):
                problems.append("%s lost its earlier content" % name)
        extra = case.one("fault-requests", platform)
        want = len(before) + int(extra.text.strip() if extra else "1")
        got = len(log_path.read_text().splitlines()) if log_path.exists() else 0
        if got != want:
            problems.append("the service saw %d requests, expected %d" %
                            (got, want))
    exit_section = case.one("exit", platform)
    want_status = (int(expand(exit_section.text, values).strip())
                   if exit_section else 0)
    if status != want_status:
        problems.append("exit status %d, expected %d" % (status, want_status))

    # The key must never show, whatever the case.
    for name, data in (("stdout", out), ("stderr", err)):
        if APPKEY.encode() in data:
            problems.append("the application key appears on " + name)

    stdout_section = case.one("stdout", platform)
    if stdout_section and "times" in stdout_section.args:
        out = re.sub(rb"\d{4}-\d\d-\d\d \d\d:\d\d", b"$TIME", out)
    if stdout_section and "utc-times" in stdout_section.args:
        out = re.sub(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", b"<RFC 3339 UTC>", out)
    if stdout_section and "json-lines" in stdout_section.args:
        problems += json_lines_differences(
            out, section_bytes(stdout_section, values, platform), platform)
    elif stdout_section and "json" in stdout_section.args:
        problems += json_differences(out, section_bytes(stdout_section, values,
                                                        platform))
    elif stdout_section:
        want = section_bytes(stdout_section, values, platform)
        if out != want:
            problems.append(differ("stdout", out, want))
    lines_section = case.one("stdout-lines", platform)
    if lines_section:
        # Each line of the section, in order, as a whole line of stdout.
        shown = out
        if "times" in lines_section.args:
            shown = re.sub(rb"\d{4}-\d\d-\d\d \d\d:\d\d", b"$TIME", shown)
        got = iter(line[:-1] if line.endswith(b"\r") else line
                   for line in shown.split(b"\n"))
        for want in section_bytes(lines_section, values, platform).split(b"\n")[:-1]:
            if not any(line == want for line in got):
                problems.append("stdout has no line %s where it should" % show(want))
                break
    stderr_section = case.one("stderr", platform)
    if stderr_section:
        pattern = expand(stderr_section.text, values)
        if "escaped" in stderr_section.args:
            pattern = textcodec.unescape(pattern.encode("utf-8")).decode("utf-8")
        encoding = stderr_section.attrs.get("encoding", "utf-8")
        text = err.decode(textcodec.CODECS.get(encoding, encoding), "replace")
        if "times" in stderr_section.args:
            text = re.sub(r"\d{4}-\d\d-\d\d \d\d:\d\d", "$TIME", text)
        if "match" in stderr_section.args:
            if not re.fullmatch(pattern + r"\n?", text, re.S):
                problems.append("stderr %r does not match %r" % (text, pattern))
        elif text != pattern + ("\n" if pattern and "noeol" not in stderr_section.args
                                else ""):
            problems.append("stderr %r, expected %r" % (text, pattern))
        if ("match" in stderr_section.args and
                text.count("\n") > pattern.count("\n") + 1):
            problems.append("stderr has more lines than the pattern: %r" % text)
    elif err:
        problems.append("unexpected stderr: %r" % err.decode("utf-8", "replace"))

    if fault_row:
        got = sorted(p.name for p in workdir.iterdir())
        if got != sorted(SIX_FILES):
            problems.append("folder holds %s" % got)
    expected_files = set()
    for s in case.get("setup", platform):
        expected_files.add(s.args[0])
    for s in case.get("file", platform):
        name = expand(s.args[0], values)
        expected_files.add(name)
        path = workdir / name
        if not path.is_file():
            problems.append("file %s is missing" % name)
            continue
        got = path.read_bytes()
        if "convert" in s.attrs:
            source = (workdir / s.attrs["convert"]).read_bytes()
            want = textcodec.expected_text_file(source, platform)
        else:
            want = section_bytes(s, values, platform)
        if got != want:
            problems.append(differ("file " + name, got, want))
    for s in case.get("file-size", platform):
        path = workdir / s.args[0]
        size = path.stat().st_size if path.is_file() else -1
        if size != int(s.text.strip()):
            problems.append("file %s holds %d bytes, expected %s" %
                            (s.args[0], size, s.text.strip()))
    for s in case.get("absent", platform):
        for name in s.args:
            if (workdir / name).exists():
                problems.append("file %s should not exist" % name)
    for s in case.get("files", platform):
        # The whole list of what the folder holds afterwards.
        want = sorted(s.text.split())
        got = sorted(p.name for p in workdir.iterdir())
        if got != want:
            problems.append("folder holds %s, expected %s" % (got, want))
    # Inside the folders a case set up too (--dir puts files there), where
    # a case's own hidden folders (home/.config) are no temporaries.
    leftovers = [p.name for p in workdir.iterdir()
                 if p.name.startswith(".") or ".tmp" in p.name]
    leftovers += [str(p.relative_to(workdir)) for p in workdir.glob("*/**/*")
                  if p.name.startswith(".") and p.name.endswith(".tmp")]
    if leftovers:
        problems.append("temporary files left behind: %s" % leftovers)

    requests_section = case.one("requests", platform)
    logged = log_path.read_text(encoding="utf-8", errors="replace").splitlines() \
        if log_path.exists() else []
    if requests_section:
        want = [l for l in expand(requests_section.text, values).split("\n") if l]
        if logged != want:
            problems.append("requests differ:\n  got  %s\n  want %s" %
                            ("\n       ".join(logged), "\n       ".join(want)))
    count_section = case.one("request-count", platform)
    if count_section and len(logged) != int(count_section.text.strip()):
        problems.append("the service saw %d requests, expected %s" %
                        (len(logged), count_section.text.strip()))

    timing = case.one("min-seconds", platform)
    if timing and elapsed < float(timing.text.strip()):
        problems.append("the run took %.2f s, expected at least %s s" %
                        (elapsed, timing.text.strip()))
    timing = case.one("max-seconds", platform)
    if timing and elapsed > float(timing.text.strip()):
        problems.append("the run took %.2f s, expected at most %s s" %
                        (elapsed, timing.text.strip()))
    if problems:
        raise Failure("\n".join(problems))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--toshokan", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--wine", action="store_true",
                        help="run a Windows build under Wine")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("filters", nargs="*")
    opts = parser.parse_args()
    platform = "windows" if opts.wine else "linux"
    # The signals the cases send must reach the command with their usual
    # effect, whatever this runner inherited: a shell without job control
    # starts a background job with SIGINT and SIGQUIT ignored, and the
    # command would keep them so.
    for number in SIGNALS.values():
        if signal.getsignal(number) == signal.SIG_IGN:
            signal.signal(number, signal.default_int_handler
                          if number == signal.SIGINT else signal.SIG_DFL)
    opts.command = (["wine", opts.toshokan] if opts.wine
                    else [os.path.abspath(opts.toshokan)])
    if opts.wine:
        opts.command[1] = os.path.abspath(opts.toshokan)
    opts.standin = os.path.abspath(opts.standin)

    case_dir = Path(__file__).resolve().parent / "cases"
    cases = [Case(p) for p in sorted(case_dir.glob("*.case"))
             if not opts.filters or any(f in p.name for f in opts.filters)]
    cases = [c for c in cases
             if c.one("only", platform) is None or
             platform in c.one("only", platform).text.split()]
    failures = []
    lock = threading.Lock()
    queue = []
    for case in cases:
        rows = case.one("fault-rows", platform)
        table = case.one("table", platform)
        rows = rows.text.split() if rows else [None]
        interrupt = case.one("interrupt", platform)
        signals = (interrupt.attrs.get("signal", "INT").split(",")
                   if interrupt else [None])
        # One run per line of a table; the header names what $NAME stands for.
        tables = ([dict(zip(table.args, line.split()))
                   for line in table.text.split("\n") if line.strip()]
                  if table else [None])
        # A case names its faults and its signals: it runs once for each pair.
        queue += [(case, row, sig, values) for row in rows for sig in signals
                  for values in tables]
    total = len(queue)

    def worker():
        while True:
            with lock:
                if not queue:
                    return
                case, row, sig, table_row = queue.pop(0)
            name = case.path.name + "".join("[%s]" % x for x in (row, sig) if x)
            if table_row:
                name += "[%s]" % " ".join(table_row.values())
            try:
                try:
                    run_case(case, opts, platform, row, sig, table_row)
                except Failure as e:
                    # Wine itself now and then fails to end a process, or to
                    # start one (its loader's own status, no output); one
                    # more try tells that from a fault of the command, and
                    # the retry is reported.
                    wines_own = isinstance(e, WineStartFailure) or \
                        str(e).startswith("the command did not end")
                    if not (opts.wine and wines_own):
                        raise
                    with lock:
                        print("retry %s: %s" % (name, e), flush=True)
                    run_case(case, opts, platform, row, sig, table_row)
                result = None
            except Failure as e:
                result = str(e)
            except Exception as e:  # a broken case is a failure too
                result = "runner error: %r" % e
            with lock:
                if result is None:
                    print("ok    %s" % name, flush=True)
                else:
                    print("FAIL  %s: %s\n      %s" % (
                        name, case.title,
                        result.replace("\n", "\n      ")), flush=True)
                    failures.append(name)

    threads = [threading.Thread(target=worker) for _ in range(max(1, opts.jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("%d of %d end-to-end cases passed (%s)" %
          (total - len(failures), total, platform))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
