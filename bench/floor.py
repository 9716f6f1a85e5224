#!/usr/bin/env python3
"""The floor and the bounds: how close a run comes to the cost of only
downloading and storing, what each mode costs beside the default run, and
how much memory every mode takes at sizes far past the service's answers.

Called by bench/run (a full run, after the main table; or
./bench/run --floor-only) once the Release tree is built and the answers
exist:

  floor.py --build DIR --answers DIR --scratch DIR --out FILE [--runs N]
           [--sizes-mb 64,256]

Rows, each with its target and verdict:

- one CPU: toshokan and `curl -s URL | tee X.xml > X.txt` (both stores, no
  conversion) for the three addresses, both under `taskset -c N` on the same
  CPU, for a prefecture list in the service's layout in UTF-8 and in
  Shift_JIS, at each size; ratio at most 0.70;
- --json beside the default run on the largest prefecture list, and --brief
  beside the default run on a check answer of that size; ratio at most 1.30;
- start-up: a whole run against the stand-in's tiny answers beside one
  `curl -s -o` of one of them; ratio at most 1.00;
- peak memory of the default run, --json, --brief and --watch on a check
  answer of 1.2 M libraries (all lending, the worst case for --brief), of a
  --watch of 12 rounds that each name 2,000 systems never seen before, and of
  a --watch of two rounds over one system of 100,000 and 200,000 libraries;
  at most 64 MiB each. The last also gives the watch's time beside two default
  runs on the same answer (a round should cost what reading its answer costs;
  at most 1.50).

nginx sends the pre-built answers as in measure.py; the watch rows, whose
answer changes from round to round, get theirs from a small HTTP server in
this process. Python standard library only.
"""

import argparse
import datetime
import http.server
import os
import shutil
import statistics
import sys
import tempfile
import threading

import extremes
import measure

MIB = measure.MIB
FLOOR_RATIO = 0.70
MODE_RATIO = 1.30
STARTUP_RATIO = 1.00
WATCH_RATIO = 1.50
MODE_RSS = 64 * MIB
BIG_CHECK_LIBRARIES = 1200000
NEW_ID_ROUNDS = 12
NEW_IDS = 2000
PAIRING_SIZES = (100000, 200000)
DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'


def to_shift_jis(source, target):
    """The answer re-encoded in code page 932, its declaration saying so."""
    with open(source, encoding="utf-8", newline="") as f, open(target, "wb") as out:
        first = True
        for line in f:
            if first:
                line = line.replace('encoding="UTF-8"', 'encoding="Shift_JIS"')
                first = False
            out.write(line.encode("cp932"))


def answer_set(scratch, name, pref, geo, check):
    folder = os.path.join(scratch, "sets", name)
    os.makedirs(folder)
    for answer, source in (("pref", pref), ("geo", geo), ("check", check)):
        os.symlink(source, os.path.join(folder, answer + ".xml"))
    return folder


def write_big_check(path, libraries, lending):
    """A complete check answer of `libraries` libraries over six systems, in
    the service's layout; all lending, or one in each system."""
    states = ("貸出中", "館内のみ", "蔵書あり", "予約中", "準備中", "蔵書なし")
    with open(path, "wb") as out:
        out.write(DECLARATION.encode() + b"\r\n<result>\r\n<session>bench</session>\r\n"
                  b"<continue>0</continue>\r\n<books>\r\n<book isbn=\"4334926940\">\r\n")
        per = libraries // 6
        for s in range(6):
            sid = b"Bench_System%05d" % s
            out.write(b'<system systemid="%s">\r\n<status>OK</status>\r\n'
                      b"<reserveurl>https://example.invalid/%s</reserveurl>\r\n<libkeys>\r\n"
                      % (sid, sid))
            rows = []
            for i in range(per):
                state = "貸出可" if lending or i == per - 1 else states[(i * 7 + s) % 6]
                rows.append(('<libkey name="図書館%d">%s</libkey>\r\n' % (i, state)).encode())
            out.write(b"".join(rows) + b"</libkeys>\r\n</system>\r\n")
        out.write(b"</book>\r\n</books>\r\n</result>\r\n")


def check_answer(systems, found):
    """A check answer over `systems` (systemid, [(name, status)]) as bytes."""
    parts = [DECLARATION, "<result><session>w</session><continue>0</continue><books>"
             "<book isbn=\"4334926940\">"]
    for sid, libraries in systems:
        parts.append('<system systemid="%s"><status>OK</status><libkeys>' % sid)
        parts += ['<libkey name="%s">%s</libkey>\n' % lib for lib in libraries]
        parts.append("</libkeys></system>")
    if found:
        parts.append('<system systemid="Found"><status>OK</status><libkeys>'
                     '<libkey name="中央">貸出可</libkey></libkeys></system>')
    parts.append("</book></books></result>\n")
    return "".join(parts).encode()


class RoundServer:
    """Answers /library with an empty list and each new check with the next
    of `answers` (a check answer says continue 0, so a round is one
    request); the last answer once they run out."""

    def __init__(self, answers):
        self.answers = answers
        self.served = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                if self.path.startswith("/check"):
                    body = server.answers[min(server.served, len(server.answers) - 1)]
                    server.served += 1
                else:
                    body = (DECLARATION + "<Libraries></Libraries>\n").encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/xml")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


def one_run(runner, url, args, env=None):
    cmd = runner.toshokan_cmd("run", url)
    cmd.argv = cmd.argv + args
    cmd.env.update(env or {})
    return runner.run(cmd)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--answers", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes-mb", default="64,256")
    args = parser.parse_args()
    sizes = sorted(int(x) for x in args.sizes_mb.split(","))
    big = max(sizes)
    started = datetime.datetime.now(datetime.timezone.utc)
    header = ["toshokan benchmarks: the floor and the bounds, %s"
              % started.strftime("%Y-%m-%d %H:%M UTC")] + measure.machine_lines()
    load_before = measure.load_average()
    cpu = str(max(os.sched_getaffinity(0)))
    scratch = tempfile.mkdtemp(prefix="bench-floor-", dir=args.scratch)
    build = os.path.abspath(args.build)
    answers = os.path.abspath(args.answers)
    table = measure.Table()
    targets = ["Targets (floor and bounds)"]
    try:
        runner = measure.Runner(build, scratch, scratch)
        targets_sent, small = measure.capture(runner, build, scratch)
        service = os.path.join(answers, "service")
        sets = {"small": small}
        measure.note("floor: writing the Shift_JIS answers and a %d MB check answer" % big)
        sjis = os.path.join(scratch, "sjis")
        os.makedirs(sjis)
        for name in ["geo.xml", "check.xml"] + ["pref-%dmb.xml" % mb for mb in sizes]:
            to_shift_jis(os.path.join(service, name), os.path.join(sjis, name))
        for mb in sizes:
            for enc, folder in (("utf8", service), ("sjis", sjis)):
                sets["%s-%d" % (enc, mb)] = answer_set(
                    scratch, "%s-%d" % (enc, mb), os.path.join(folder, "pref-%dmb.xml" % mb),
                    os.path.join(folder, "geo.xml"), os.path.join(folder, "check.xml"))
        check_folder = os.path.join(scratch, "check-%d" % big)
        os.makedirs(check_folder)
        saved = extremes.CHECK_MB
        extremes.CHECK_MB = big
        extremes.write_check_set(check_folder)
        extremes.CHECK_MB = saved
        sets["check-%d" % big] = answer_set(
            scratch, "check-%d" % big, os.path.join(small, "pref.xml"),
            os.path.join(service, "geo.xml"), os.path.join(check_folder, "check.xml"))
        big_check = os.path.join(scratch, "big-check.xml")
        write_big_check(big_check, BIG_CHECK_LIBRARIES, lending=True)
        sets["libraries"] = answer_set(scratch, "libraries", os.path.join(small, "pref.xml"),
                                       os.path.join(service, "geo.xml"), big_check)
        nginx_dir = os.path.join(scratch, "nginx")
        os.makedirs(nginx_dir)
        with measure.Nginx(sets, nginx_dir) as nginx:
            # One CPU: both sides on the same one, each its own rotation.
            for enc in ("utf8", "sjis"):
                commands = []
                for mb in sizes:
                    url = nginx.url("%s-%d" % (enc, mb))
                    commands.append(runner.toshokan_cmd(measure.key(mb, "toshokan"), url,
                                                        pin=cpu))
                    tee = " && ".join(
                        "curl -s %s | tee %s.xml > %s.txt"
                        % (measure.shlex.quote(url + t), n, n)
                        for n, t in zip(measure.FILES, targets_sent))
                    commands.append(runner.shell_cmd(measure.key(mb, "tee"), tee, pin=cpu))
                measure.note("floor: one CPU, %s answers, %s MB" % (enc, sizes))
                s = measure.compare(runner, commands, args.runs)
                label = {"utf8": "UTF-8", "sjis": "Shift_JIS"}[enc]
                for mb in sizes:
                    t, b = measure.key(mb, "toshokan"), measure.key(mb, "tee")
                    ratio = s.ratio(t, b)
                    ok = ratio <= FLOOR_RATIO
                    name = "one CPU, %s %3d MB" % (label, mb)
                    table.add(name + ": wall time", "s", measure.fmt_s(s.median(t)),
                              measure.fmt_s(s.median(b)), "%.2f" % ratio,
                              target="<= %.2f" % FLOOR_RATIO, status=measure.verdict(ok))
                    for figure, what in (("cpu", "CPU time"), ("sys", "system time")):
                        table.add(name + ": " + what, "s", measure.fmt_s(s.median(t, figure)),
                                  measure.fmt_s(s.median(b, figure)),
                                  "%.2f" % s.ratio(t, b, figure))
                    # The kernel's part of a run (the socket, the two files'
                    # pages) against the whole of curl | tee: what no work in
                    # the program itself can take away.
                    floor = statistics.median(
                        x["sys"] / y["wall"] for x, y in zip(s.runs[t], s.runs[b]))
                    table.add(name + ": system time / curl | tee", "x", "%.2f" % floor)
                    targets.append("  %s  one CPU, %s %d MB: %.2f x curl | tee (<= %.2f); its "
                                   "system time alone is %.2f x"
                                   % (measure.verdict(ok), label, mb, ratio, FLOOR_RATIO, floor))
            table.rule()

            # Modes beside the default run.
            for mode, set_name, what in (("--json", "utf8-%d" % big,
                                          "--json, %d MB prefecture list" % big),
                                         ("--brief", "check-%d" % big,
                                          "--brief, %d MB check answer" % big)):
                url = nginx.url(set_name)
                plain = runner.toshokan_cmd("plain", url)
                moded = runner.toshokan_cmd("mode", url)
                moded.argv = moded.argv + [mode]
                measure.note("floor: %s" % what)
                s = measure.compare(runner, [plain, moded], args.runs)
                ratio = s.ratio("mode", "plain")
                ok = ratio <= MODE_RATIO
                table.add(what + ": wall time", "s", measure.fmt_s(s.median("mode")),
                          measure.fmt_s(s.median("plain")), "%.2f" % ratio,
                          target="<= %.2f" % MODE_RATIO, status=measure.verdict(ok))
                table.add(what + ": peak RSS", "MiB", measure.fmt_mib(s.median("mode", "rss")),
                          measure.fmt_mib(s.median("plain", "rss")))
                targets.append("  %s  %s: %.2f x the default run (<= %.2f)"
                               % (measure.verdict(ok), what, ratio, MODE_RATIO))
            table.rule()

            # Start-up against one curl of one tiny answer.
            url = nginx.url("small")
            one_curl = "curl -s -o pref0.xml %s" % measure.shlex.quote(url + targets_sent[0])
            measure.note("floor: start-up")
            s = measure.compare(runner, [runner.toshokan_cmd("toshokan", url),
                                         runner.shell_cmd("curl", one_curl)],
                                max(11, args.runs))
            ratio = s.ratio("toshokan", "curl")
            ok = ratio <= STARTUP_RATIO
            table.add("start-up, tiny answers: wall time", "ms",
                      "%.1f" % (1000 * s.median("toshokan")), "%.1f" % (1000 * s.median("curl")),
                      "%.2f" % ratio, target="<= %.2f" % STARTUP_RATIO,
                      status=measure.verdict(ok))
            targets.append("  %s  start-up on tiny answers: %.2f x one curl -s -o (<= %.2f)"
                           % (measure.verdict(ok), ratio, STARTUP_RATIO))
            table.rule()

            # Peak memory of every mode on a check answer of 1.2 M libraries.
            url = nginx.url("libraries")
            for mode in ([], ["--json"], ["--brief"], ["--watch"]):
                measure.note("floor: peak memory, %s" % (" ".join(mode) or "default run"))
                rss = max(one_run(runner, url, mode)["rss"] for _ in range(min(args.runs, 3)))
                ok = rss <= MODE_RSS
                what = "%s, %.1f M libraries: peak RSS" % (
                    " ".join(mode) or "default run", BIG_CHECK_LIBRARIES / 1e6)
                table.add(what, "MiB", measure.fmt_mib(rss), target="<= 64 MiB",
                          status=measure.verdict(ok))
                targets.append("  %s  %s %.1f MiB (<= 64 MiB)" % (measure.verdict(ok), what, rss / MIB))

        watch_env = {"TOSHOKAN_WATCH_INTERVAL_S": "1"}
        # Rounds that each name systems never seen before.
        rounds = []
        for r in range(NEW_ID_ROUNDS):
            systems = [("Round%02d_System%04d" % (r, i),
                        [("図書館%d" % k, "貸出中") for k in range(10)]) for i in range(NEW_IDS)]
            rounds.append(check_answer(systems, found=r == NEW_ID_ROUNDS - 1))
        measure.note("floor: --watch, %d rounds of %d new systems" % (NEW_ID_ROUNDS, NEW_IDS))
        with RoundServer(rounds) as server:
            result = one_run(runner, server.url, ["--watch"], watch_env)
        ok = result["rss"] <= MODE_RSS
        what = "--watch, %d rounds of %d new systems: peak RSS" % (NEW_ID_ROUNDS, NEW_IDS)
        table.add(what, "MiB", measure.fmt_mib(result["rss"]), target="<= 64 MiB",
                  status=measure.verdict(ok))
        targets.append("  %s  %s %.1f MiB (<= 64 MiB)"
                       % (measure.verdict(ok), what, result["rss"] / MIB))

        # Two rounds over one large system: the pairing.
        for size in PAIRING_SIZES:
            first = [("図書館%d" % k, "貸出中") for k in range(size)]
            second = [("図書館%d" % k, "予約中" if k % 10 == 0 else "貸出中")
                      for k in reversed(range(size))]
            answers_pair = [check_answer([("Bench_Big", first)], False),
                            check_answer([("Bench_Big", second)], True)]
            measure.note("floor: --watch pairing, %d libraries" % size)
            watch_runs, plain_runs = [], []
            for _ in range(min(args.runs, 3)):
                with RoundServer(answers_pair) as server:
                    watch_runs.append(one_run(runner, server.url, ["--watch"], watch_env))
                with RoundServer(answers_pair[1:]) as server:
                    plain_runs.append(one_run(runner, server.url, []))
            # The watch's wait of one interval is not its work.
            watch = statistics.median(r["wall"] for r in watch_runs) - 1.0
            plain = statistics.median(r["wall"] for r in plain_runs)
            ratio = watch / (2 * plain)
            ok = ratio <= WATCH_RATIO
            rss = max(r["rss"] for r in watch_runs)
            what = "--watch, 2 rounds of one system of %d libraries" % size
            table.add(what + ": wall time less the wait", "s", measure.fmt_s(watch),
                      measure.fmt_s(2 * plain), "%.2f" % ratio, target="<= %.2f" % WATCH_RATIO,
                      status=measure.verdict(ok))
            table.add(what + ": peak RSS", "MiB", measure.fmt_mib(rss), target="<= 64 MiB",
                      status=measure.verdict(rss <= MODE_RSS))
            targets.append("  %s  %s: %.2f x two default runs (<= %.2f); peak RSS %.1f MiB (%s)"
                           % (measure.verdict(ok), what, ratio, WATCH_RATIO, rss / MIB,
                              measure.verdict(rss <= MODE_RSS)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    load_after = measure.load_average()
    notes = [
        "",
        "load average: %s before, %s after (other work shares this machine)"
        % (load_before, load_after),
        "",
        "One CPU: toshokan without arguments and  curl -s URL | tee X.xml > X.txt  for the same",
        "three addresses, both under taskset -c %s; the prefecture list in the service layout," % cpu,
        "in UTF-8 as the main table has it and re-encoded in Shift_JIS (its declaration too).",
        "'baseline' is curl | tee there, the default run in the mode rows, one curl -s -o of",
        "the stand-in's prefecture answer for start-up, two default runs on the second round's",
        "answer for the watch pairing. %d rounds, medians; ratios are medians within a round." % args.runs,
        "Peak memory: GNU time's, the largest of the runs.",
    ]
    text = "\n".join(header + [""] + [table.text()] + notes + [""] + targets) + "\n"
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
