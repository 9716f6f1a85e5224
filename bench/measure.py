#!/usr/bin/env python3
"""Measures toshokan against what a user would do instead, and prints one table.

Called by bench/run once the Release tree is built and the answers exist:

  measure.py --build DIR --answers DIR --scratch DIR --disk DIR --out FILE
             [--sizes-mb 1,16,64,256,512] [--runs N] [--extra-mb N]
             [--kernels] [--profile FILE] [--profile-only]

The answers (bench/make_data.py) are served by nginx from files with
sendfile, on loopback, one port per answer set: the three addresses of a run
map to pre-built files, so the server costs next to nothing and the same for
every side. Every side runs in a fresh folder on tmpfs (--scratch), except the
rows that replace the files of an earlier run in a folder on the disk
(--disk). Commands of one comparison take turns, after one warm-up each, and
the figures are medians. Wall time is taken around the child; CPU time and
peak resident memory by GNU time, which for a shell pipeline counts every
process of it (CPU) and reports the largest (memory).

Python standard library only.
"""

import argparse
import datetime
import json
import os
import select
import shlex
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import reading_list
from bench_common import (APPKEY, MIB, RSS_LIMIT, RUN_LIMIT_S, Table, fail,  # noqa: F401
                          fmt_mib, fmt_s, free_port, load_average, machine_lines, note,
                          stop_process, timed, verdict)

FILES = ("pref0", "geo0", "isbn0")
LAYOUTS = ("long", "service")
# Targets the table reports on; never a reason to fail.
RATIO_ICONV = 0.60
RATIO_UCONV = 1.00
RATIO_TARGET_MB = (64, 256)
LINEAR_TOLERANCE = 0.10
STARTUP_RATIO = 0.50
UCONV_TARGET = "ibm-943_P15A-2003"


class Standin:
    """A toshokan-standin on a free loopback port, stopped on exit.

    Used only to learn the three request targets toshokan sends and to take
    the stand-in's own small answers for the start-up row; no timed run goes
    to it.
    """

    def __init__(self, build, log):
        args = [os.path.join(build, "toshokan-standin"), "--appkey", APPKEY,
                "--port", "0", "--polls", "0", "--session", "bench", "--log", log]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline().decode().strip() if ready else ""
        if not line.startswith("http://"):
            self.stop()
            fail("the stand-in did not start: %s" % self.proc.stderr.read().decode().strip())
        self.url = line

    def stop(self):
        stop_process(self.proc)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Nginx:
    """nginx on loopback serving answer sets from files, one port per set.

    A set is a folder holding pref.xml, geo.xml and check.xml. /library with a
    pref value sends pref.xml, /library without one geo.xml, /check check.xml;
    the rest of the query string is not looked at. One process, no master, so
    it runs as whoever starts it and needs nothing outside its own folder.
    """

    def __init__(self, sets, workdir):
        self.workdir = workdir
        self.log = os.path.join(workdir, "access.log")
        for attempt in range(5):
            self.ports = {name: free_port() for name in sets}
            if len(set(self.ports.values())) != len(sets):
                continue
            self._write_config(sets)
            error_log = os.path.join(workdir, "error.log")
            self.proc = subprocess.Popen(
                ["nginx", "-p", workdir, "-e", error_log, "-c", os.path.join(workdir, "nginx.conf")],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if self._wait_ready():
                return
            stop_process(self.proc)
            err = self.proc.stderr.read().decode(errors="replace").strip()
            if "Address already in use" not in err:
                fail("nginx did not start: " + err)
        fail("nginx found no free ports in five tries")

    def _write_config(self, sets):
        w = self.workdir
        for sub in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(w, "tmp", sub), exist_ok=True)
        root = os.path.join(w, "sets")
        os.makedirs(root, exist_ok=True)
        for name, folder in sets.items():
            link = os.path.join(root, name)
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(folder, link)
        ports = "\n".join("    %d %s;" % (port, name) for name, port in self.ports.items())
        listens = "\n".join("    listen 127.0.0.1:%d;" % port for port in self.ports.values())
        conf = """daemon off;
master_process off;
worker_processes 1;
pid %(w)s/nginx.pid;
events { worker_connections 64; }
http {
  client_body_temp_path %(w)s/tmp/body;
  proxy_temp_path %(w)s/tmp/proxy;
  fastcgi_temp_path %(w)s/tmp/fastcgi;
  uwsgi_temp_path %(w)s/tmp/uwsgi;
  scgi_temp_path %(w)s/tmp/scgi;
  log_format bench '$server_port $request_uri';
  access_log %(log)s bench;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_timeout 30;
  types { }
  default_type application/xml;
  map $server_port $answers {
%(ports)s
  }
  map $arg_pref $library_answer {
    "" geo.xml;
    default pref.xml;
  }
  server {
%(listens)s
    root %(root)s;
    location = /library { try_files /$answers/$library_answer =404; }
    location = /check { try_files /$answers/check.xml =404; }
    location / { return 404; }
  }
}
""" % {"w": w, "log": self.log, "ports": ports, "listens": listens, "root": root}
        with open(os.path.join(w, "nginx.conf"), "w") as f:
            f.write(conf)

    def _wait_ready(self):
        for _ in range(100):
            if self.proc.poll() is not None:
                return False
            try:
                for port in self.ports.values():
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def url(self, name):
        return "http://127.0.0.1:%d" % self.ports[name]

    def requests(self):
        """Every request so far as (set name, request target)."""
        names = {port: name for name, port in self.ports.items()}
        out = []
        with open(self.log) as f:
            for line in f:
                port, _, target = line.rstrip("\n").partition(" ")
                out.append((names.get(int(port), port), target))
        return out

    def stop(self):
        stop_process(self.proc, signal.SIGQUIT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def pipeline_script(url, targets, kind):
    """What a user writes instead of toshokan, for the same three addresses.

    kind: "iconv" (download, then convert), "uconv" (one streaming pipeline
    per address) or "curl" (download only).
    """
    steps = []
    for name, target in zip(FILES, targets):
        address = shlex.quote(url + target)
        if kind == "iconv":
            steps.append("curl -s -o %s.xml %s && iconv -f UTF-8 -t CP932 %s.xml > %s.txt"
                         % (name, address, name, name))
        elif kind == "uconv":
            steps.append("curl -s %s | tee %s.xml | uconv -f UTF-8 -t %s > %s.txt"
                         % (address, name, UCONV_TARGET, name))
        else:
            steps.append("curl -s -o %s.xml %s" % (name, address))
    return " && ".join(steps)


class Command:
    """One side of a comparison: how to start it and where it runs.

    folder: None for a fresh folder on tmpfs each run, or a fixed folder on
    the disk whose files every run replaces.
    """

    def __init__(self, key, argv, env, folder=None):
        self.key, self.argv, self.env, self.folder = key, argv, env, folder


class Runner:
    def __init__(self, build, scratch, disk):
        self.toshokan = os.path.join(build, "toshokan")
        self.scratch = scratch
        self.disk = disk
        self.disk_folders = []
        self.base_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}

    def toshokan_cmd(self, key, url, console="utf-8", pin=None, disk=False):
        env = dict(self.base_env,
                   TOSHOKAN_APPKEY=APPKEY,
                   TOSHOKAN_BASE_URL=url,
                   TOSHOKAN_POLL_INTERVAL_MS="0",
                   TOSHOKAN_CONSOLE_ENCODING=console)
        argv = ([] if pin is None else ["taskset", "-c", pin]) + [self.toshokan]
        return Command(key, argv, env, self._disk_folder(key) if disk else None)

    def shell_cmd(self, key, script, pin=None, disk=False):
        argv = ([] if pin is None else ["taskset", "-c", pin]) + ["/bin/sh", "-c", script]
        return Command(key, argv, dict(self.base_env), self._disk_folder(key) if disk else None)

    def _disk_folder(self, key):
        folder = os.path.join(self.disk, key.replace("/", "-"))
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.disk_folders.append(folder)
        return folder

    def run(self, cmd, keep=False):
        """One run; with keep, returns the fresh folder too (the caller removes it)."""
        cwd = cmd.folder or tempfile.mkdtemp(prefix="run-", dir=self.scratch)
        # No config file, and HOME inside the run's folder: nothing of this
        # machine's set-up reaches the run.
        env = dict(cmd.env, HOME=cwd, TOSHOKAN_CONFIG=os.path.join(cwd, "no-config"))
        result = timed(cmd.argv, cwd, env)
        if keep:
            return result, cwd
        if cmd.folder is None:
            shutil.rmtree(cwd)
        return result


class Samples:
    """Every counted run of a comparison, by command key, in round order."""

    def __init__(self, runs):
        self.runs = runs

    def median(self, key, figure="wall"):
        return statistics.median(r[figure] for r in self.runs[key])

    def ratio(self, a, b, figure="wall"):
        """Median of a / b over the rounds: each pair ran back to back, so a
        drift of the machine's speed between rounds cancels."""
        return statistics.median(x[figure] / y[figure] for x, y in zip(self.runs[a], self.runs[b]))

    def per_round(self, fn):
        rounds = len(next(iter(self.runs.values())))
        return statistics.median(fn({key: runs[i] for key, runs in self.runs.items()})
                                 for i in range(rounds))


def compare(runner, commands, runs, check=None):
    """Warm-up of each, then `runs` rounds in which every command runs once in turn.

    check(folders) gets the warm-up folders before the fresh ones are removed.
    """
    folders = {}
    for cmd in commands:
        _, cwd = runner.run(cmd, keep=True)
        folders[cmd.key] = cwd
    if check:
        check(folders)
    for cmd in commands:
        if cmd.folder is None:
            shutil.rmtree(folders[cmd.key])
    samples = {cmd.key: [] for cmd in commands}
    for _ in range(runs):
        for cmd in commands:
            samples[cmd.key].append(runner.run(cmd))
    return Samples(samples)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def capture(runner, build, scratch):
    """The three request targets toshokan sends, and the stand-in's own answers."""
    log = os.path.join(scratch, "requests.log")
    small = os.path.join(scratch, "small")
    with Standin(build, log) as standin:
        cmd = runner.toshokan_cmd("capture", standin.url)
        _, cwd = runner.run(cmd, keep=True)
        os.makedirs(small)
        for name, answer in zip(FILES, ("pref", "geo", "check")):
            shutil.copyfile(os.path.join(cwd, name + ".xml"), os.path.join(small, answer + ".xml"))
        shutil.rmtree(cwd)
    with open(log, encoding="utf-8") as f:
        targets = [line.split(" ", 1)[1].strip() for line in f if line.startswith("GET ")]
    if len(targets) != 3:
        fail("expected three requests from toshokan, the stand-in saw %d" % len(targets))
    return targets, small


class Outputs:
    """Compares what the sides of a comparison wrote in their warm-up runs."""

    def __init__(self):
        self.findings = {}

    def checker(self, layout, sizes):
        def check(folders):
            for mb in sizes:
                mine = folders[key(mb, "toshokan")]
                result = {}
                for other in ("iconv", "uconv"):
                    theirs = folders[key(mb, other)]
                    xml = all(read(os.path.join(mine, n + ".xml")) ==
                              read(os.path.join(theirs, n + ".xml")) for n in FILES)
                    # toshokan ends every line with a line feed; the pipelines keep CR LF.
                    txt = all(read(os.path.join(mine, n + ".txt")) ==
                              read(os.path.join(theirs, n + ".txt")).replace(b"\r\n", b"\n")
                              for n in FILES)
                    result[other] = (xml, txt)
                self.findings["%s %d MB" % (layout, mb)] = result
        return check


def key(mb, side):
    return "%d/%s" % (mb, side)


def kernels(build, list_path, check_path, scratch):
    out = os.path.join(scratch, "kernels.json")
    args = [os.path.join(build, "bench", "toshokan_kernels_bench"),
            "--list=" + list_path, "--check=" + check_path,
            "--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
            "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2",
            "--benchmark_out=" + out, "--benchmark_out_format=json"]
    proc = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
    if proc.returncode != 0:
        fail("the kernel benchmarks failed: " + proc.stderr.decode(errors="replace").strip())
    with open(out) as f:
        report = json.load(f)
    medians = {}
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            medians[entry["run_name"]] = entry
    return medians


def profile(runner, nginx, set_name, out_path, scratch):
    """perf's flat profile of one toshokan run; returns its text or why there is none."""
    if shutil.which("perf") is None:
        return "no profile: perf is not installed (Debian package linux-perf)"
    probe = subprocess.run(["perf", "stat", "-x,", "-e", "cycles", "true"],
                           capture_output=True, text=True, timeout=30)
    event = "cycles" if probe.returncode == 0 and "<not supported>" not in probe.stderr \
        else "cpu-clock"
    cmd = runner.toshokan_cmd("profile", nginx.url(set_name))
    data = os.path.join(scratch, "perf.data")
    perf = ["perf", "record", "-q", "-e", event, "-F", "2000", "-o", data, "--"]
    runner.run(Command("profile", perf + cmd.argv, cmd.env))
    def report(sort, limit):
        proc = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children",
                               "--fields", "overhead," + sort, "--percent-limit", limit],
                              capture_output=True, text=True, timeout=300)
        if proc.returncode != 0:
            return None, proc.stderr.strip()
        lines = []
        for line in proc.stdout.splitlines():
            line = line.rstrip()
            if line and not line.startswith("#"):
                # Lambdas and templates make very long names; their start says enough.
                lines.append(line if len(line) <= 140 else line[:137] + "...")
        return lines, ""
    by_dso, error = report("dso", "1")
    by_symbol, error2 = report("dso,sym", "0.5")
    if by_dso is None or by_symbol is None:
        return "no profile: perf report failed: " + (error or error2)
    text = ("perf record -e %s of one toshokan run on the %s answers (fresh folder on tmpfs).\n"
            "Self time by shared object:\n\n%s\n\nby symbol, entries of 0.5 %% and more:\n\n%s\n"
            % (event, set_name, "\n".join(by_dso), "\n".join(by_symbol)))
    with open(out_path, "w") as f:
        f.write(text)
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--answers", required=True)
    parser.add_argument("--scratch", required=True, help="a folder on tmpfs")
    parser.add_argument("--disk", required=True, help="a folder on the disk's file system")
    parser.add_argument("--out", required=True)
    parser.add_argument("--sizes-mb", default="1,16,64,256,512")
    parser.add_argument("--extra-mb", type=int, default=256,
                        help="list size of the disk, console and 2-CPU rows")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--kernels", action="store_true")
    parser.add_argument("--kernel-list", help="prefecture list for the kernels")
    parser.add_argument("--profile", help="write a perf profile of the 256 MB run here")
    parser.add_argument("--profile-only", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    answers = os.path.abspath(args.answers)
    sizes = sorted(int(x) for x in args.sizes_mb.split(","))
    if args.extra_mb not in sizes:
        fail("--extra-mb must be one of --sizes-mb")
    started = datetime.datetime.now(datetime.timezone.utc)
    header = ["toshokan benchmarks, %s" % started.strftime("%Y-%m-%d %H:%M UTC")] + machine_lines()
    load_before = load_average()

    scratch = tempfile.mkdtemp(prefix="bench-", dir=args.scratch)
    outputs = Outputs()
    results = {}
    runner = None
    try:
        runner = Runner(build, scratch, os.path.abspath(args.disk))
        targets, small = capture(runner, build, scratch)
        small_bytes = sum(os.path.getsize(os.path.join(small, n)) for n in os.listdir(small))
        sets = {"small": small}
        for layout in LAYOUTS:
            for mb in sizes:
                folder = os.path.join(scratch, "sets", "%s-%d" % (layout, mb))
                os.makedirs(folder)
                for answer, source in (("pref", "pref-%dmb.xml" % mb), ("geo", "geo.xml"),
                                       ("check", "check.xml")):
                    os.symlink(os.path.join(answers, layout, source),
                               os.path.join(folder, answer + ".xml"))
                sets["%s-%d" % (layout, mb)] = folder
        nginx_dir = os.path.join(scratch, "nginx")
        os.makedirs(nginx_dir)
        with Nginx(sets, nginx_dir) as nginx:
            if args.profile:
                profile_set = "service-%d" % (256 if 256 in sizes else max(sizes))
                note("perf profile of a run on %s" % profile_set)
                profile_text = profile(runner, nginx, profile_set, args.profile, scratch)
                if args.profile_only:
                    sys.stdout.write(profile_text)
                    return

            def trio(mb, name, prefix="", pin=None, disk=False):
                url = nginx.url(name)
                return [runner.toshokan_cmd(key(mb, prefix + "toshokan"), url, pin=pin, disk=disk),
                        runner.shell_cmd(key(mb, prefix + "iconv"),
                                         pipeline_script(url, targets, "iconv"), pin=pin, disk=disk),
                        runner.shell_cmd(key(mb, prefix + "uconv"),
                                         pipeline_script(url, targets, "uconv"), pin=pin, disk=disk)]

            note("start-up on small answers")
            url = nginx.url("small")
            results["startup"] = compare(
                runner, [runner.toshokan_cmd("toshokan", url),
                         runner.shell_cmd("curl", pipeline_script(url, targets, "curl"))],
                max(11, args.runs))

            # Every size of a layout in one rotation, so that the sizes share
            # the machine's state as much as the sides of one size do: the
            # growth from one size to the next is measured within a round.
            for layout in LAYOUTS:
                commands = []
                for mb in sizes:
                    name = "%s-%d" % (layout, mb)
                    commands += trio(mb, name)
                    if layout == "service" and mb == args.extra_mb:
                        url = nginx.url(name)
                        commands.append(runner.toshokan_cmd(key(mb, "sjis-toshokan"), url,
                                                            console="sjis"))
                        commands.append(runner.toshokan_cmd(key(mb, "disk-toshokan"), url,
                                                            disk=True))
                        commands.append(runner.shell_cmd(
                            key(mb, "disk-iconv"), pipeline_script(url, targets, "iconv"),
                            disk=True))
                        commands += trio(mb, name, prefix="pin-", pin="0,1")
                note("whole runs, %s layout, %s MB (%d commands, %d rounds)"
                     % (layout, ", ".join(map(str, sizes)), len(commands), args.runs))
                results[layout] = compare(runner, commands, args.runs,
                                          check=outputs.checker(layout, sizes))
            # toshokan must have asked for exactly what the pipelines ask for.
            seen = [t for _, t in nginx.requests()]
            expected = set(targets)
            odd = [t for t in seen if t not in expected]
            if odd:
                fail("a request the benchmark does not expect reached nginx: %s" % odd[0])

            kernel = None
            if args.kernels:
                note("kernels")
                cmd = runner.toshokan_cmd("check-text", nginx.url("service-%d" % sizes[0]))
                _, cwd = runner.run(cmd, keep=True)
                check_text = os.path.join(scratch, "check-answer.txt")
                shutil.copyfile(os.path.join(cwd, "isbn0.txt"), check_text)
                shutil.rmtree(cwd)
                kernel = kernels(build, args.kernel_list, check_text, scratch)

        note("a reading list of %d ISBNs against the stand-in" % reading_list.BOOKS)
        reading = reading_list.measure_reading_list(build, scratch, min(args.runs, 3), 5000)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        # The disk rows leave a run's files behind, up to a gigabyte.
        for folder in runner.disk_folders if runner else []:
            shutil.rmtree(folder, ignore_errors=True)
    load_after = load_average()

    table, targets_met = build_table(results, sizes, args, answers, kernel)
    table.rule()
    targets_met += ["  " + line for line in reading_list.add_rows(table, reading)]
    notes = build_notes(results, sizes, args, answers, outputs, load_before, load_after,
                        small_bytes) + reading_list.notes(reading)
    text = "\n".join(header + [""] + [table.text()] + notes + [""] + targets_met) + "\n"
    if args.profile:
        text += "\n" + profile_text
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    sys.stdout.write(text)


def size_of(answers, layout, mb):
    return os.path.getsize(os.path.join(answers, layout, "pref-%dmb.xml" % mb))


def build_table(results, sizes, args, answers, kernel):
    table = Table()
    summary = []
    rss_misses = []
    ratio_lines = []
    for layout in LAYOUTS:
        r = results[layout]
        for mb in sizes:
            t, i, u = key(mb, "toshokan"), key(mb, "iconv"), key(mb, "uconv")
            label = "%-7s %3d MB" % (layout, mb)
            target = status = ""
            if mb in RATIO_TARGET_MB:
                ri, ru = r.ratio(t, i), r.ratio(t, u)
                ok_i, ok_u = ri <= RATIO_ICONV, ru <= RATIO_UCONV
                target = "<= %.2f, <= %.2f" % (RATIO_ICONV, RATIO_UCONV)
                status = "%s, %s" % (verdict(ok_i), verdict(ok_u))
                ratio_lines.append("  %s, %s  %s layout at %d MB: %.2f x curl + iconv (<= %.2f), "
                                   "%.2f x the uconv pipeline (<= %.2f)"
                                   % (verdict(ok_i), verdict(ok_u), layout, mb, ri, RATIO_ICONV,
                                      ru, RATIO_UCONV))
            for figure, name, fmt in (("wall", "wall time", fmt_s), ("cpu", "CPU time", fmt_s)):
                table.add("%s: %s" % (label, name), "s", fmt(r.median(t, figure)),
                          fmt(r.median(i, figure)), "%.2f" % r.ratio(t, i, figure),
                          fmt(r.median(u, figure)), "%.2f" % r.ratio(t, u, figure),
                          target if figure == "wall" else "", status if figure == "wall" else "")
            rss = r.median(t, "rss")
            ok = rss <= RSS_LIMIT
            if not ok:
                rss_misses.append("%s %d MB %.1f MiB" % (layout, mb, rss / MIB))
            table.add(label + ": peak RSS", "MiB", fmt_mib(rss), fmt_mib(r.median(i, "rss")),
                      "%.2f" % r.ratio(t, i, "rss"), fmt_mib(r.median(u, "rss")),
                      "%.2f" % r.ratio(t, u, "rss"), "<= %d MiB" % (RSS_LIMIT // MIB),
                      verdict(ok))
        table.rule()

    r = results["service"]
    mb = args.extra_mb
    label = "service %3d MB" % mb

    def k(side):
        return key(mb, side)
    table.add(label + ", disk, replacing: wall time", "s", fmt_s(r.median(k("disk-toshokan"))),
              fmt_s(r.median(k("disk-iconv"))), "%.2f" % r.ratio(k("disk-toshokan"), k("disk-iconv")))
    table.add(label + ", disk / tmpfs", "x", "%.2f" % r.ratio(k("disk-toshokan"), k("toshokan")),
              "%.2f" % r.ratio(k("disk-iconv"), k("iconv")))
    table.add(label + ", console sjis: wall time", "s", fmt_s(r.median(k("sjis-toshokan"))),
              fmt_s(r.median(k("iconv"))), "%.2f" % r.ratio(k("sjis-toshokan"), k("iconv")),
              fmt_s(r.median(k("uconv"))), "%.2f" % r.ratio(k("sjis-toshokan"), k("uconv")))
    for figure, name in (("wall", "wall time"), ("cpu", "CPU time")):
        t, i, u = k("pin-toshokan"), k("pin-iconv"), k("pin-uconv")
        table.add(label + ", 2 CPUs: " + name, "s", fmt_s(r.median(t, figure)),
                  fmt_s(r.median(i, figure)), "%.2f" % r.ratio(t, i, figure),
                  fmt_s(r.median(u, figure)), "%.2f" % r.ratio(t, u, figure))
    table.rule()

    linear_lines = []
    for layout in LAYOUTS:
        r = results[layout]

        def cost(run, lo, hi, side="toshokan"):
            return (1000 * (run[key(hi, side)]["wall"] - run[key(lo, side)]["wall"])
                    / ((size_of(answers, layout, hi) - size_of(answers, layout, lo)) / MIB))
        if not (16 in sizes and 64 in sizes):
            continue
        low = {side: r.per_round(lambda run: cost(run, 16, 64, side))
               for side in ("toshokan", "iconv", "uconv")}
        table.add("%-7s cost per MB, 16 -> 64 MB" % layout, "ms", "%.2f" % low["toshokan"],
                  "%.2f" % low["iconv"], "", "%.2f" % low["uconv"])
        if 512 not in sizes:
            linear_lines.append("  ----  %s layout: linearity needs the 512 MB list "
                                "(not measured in this run)" % layout)
            continue
        high = {side: r.per_round(lambda run: cost(run, 64, 512, side))
                for side in ("toshokan", "iconv", "uconv")}
        growth = r.per_round(lambda run: cost(run, 64, 512) / cost(run, 16, 64))
        ok = abs(growth - 1) <= LINEAR_TOLERANCE
        table.add("%-7s cost per MB, 64 -> 512 MB" % layout, "ms", "%.2f" % high["toshokan"],
                  "%.2f" % high["iconv"], "", "%.2f" % high["uconv"])
        table.add("%-7s cost per MB, (64 -> 512) / (16 -> 64)" % layout, "x", "%.2f" % growth,
                  "", "", "", "", "1.00 +- %.2f" % LINEAR_TOLERANCE, verdict(ok))
        linear_lines.append("  %s  %s layout: cost per MB from 64 to 512 MB is %.2f x that "
                            "from 16 to 64 MB (within %d %%)"
                            % (verdict(ok), layout, growth, 100 * LINEAR_TOLERANCE))
    table.rule()

    s = results["startup"]
    ratio = s.ratio("toshokan", "curl")
    table.add("start-up, small answers: wall time", "ms", "%.1f" % (1000 * s.median("toshokan")),
              "%.1f" % (1000 * s.median("curl")), "%.2f" % ratio, "", "",
              "<= %.2f" % STARTUP_RATIO, verdict(ratio <= STARTUP_RATIO))
    table.add("start-up, small answers: peak RSS", "MiB", fmt_mib(s.median("toshokan", "rss")),
              fmt_mib(s.median("curl", "rss")), "%.2f" % s.ratio("toshokan", "curl", "rss"))

    if kernel:
        table.rule()
        add_kernel_rows(table, kernel)

    summary.append("Targets")
    summary.append("  %s  peak RSS <= %d MiB at every size%s"
                   % (verdict(not rss_misses), RSS_LIMIT // MIB,
                      (": over it at " + ", ".join(rss_misses)) if rss_misses else ""))
    summary += ratio_lines
    summary += linear_lines
    summary.append("  %s  start-up on small answers: %.2f x three curl calls (<= %.2f)"
                   % (verdict(ratio <= STARTUP_RATIO), ratio, STARTUP_RATIO))
    return table, summary


def add_kernel_rows(table, kernel):
    """Every kernel, beside iconv where the kernels bench has iconv doing the same."""
    for name in sorted(kernel):
        if name.endswith("/iconv"):
            continue
        mine = kernel[name]
        base = name[:-len("/toshokan")] if name.endswith("/toshokan") else None
        theirs = kernel.get(base + "/iconv") if base else None
        mbs = mine["bytes_per_second"] / 1e6
        label = "kernel %s" % (base or name)
        if theirs:
            ratio = mine["bytes_per_second"] / theirs["bytes_per_second"]
            same = "" if mine.get("same_as_iconv", 1) == 1 else " (output differs)"
            table.add(label + same, "MB/s", "%.1f" % mbs,
                      "%.1f" % (theirs["bytes_per_second"] / 1e6), "%.2f" % ratio)
        else:
            table.add(label, "MB/s", "%.1f" % mbs)


def build_notes(results, sizes, args, answers, outputs, load_before, load_after, small_bytes):
    sizes_line = "; ".join(
        "%s %s" % (layout, ", ".join("%d" % size_of(answers, layout, mb) for mb in sizes))
        for layout in LAYOUTS)
    same = []
    for name, found in outputs.findings.items():
        bad = ["%s %s" % (other, "XML" if not xml else "text")
               for other, (xml, txt) in found.items() if not (xml and txt)]
        if bad:
            same.append("%s: differs from %s" % (name, ", ".join(bad)))
    lines = [
        "",
        "load average: %s before, %s after (other work shares this machine)"
        % (load_before, load_after),
        "",
        "Whole runs: toshokan without arguments (three requests, the check complete on its",
        "first answer) against  curl -s -o X.xml URL && iconv -f UTF-8 -t CP932 X.xml > X.txt",
        "(baseline) and  curl -s URL | tee X.xml | uconv -f UTF-8 -t %s > X.txt" % UCONV_TARGET,
        "(uconv) for the same three addresses. nginx sends pre-built files (sendfile, tmpfs);",
        "every run in a fresh folder on tmpfs. All sizes of a layout in one rotation: %d rounds"
        % args.runs,
        "in which every command runs once, after one warm-up each. Times: medians; ratios:",
        "medians of the ratios within a round (toshokan / baseline, toshokan / uconv), so they",
        "need not equal the ratio of the medians; cost per MB: the growth within a round.",
        "CPU time: user + system, of every process of a pipeline; peak RSS: the largest process.",
        "Layouts: long = one <Library> a line, LF; service = one element a line, CR LF; sixteen",
        "short elements a library either way. Prefecture lists (bytes): %s." % sizes_line,
        "Disk rows: both sides replace the files of their previous run in a folder on %s;"
        % args.disk,
        "console sjis: TOSHOKAN_CONSOLE_ENCODING=sjis, stdout discarded like every run's;",
        "2 CPUs: every side under taskset -c 0,1.",
        "Start-up: the stand-in's own answers to the default queries (%d bytes in all), served"
        % small_bytes,
        "the same way, against three curl -s -o calls; medians of %d rounds." % max(11, args.runs),
        "Outputs of the warm-up runs: " + (
            "; ".join(same) if same else
            "toshokan, the baseline and the uconv pipeline wrote the same six files at every "
            "size (text compared with CR LF read as LF)."),
    ]
    return lines


if __name__ == "__main__":
    main()
