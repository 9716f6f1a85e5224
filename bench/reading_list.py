#!/usr/bin/env python3
"""The reading-list row: a run with --isbn-file of 1,000 ISBNs against the
stand-in, which keeps every check running for two polls.

  reading_list.py --build DIR --scratch DIR [--runs N] [--interval-ms N]

Such a run is nearly all waiting: two poll intervals (lowered here, as the
stand-in is on loopback), each followed by one round of polls. The row shows
what the run adds to that waiting (its requests, conversions, files and
summary, and the stand-in's answers, which it cannot be told from), the
requests the stand-in saw against the checks times (1 + 2 polls) plus the two
library requests, and the peak memory. A second row runs the same books with
a title each, under --brief --plan: the blocks, the screen at the end and the
plan over every library of the default systems, against the plain run's CPU
time and peak memory. bench_common.py adds the row to the whole
table; run alone (bench/run --reading-list-only) it prints the row by itself.

Python standard library only.
"""

import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile

import bench_common

BOOKS = 1000
POLLS = 2
OWN_COST_LIMIT = 0.05  # of the waiting
PLAN_CPU_LIMIT_S = 1.0  # what --brief --plan and the titles may add


def isbn13(n):
    digits = "9784%08d" % (10000000 + n * 7)
    total = sum(int(d) * (1 if i % 2 == 0 else 3) for i, d in enumerate(digits))
    return digits + str((10 - total % 10) % 10)


def start_standin(build, log):
    proc = subprocess.Popen(
        [os.path.join(build, "toshokan-standin"), "--appkey", bench_common.APPKEY, "--port", "0",
         "--polls", str(POLLS), "--log", log],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    ready, _, _ = select.select([proc.stdout], [], [], 30)
    url = proc.stdout.readline().decode().strip() if ready else ""
    if not url.startswith("http://"):
        bench_common.stop_process(proc)
        bench_common.fail("the stand-in did not start")
    return proc, url


def measure_reading_list(build, scratch, runs, interval_ms):
    """Median figures of `runs` runs, after one warm-up."""
    folder = tempfile.mkdtemp(prefix="reading-list-", dir=scratch)
    books = os.path.join(folder, "books.txt")
    with open(books, "w") as f:
        f.write("".join(isbn13(n) + "\n" for n in range(BOOKS)))
    titled = os.path.join(folder, "titled.txt")
    with open(titled, "w", encoding="utf-8") as f:
        f.write("".join("%s\t図書館の本 第%d巻 (a title of some length)\n" % (isbn13(n), n)
                        for n in range(BOOKS)))
    log = os.path.join(folder, "requests.log")
    standin, url = start_standin(build, log)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "TOSHOKAN_APPKEY": bench_common.APPKEY, "TOSHOKAN_BASE_URL": url,
           "TOSHOKAN_POLL_INTERVAL_MS": str(interval_ms),
           "TOSHOKAN_CONSOLE_ENCODING": "utf-8"}
    samples = []
    try:
        for round_number in range(runs + 1):
            cwd = tempfile.mkdtemp(prefix="run-", dir=folder)
            open(log, "w").close()
            run_env = dict(env, HOME=cwd, TOSHOKAN_CONFIG=os.path.join(cwd, "no-config"))
            result = bench_common.timed([os.path.join(build, "toshokan"), "--isbn-file=" + books],
                                   cwd, run_env)
            with open(log) as f:
                requests = f.read().splitlines()
            checks = sum(1 for r in requests if r.startswith("GET /check?appkey="))
            files = sum(1 for n in os.listdir(cwd) if n.startswith("isbn"))
            shutil.rmtree(cwd)
            if files != 2 * checks:
                bench_common.fail("the reading-list run stored %d isbn files for %d checks"
                             % (files, checks))
            cwd = tempfile.mkdtemp(prefix="run-", dir=folder)
            run_env = dict(env, HOME=cwd, TOSHOKAN_CONFIG=os.path.join(cwd, "no-config"))
            planned = bench_common.timed([os.path.join(build, "toshokan"), "--brief", "--plan",
                                     "--isbn-file=" + titled], cwd, run_env)
            shutil.rmtree(cwd)
            if round_number > 0:  # the first is the warm-up
                samples.append(dict(result, requests=len(requests), checks=checks,
                                    planned_cpu=planned["cpu"], planned_rss=planned["rss"]))
    finally:
        bench_common.stop_process(standin)
        shutil.rmtree(folder, ignore_errors=True)
    waiting = POLLS * interval_ms / 1000
    wall = statistics.median(s["wall"] for s in samples)
    own = statistics.median(s["wall"] - waiting for s in samples)
    return {"wall": wall, "cpu": statistics.median(s["cpu"] for s in samples),
            "rss": max(s["rss"] for s in samples), "waiting": waiting, "own": own,
            "requests": samples[0]["requests"], "checks": samples[0]["checks"],
            "same_requests": len({s["requests"] for s in samples}) == 1,
            "planned_cpu": statistics.median(s["planned_cpu"] for s in samples),
            "planned_rss": max(s["planned_rss"] for s in samples),
            "runs": runs, "interval_ms": interval_ms}


def add_rows(table, figures):
    """The row's lines of the table; returns the target lines."""
    name = "reading list, %d ISBNs:" % BOOKS
    expected = 2 + figures["checks"] * (1 + POLLS)
    own_ok = figures["own"] <= OWN_COST_LIMIT * figures["waiting"]
    requests_ok = figures["requests"] == expected and figures["same_requests"]
    rss_ok = figures["rss"] <= bench_common.RSS_LIMIT
    table.add(name + " wall time", "s", bench_common.fmt_s(figures["wall"]),
              bench_common.fmt_s(figures["waiting"]), "%.3f" % (figures["wall"] / figures["waiting"]))
    table.add(name + " own cost", "s", bench_common.fmt_s(figures["own"]),
              bench_common.fmt_s(figures["waiting"]), "%.3f" % (figures["own"] / figures["waiting"]),
              target="<= 0.05 of waiting", status=bench_common.verdict(own_ok))
    table.add(name + " CPU time", "s", bench_common.fmt_s(figures["cpu"]))
    table.add(name + " requests", "", str(figures["requests"]), str(expected),
              target="2 + %d checks x %d" % (figures["checks"], 1 + POLLS),
              status=bench_common.verdict(requests_ok))
    table.add(name + " peak RSS", "MiB", bench_common.fmt_mib(figures["rss"]),
              target="<= 32 MiB", status=bench_common.verdict(rss_ok))
    titled = "reading list, %d ISBNs with titles, --brief --plan:" % BOOKS
    added = figures["planned_cpu"] - figures["cpu"]
    plan_ok = added <= PLAN_CPU_LIMIT_S
    planned_rss_ok = figures["planned_rss"] <= bench_common.RSS_LIMIT
    table.add(titled + " CPU time", "s", bench_common.fmt_s(figures["planned_cpu"]),
              bench_common.fmt_s(figures["cpu"]),
              "%.3f" % (figures["planned_cpu"] / figures["cpu"]) if figures["cpu"] else "-",
              target="+ <= %.0f s" % PLAN_CPU_LIMIT_S, status=bench_common.verdict(plan_ok))
    table.add(titled + " peak RSS", "MiB", bench_common.fmt_mib(figures["planned_rss"]),
              bench_common.fmt_mib(figures["rss"]),
              "%.3f" % (figures["planned_rss"] / figures["rss"]),
              target="<= 32 MiB", status=bench_common.verdict(planned_rss_ok))
    return ["%s  reading list with titles, --brief --plan: %s s more CPU time than without (<= %.0f s)"
            % (bench_common.verdict(plan_ok), bench_common.fmt_s(added), PLAN_CPU_LIMIT_S),
            "%s  reading list with titles, --brief --plan: peak RSS %s MiB (<= 32 MiB)"
            % (bench_common.verdict(planned_rss_ok), bench_common.fmt_mib(figures["planned_rss"])),
            "%s  reading list: own cost %.1f %% of the waiting (<= 5 %%)"
            % (bench_common.verdict(own_ok), 100 * figures["own"] / figures["waiting"]),
            "%s  reading list: %d requests for %d checks (= 2 + checks x %d)"
            % (bench_common.verdict(requests_ok), figures["requests"], figures["checks"], 1 + POLLS),
            "%s  reading list: peak RSS %s MiB (<= 32 MiB)"
            % (bench_common.verdict(rss_ok), bench_common.fmt_mib(figures["rss"]))]


def notes(figures):
    return ["reading list: %d ISBNs in a file, the stand-in keeping each check running for %d "
            "polls, TOSHOKAN_POLL_INTERVAL_MS=%d, so the waiting is %.1f s; wall time and "
            "own cost (wall time less the waiting) are medians of %d runs after a warm-up"
            % (BOOKS, POLLS, figures["interval_ms"], figures["waiting"], figures["runs"]),
            "reading list with titles: the same books, each with a title, run with --brief "
            "--plan over the default systems; its CPU time and peak RSS are set against the "
            "plain run's (the compared column)"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True, help="a folder on tmpfs")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--interval-ms", type=int, default=5000)
    args = parser.parse_args()
    load_before = bench_common.load_average()
    figures = measure_reading_list(os.path.abspath(args.build), args.scratch, args.runs,
                                   args.interval_ms)
    table = bench_common.Table()
    targets = add_rows(table, figures)
    lines = (bench_common.machine_lines() +
             ["load average: %s before, %s after" % (load_before, bench_common.load_average()), "",
              table.text(), ""] + notes(figures) + ["", "Targets"] +
             ["  " + line for line in targets])
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
