#!/usr/bin/env python3
"""Measures toshokan against what a user would do instead, and prints one table.

Called by bench/run once the Release tree is built and the data files exist:

  measure.py --build DIR --data DIR --out FILE [--runs N]

Whole runs: `toshokan` without arguments (three requests, check complete on its
first answer) against the shell pipeline that downloads the same three
addresses with curl and converts each with iconv. Every timed run starts in a
fresh folder; toshokan and the pipeline take turns, and the figures are
medians. Wall time is taken around the child, peak resident memory by GNU
time, which for the pipeline's shell is the largest of its processes.
Python standard library only.
"""

import argparse
import datetime
import json
import os
import platform
import select
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

APPKEY = "0123456789abcdef0123456789abcdef"
MIB = 1024 * 1024
SIZES_MB = (1, 16, 64)
KERNEL_LIST_MB = 4
FILES = ("pref0", "geo0", "isbn0")


def fail(message):
    sys.exit("bench: " + message)


class Standin:
    """A toshokan-standin on a free loopback port, stopped on exit."""

    def __init__(self, build, data, log="/dev/null"):
        args = [os.path.join(build, "toshokan-standin"), "--appkey", APPKEY,
                "--port", "0", "--polls", "0", "--session", "bench", "--log", log]
        if data:
            args += ["--data", data]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        # Loading 35 MB of data takes a moment; give it at most 60 seconds.
        ready, _, _ = select.select([self.proc.stdout], [], [], 60)
        line = self.proc.stdout.readline().decode().strip() if ready else ""
        if not line.startswith("http://"):
            self.stop()
            fail("the stand-in did not start with %s: %s"
                 % (data or "its own data", self.proc.stderr.read().decode().strip()))
        self.url = line

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def timed(args, cwd, env, stdout=subprocess.DEVNULL):
    """Runs a child to its end: (wall seconds, peak RSS in bytes).

    GNU time stands between this process and the child: a child keeps the
    resident high-water mark of the process it was forked from, so measured
    straight from here it would carry this interpreter's. time's own mark is
    small, and it reports the child's.
    """
    rss_file = os.path.join(cwd, ".rss")
    with open(os.path.join(cwd, ".stderr"), "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + args,
                                cwd=cwd, env=env, stdout=stdout, stderr=err)
        # A blocking wait: waiting with a timeout polls in steps of up to
        # 50 ms, which would round every wall time to those steps.
        guard = threading.Timer(600, proc.kill)
        guard.start()
        proc.wait()
        guard.cancel()
        wall = time.perf_counter() - start
    if proc.returncode != 0:
        with open(os.path.join(cwd, ".stderr"), "rb") as err:
            message = err.read().decode(errors="replace").strip()
        fail("%s exited with %d in %s: %s" % (args[0], proc.returncode, cwd, message))
    with open(rss_file) as f:
        rss_kib = int(f.read().split()[-1])
    return wall, rss_kib * 1024


class Runner:
    def __init__(self, build, scratch):
        self.toshokan = os.path.join(build, "toshokan")
        self.scratch = scratch
        self.base_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                         "LANG": "C.UTF-8"}

    def folder(self):
        return tempfile.mkdtemp(prefix="run-", dir=self.scratch)

    def run_toshokan(self, url, keep=False):
        cwd = self.folder()
        env = dict(self.base_env,
                   HOME=cwd,
                   TOSHOKAN_CONFIG=os.path.join(cwd, "no-config"),
                   TOSHOKAN_APPKEY=APPKEY,
                   TOSHOKAN_BASE_URL=url,
                   TOSHOKAN_POLL_INTERVAL_MS="0",
                   TOSHOKAN_CONSOLE_ENCODING="utf-8")
        if keep:
            with open(os.path.join(cwd, ".stdout"), "wb") as out:
                result = timed([self.toshokan], cwd, env, stdout=out)
            return result, cwd
        result = timed([self.toshokan], cwd, env)
        shutil.rmtree(cwd)
        return result

    def run_shell(self, script, keep=False):
        cwd = self.folder()
        result = timed(["/bin/sh", "-c", script], cwd, dict(self.base_env, HOME=cwd))
        if keep:
            return result, cwd
        shutil.rmtree(cwd)
        return result


def pipeline_script(url, targets, convert=True):
    steps = []
    for name, target in zip(FILES, targets):
        step = "curl -s -o %s.xml %s" % (name, shlex.quote(url + target))
        if convert:
            step += " && iconv -f UTF-8 -t CP932 %s.xml > %s.txt" % (name, name)
        steps.append(step)
    return " && ".join(steps)


def alternate(runs, first, second):
    """Runs first, second, first, ... `runs` times each; returns their results."""
    a, b = [], []
    for _ in range(runs):
        a.append(first())
        b.append(second())
    return a, b


def median_pair(results):
    return (statistics.median(r[0] for r in results),
            statistics.median(r[1] for r in results))


def capture_targets(runner, build, scratch):
    """The three request targets toshokan sends, as the stand-in logged them."""
    log = os.path.join(scratch, "requests.log")
    with Standin(build, None, log=log) as standin:
        _, cwd = runner.run_toshokan(standin.url, keep=True)
        shutil.rmtree(cwd)
    with open(log, encoding="utf-8") as f:
        targets = [line.split(" ", 1)[1].strip() for line in f if line.startswith("GET ")]
    if len(targets) != 3:
        fail("expected three requests from toshokan, the stand-in saw %d" % len(targets))
    return targets


def same_files(first, second):
    for name in FILES:
        for suffix in (".xml", ".txt"):
            with open(os.path.join(first, name + suffix), "rb") as a, \
                    open(os.path.join(second, name + suffix), "rb") as b:
                if a.read() != b.read():
                    return False
    return True


def whole_run(runner, build, data, targets, runs, keep_check=None):
    with Standin(build, data) as standin:
        # One warm-up each, kept to compare what both sides wrote.
        _, mine = runner.run_toshokan(standin.url, keep=True)
        _, theirs = runner.run_shell(pipeline_script(standin.url, targets), keep=True)
        sizes = {name: os.path.getsize(os.path.join(theirs, name + ".xml")) for name in FILES}
        same = same_files(mine, theirs)
        if keep_check:
            shutil.copyfile(os.path.join(mine, "isbn0.txt"), keep_check)
        with open(os.path.join(mine, "isbn0.xml"), "rb") as f:
            libkeys = f.read().count(b"<libkey ")
        shutil.rmtree(mine)
        shutil.rmtree(theirs)
        script = pipeline_script(standin.url, targets)
        a, b = alternate(runs, lambda: runner.run_toshokan(standin.url),
                         lambda: runner.run_shell(script))
    return {"sizes": sizes, "same": same, "libkeys": libkeys,
            "toshokan": median_pair(a), "pipeline": median_pair(b)}


def fetch_list(build, data, target, path):
    with Standin(build, data) as standin:
        subprocess.run(["curl", "-s", "-o", path, standin.url + target], check=True,
                       timeout=120)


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
    return medians, report["context"]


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
    return ("machine: %s, %s CPUs (nproc %s), %s %s, load average %s"
            % (model, lscpu.get("CPU(s)", "?"), first(["nproc"]).strip(),
               platform.system(), platform.release(),
               " ".join("%.2f" % x for x in os.getloadavg())))


class Table:
    HEAD = ("measurement", "unit", "toshokan", "baseline", "ratio", "target", "status")

    def __init__(self):
        self.rows = []

    def add(self, what, unit, mine, theirs="", ratio="", target="", status=""):
        self.rows.append((what, unit, mine, theirs, ratio, target, status))

    def rule(self):
        self.rows.append(None)

    def text(self):
        rows = [r for r in self.rows if r is not None]
        widths = [max(len(str(r[i])) for r in rows + [self.HEAD]) for i in range(7)]
        def line(r):
            cells = []
            for i, cell in enumerate(r):
                # Names left, figures right.
                cells.append(str(cell).ljust(widths[i]) if i in (0, 1, 5, 6)
                             else str(cell).rjust(widths[i]))
            return "  ".join(cells).rstrip()
        out = [line(self.HEAD), "  ".join("-" * w for w in widths)]
        for r in self.rows:
            out.append("" if r is None else line(r))
        return "\n".join(out)


def verdict(ok):
    return "PASS" if ok else "MISS"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    data = os.path.abspath(args.data)
    started = datetime.datetime.now(datetime.timezone.utc)
    header = ["toshokan benchmarks, %s" % started.strftime("%Y-%m-%d %H:%M UTC"),
              machine_lines()]

    scratch = tempfile.mkdtemp(prefix="bench-", dir=build)
    try:
        runner = Runner(build, scratch)
        targets = capture_targets(runner, build, scratch)
        print("bench: start-up on the stand-in's own data", file=sys.stderr)
        startup_runs = max(11, args.runs)
        with Standin(build, None) as standin:
            _, cwd = runner.run_shell(pipeline_script(standin.url, targets, convert=False),
                                      keep=True)
            small = sum(os.path.getsize(os.path.join(cwd, n + ".xml")) for n in FILES)
            shutil.rmtree(cwd)
            runner.run_toshokan(standin.url)
            curl3 = pipeline_script(standin.url, targets, convert=False)
            a, b = alternate(startup_runs, lambda: runner.run_toshokan(standin.url),
                             lambda: runner.run_shell(curl3))
        startup = {"toshokan": median_pair(a), "curl": median_pair(b)}

        results = {}
        check_text = os.path.join(data, "check-answer.txt")
        for mb in SIZES_MB:
            print("bench: whole runs at %d MB" % mb, file=sys.stderr)
            results[mb] = whole_run(runner, build,
                                    os.path.join(data, "libraries-%dmb.tsv" % mb),
                                    targets, args.runs,
                                    keep_check=check_text if mb == SIZES_MB[0] else None)

        print("bench: kernels", file=sys.stderr)
        list_path = os.path.join(data, "list-%dmb.xml" % KERNEL_LIST_MB)
        fetch_list(build, os.path.join(data, "libraries-%dmb.tsv" % KERNEL_LIST_MB),
                   targets[0], list_path)
        kernel, context = kernels(build, list_path, check_text, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    table = Table()
    for mb in SIZES_MB:
        r = results[mb]
        size = r["sizes"]["pref0"]
        (t_mine, m_mine), (t_theirs, m_theirs) = r["toshokan"], r["pipeline"]
        label = "run %2d MB" % mb
        target = status = ""
        if mb == SIZES_MB[-1]:
            target, status = "ratio <= 1.00", verdict(t_mine / t_theirs <= 1.0)
        table.add(label + ": wall time", "s", "%.3f" % t_mine, "%.3f" % t_theirs,
                  "%.2f" % (t_mine / t_theirs), target, status)
        limit = 3 * size + 16 * MIB
        table.add(label + ": peak RSS", "MiB", "%.1f" % (m_mine / MIB), "%.1f" % (m_theirs / MIB),
                  "%.2f" % (m_mine / m_theirs), "< %.1f" % (limit / MIB), verdict(m_mine < limit))
        table.add(label + ": time per MiB of list", "ms", "%.1f" % (1000 * t_mine / (size / MIB)),
                  "%.1f" % (1000 * t_theirs / (size / MIB)), "", "", "")
    table.rule()
    g_mine = results[64]["toshokan"][0] / results[16]["toshokan"][0]
    g_theirs = results[64]["pipeline"][0] / results[16]["pipeline"][0]
    table.add("growth: 64 MB time / 16 MB time", "x", "%.2f" % g_mine, "%.2f" % g_theirs, "",
              "<= 4.40", verdict(g_mine <= 4.4))
    s_mine, s_theirs = startup["toshokan"][0], startup["curl"][0]
    table.add("start-up, small answers: wall time", "ms", "%.1f" % (1000 * s_mine),
              "%.1f" % (1000 * s_theirs), "%.2f" % (s_mine / s_theirs))
    table.add("start-up, small answers: peak RSS", "MiB", "%.1f" % (startup["toshokan"][1] / MIB),
              "%.1f" % (startup["curl"][1] / MIB), "")
    table.rule()

    pairs = [("convert UTF-8 -> CP932 (-s -d)", "utf8_to_cp932"),
             ("convert EUC-JP -> CP932 (-s -d)", "eucjp_to_cp932"),
             ("convert CP932 -> UTF-8 (-w80)", "cp932_to_utf8")]
    kernel_misses = []
    for label, key in pairs:
        mine = kernel["convert/%s/toshokan" % key]
        theirs = kernel["convert/%s/iconv" % key]
        ratio = mine["bytes_per_second"] / theirs["bytes_per_second"]
        same = "" if mine.get("same_as_iconv") == 1 else " (output differs)"
        if ratio < 1.0:
            kernel_misses.append(label)
        table.add(label + same, "MB/s", "%.0f" % (mine["bytes_per_second"] / 1e6),
                  "%.0f" % (theirs["bytes_per_second"] / 1e6), "%.2f" % ratio, ">= 1.00",
                  verdict(ratio >= 1.0))
    # A search word is a few bytes: what counts there is the cost per call.
    word_mine = kernel["word/cp932_to_utf8/toshokan"]
    word_theirs = kernel["word/cp932_to_utf8/iconv"]
    word_ratio = word_mine["bytes_per_second"] / word_theirs["bytes_per_second"]
    word_label = "2-char word CP932 -> UTF-8 (-w80)"
    if word_ratio < 1.0:
        kernel_misses.append(word_label)
    table.add("%s, %.0f vs %.0f ns" % (word_label, word_mine["real_time"], word_theirs["real_time"]),
              "MB/s", "%.1f" % (word_mine["bytes_per_second"] / 1e6),
              "%.1f" % (word_theirs["bytes_per_second"] / 1e6), "%.2f" % word_ratio, ">= 1.00",
              verdict(word_ratio >= 1.0))
    table.add("2-char word UTF-8 -> UTF-8 (-w80), %.0f ns"
              % kernel["word/utf8_to_utf8/toshokan"]["real_time"], "MB/s",
              "%.1f" % (kernel["word/utf8_to_utf8/toshokan"]["bytes_per_second"] / 1e6))
    table.add("ScanResponse on the CP932 list", "MB/s",
              "%.0f" % (kernel["scan/ScanResponse"]["bytes_per_second"] / 1e6))
    table.add("PrintReportTokens, Shift_JIS console", "MB/s",
              "%.0f" % (kernel["report/PrintReportTokens/sjis"]["bytes_per_second"] / 1e6))
    table.add("PrintReportTokens, UTF-8 console", "MB/s",
              "%.0f" % (kernel["report/PrintReportTokens/utf8"]["bytes_per_second"] / 1e6))

    r64 = results[64]
    size64 = r64["sizes"]["pref0"]
    ratio64 = r64["toshokan"][0] / r64["pipeline"][0]
    rss64 = r64["toshokan"][1]
    limit64 = 3 * size64 + 16 * MIB
    notes = [
        "",
        "Whole runs: toshokan without arguments against the pipeline  curl -s -o X.xml URL &&",
        "iconv -f UTF-8 -t CP932 X.xml > X.txt  for the same three addresses (the ones the stand-in",
        "logged for toshokan). Medians of %d runs, toshokan and pipeline taking turns, after one"
        % args.runs,
        "warm-up each; every run in a fresh folder. Peak RSS by GNU time: for the pipeline the",
        "largest of its processes. Stand-in with --polls 0, so the check is complete on its first",
        "answer; toshokan with TOSHOKAN_POLL_INTERVAL_MS=0 and a UTF-8 console, stdout discarded.",
        "Prefecture lists (bytes): " + ", ".join(
            "%d MB %d" % (mb, results[mb]["sizes"]["pref0"]) for mb in SIZES_MB) +
        "; geocode answer %d, check answer %d with %d <libkey> lines."
        % (results[1]["sizes"]["geo0"], results[1]["sizes"]["isbn0"], results[1]["libkeys"]),
        "toshokan and the pipeline wrote the same six files, byte for byte: " +
        ", ".join("%d MB %s" % (mb, "yes" if results[mb]["same"] else "NO") for mb in SIZES_MB) + ".",
        "Start-up: the stand-in's own data (%d bytes in the three answers); baseline: three" % small,
        "curl -s -o requests. Medians of %d alternating runs." % startup_runs,
        "Kernels: Google Benchmark, median of 5 randomly interleaved repetitions, in this one",
        "process; input a %d-byte prefecture list (its EUC-JP and CP932 forms made by iconv) and the"
        % os.path.getsize(list_path),
        "%d-byte CP932 check answer; baseline: glibc iconv with one descriptor and one reused"
        % os.path.getsize(check_text),
        "output buffer. The converter recognises the input encoding; iconv is told it. Benchmark",
        "library build type: %s." % context.get("library_build_type", "?"),
        "",
        "Targets",
        "  %s  whole run at 64 MB: toshokan / pipeline = %.2f (<= 1.00)"
        % (verdict(ratio64 <= 1.0), ratio64),
        "  %s  peak RSS at 64 MB: %.1f MiB < 3 x %.1f MiB + 16 MiB = %.1f MiB"
        % (verdict(rss64 < limit64), rss64 / MIB, size64 / MIB, limit64 / MIB),
        "  %s  linear growth: 64 MB time = %.2f x 16 MB time (<= 4.40)"
        % (verdict(g_mine <= 4.4), g_mine),
        "  %s  converter >= iconv on every common pair%s"
        % (verdict(not kernel_misses), (": slower on " + ", ".join(kernel_misses))
           if kernel_misses else ""),
    ]
    text = "\n".join(header + [""] + [table.text()] + notes) + "\n"
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
