"""What the benchmark scripts share: the stand-in's key, running and timing a
child, the machine's description and the table of figures.

Python standard library only.
"""

import os
import platform
import signal
import socket
import subprocess
import sys
import threading
import time

APPKEY = "0123456789abcdef0123456789abcdef"
MIB = 1024 * 1024
# One run of any command taking longer than this is a hung run.
RUN_LIMIT_S = 600
# Targets the table reports on; never a reason to fail.
RSS_LIMIT = 32 * MIB


def fail(message):
    sys.exit("bench: " + message)


def note(message):
    print("bench: " + message, file=sys.stderr, flush=True)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_process(proc, sig=signal.SIGTERM):
    if proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=10)


def timed(args, cwd, env):
    """Runs a child to its end: wall seconds, CPU seconds, peak RSS in bytes.

    GNU time stands between this process and the child: a child keeps the
    resident high-water mark of the process it was forked from, so measured
    straight from here it would carry this interpreter's. CPU time comes from
    the kernel's accounting of time and everything it waited for, to the
    microsecond (GNU time prints hundredths).
    """
    stats = os.path.join(cwd, ".stats")
    with open(os.path.join(cwd, ".stderr"), "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", stats] + args,
                                cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
        # A blocking wait: a wait with a timeout polls in steps of up to
        # 50 ms, which would round every wall time to those steps.
        guard = threading.Timer(RUN_LIMIT_S, proc.kill)
        guard.start()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        guard.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        with open(os.path.join(cwd, ".stderr"), "rb") as err:
            message = err.read().decode(errors="replace").strip()
        fail("%s exited with %d in %s: %s" % (" ".join(args[:3]), proc.returncode, cwd, message))
    with open(stats) as f:
        rss_kib = int(f.read().split()[-1])
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "sys": usage.ru_stime,
            "rss": rss_kib * 1024}


def machine_lines():
    def first(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True, timeout=10).stdout
        except OSError:
            return ""
    lscpu = {}
    for line in first(["lscpu"]).splitlines():
        key, _, value = line.partition(":")
        lscpu[key.strip()] = value.strip()
    model = lscpu.get("Model name", platform.processor() or "unknown CPU")
    versions = []
    for cmd in (["nginx", "-v"], ["curl", "--version"], ["uconv", "--version"]):
        try:
            proc = subprocess.run(cmd, capture_output=True, text=True, timeout=10)
            first_line = (proc.stdout + proc.stderr).splitlines()[0].strip()
            versions.append(" ".join(first_line.split()[:3]) if cmd[0] == "curl" else first_line)
        except (OSError, IndexError):
            pass
    return ["machine: %s, %s CPUs (nproc %s), %s %s"
            % (model, lscpu.get("CPU(s)", "?"), first(["nproc"]).strip(),
               platform.system(), platform.release()),
            "tools: " + "; ".join(versions)]


def load_average():
    return " ".join("%.2f" % x for x in os.getloadavg())


class Table:
    HEAD = ("measurement", "unit", "toshokan", "baseline", "ratio", "uconv", "ratio",
            "target", "status")

    def __init__(self):
        self.rows = []

    def add(self, what, unit, mine, theirs="", ratio="", uconv="", uratio="", target="",
            status=""):
        self.rows.append((what, unit, mine, theirs, ratio, uconv, uratio, target, status))

    def rule(self):
        self.rows.append(None)

    def text(self):
        rows = [r for r in self.rows if r is not None]
        widths = [max(len(str(r[i])) for r in rows + [self.HEAD]) for i in range(len(self.HEAD))]

        def line(r):
            cells = []
            for i, cell in enumerate(r):
                # Names left, figures right.
                cells.append(str(cell).ljust(widths[i]) if i in (0, 1, 7, 8)
                             else str(cell).rjust(widths[i]))
            return "  ".join(cells).rstrip()
        out = [line(self.HEAD), "  ".join("-" * w for w in widths)]
        for r in self.rows:
            out.append("" if r is None else line(r))
        return "\n".join(out)


def verdict(ok):
    return "PASS" if ok else "MISS"


def fmt_s(x):
    return "%.3f" % x


def fmt_mib(x):
    return "%.1f" % (x / MIB)
