#!/usr/bin/env python3
"""Rows for answers at the extremes of size, where memory or time once grew
faster than the answer.

  extremes.py --build DIR --scratch DIR --out FILE [--runs N]

- continue values: a check answer of ten million <continue> elements, all 0,
  or each differing from the one before (the last 0, so no run polls); every
  value is printed, so the answer is held until it is accepted;
- the summary of a large check answer: a check answer of about 300 MB
  (many systems, many libraries each), printed back from isbn0.txt;
- one XML token of 100 MB: a prefecture answer holding an attribute, or a
  text, of 100 MB, read with --json; and one whose attribute never ends,
  which is refused (exit 2).

Each answer set is written to tmpfs (--scratch), sent by nginx as the main
bench sends its answers (measure.py's Nginx), and removed after its rows.
Every side runs in a fresh folder on tmpfs; one warm-up run, whose stdout is
compared with what the answer must give, then --runs counted runs. Peak
resident memory comes from GNU time, as in the main table; times are
medians. A missed target is reported, never failed on.

Python standard library only.
"""

import argparse
import datetime
import hashlib
import json
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402

MIB = measure.MIB
RSS_LIMIT = 32 * MIB
TOKEN_SECONDS = 2.0
CONTINUE_COUNT = 10 * 1000 * 1000
CHECK_MB = 300
TOKEN_BYTES = 100 * 1000 * 1000
STATES = ("貸出可", "貸出中", "館内のみ", "蔵書あり", "予約中", "準備中")
DECLARATION = b'<?xml version="1.0" encoding="UTF-8"?>\r\n'
EMPTY_LIST = DECLARATION + b"<Libraries>\r\n</Libraries>\r\n"
# What a run without arguments prints first, with no line end of its own.
HINT = b"isbn,word,geo,systemid"


def continue_values(differing):
    """The values of the continue answer, in order; the last is 0."""
    if not differing:
        return [0] * CONTINUE_COUNT
    return [(CONTINUE_COUNT - i) % 1000 for i in range(1, CONTINUE_COUNT + 1)]


def write_continue_set(folder, differing):
    """A check answer of ten million continue elements. Returns the stdout
    the run must print: every value, then the summary (the size line alone:
    the answer names no library)."""
    values = continue_values(differing)
    with open(os.path.join(folder, "check.xml"), "wb") as f:
        f.write(DECLARATION + b"<result>\r\n<session>bench</session>\r\n")
        step = 100000
        for i in range(0, len(values), step):
            f.write(b"".join(b"<continue>%d</continue>\r\n" % v for v in values[i:i + step]))
        f.write(b"</result>\r\n")
    expected = hashlib.sha256(HINT)
    for i in range(0, len(values), 100000):
        expected.update(b"".join(b"continue:%d\n" % v for v in values[i:i + 100000]))
    # The text file is the answer with LF line ends (every byte is ASCII).
    size = os.path.getsize(os.path.join(folder, "check.xml"))
    with open(os.path.join(folder, "check.xml"), "rb") as f:
        lines = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))
    expected.update(b"%d\n" % (size - lines))
    return expected.hexdigest()


def write_check_set(folder):
    """A complete check answer of about CHECK_MB MB in the service's layout:
    two books, systems of 2000 libraries each. Returns the stdout the run
    must print, less the size line (the size of isbn0.txt, known after)."""
    out = open(os.path.join(folder, "check.xml"), "wb")
    summary = hashlib.sha256()
    out.write(DECLARATION + b"<result>\r\n<session>bench</session>\r\n"
              b"<continue>0</continue>\r\n<books>\r\n")
    target = CHECK_MB * 1000 * 1000
    libraries = 2000
    books = ("4334926940", "4088700104")
    system = 0
    per_book = target // len(books)
    for isbn in books:
        out.write(b'<book isbn="%s">\r\n' % isbn.encode())
        summary.update(b'isbn="%s"\n' % isbn.encode())
        start = out.tell()
        while out.tell() - start < per_book:
            system += 1
            sid = ("Bench_System%05d" % system).encode()
            head = (b'<system systemid="%s">\r\n<status>OK</status>\r\n'
                    b"<reserveurl>https://example.invalid/%s?isbn=%s</reserveurl>\r\n"
                    b"<libkeys>\r\n" % (sid, sid, isbn.encode()))
            body = []
            shown = []
            for n in range(libraries):
                name = ("図書館%d" % n).encode("utf-8")
                state = STATES[(system + n) % len(STATES)].encode("utf-8")
                body.append(b'<libkey name="%s">%s</libkey>\r\n' % (name, state))
                shown.append(b'systemid="%s"\n%s : %s\n' % (sid, name, state))
            out.write(head + b"".join(body) + b"</libkeys>\r\n</system>\r\n")
            # The reserve address holds "isbn": it prints by its own rule.
            summary.update(b"https://example.invalid/%s?isbn=%s\n" % (sid, isbn.encode()))
            summary.update(b"".join(shown))
        out.write(b"</book>\r\n")
    out.write(b"</books>\r\n</result>\r\n")
    out.close()
    return summary


def write_token_set(folder, kind):
    """A prefecture answer holding one token of TOKEN_BYTES."""
    with open(os.path.join(folder, "pref.xml"), "wb") as f:
        f.write(DECLARATION + b"<Libraries>\r\n")
        if kind == "attribute":
            f.write(b'<Library huge="')
        elif kind == "text":
            f.write(b"<Library><formal>")
        else:
            f.write(b'<Library huge="')
        block = b"x" * (1 << 20)
        left = TOKEN_BYTES
        while left > 0:
            f.write(block[:min(left, len(block))])
            left -= len(block)
        if kind == "attribute":
            f.write(b'"><formal>a</formal></Library>\r\n</Libraries>\r\n')
        elif kind == "text":
            f.write(b"</formal></Library>\r\n</Libraries>\r\n")


def run_once(runner, url, args, want_status):
    """One run in a fresh folder: wall, CPU, peak RSS, and the folder (the
    caller removes it). stdout goes to a file in the folder."""
    cwd = tempfile.mkdtemp(prefix="run-", dir=runner.scratch)
    env = dict(runner.base_env, TOSHOKAN_APPKEY=measure.APPKEY, TOSHOKAN_BASE_URL=url,
               TOSHOKAN_POLL_INTERVAL_MS="0", TOSHOKAN_CONSOLE_ENCODING="utf-8",
               HOME=cwd, TOSHOKAN_CONFIG=os.path.join(cwd, "no-config"))
    stats = os.path.join(cwd, ".stats")
    with open(os.path.join(cwd, ".stdout"), "wb") as out, \
            open(os.path.join(cwd, ".stderr"), "wb") as err:
        start = time.perf_counter()
        proc = measure.subprocess.Popen(
            ["/usr/bin/time", "-f", "%M", "-o", stats, runner.toshokan] + args,
            cwd=cwd, env=env, stdin=measure.subprocess.DEVNULL, stdout=out, stderr=err)
        guard = threading.Timer(measure.RUN_LIMIT_S, proc.kill)
        guard.start()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        guard.cancel()
    code = os.waitstatus_to_exitcode(status)
    if code != want_status:
        with open(os.path.join(cwd, ".stderr"), "rb") as f:
            message = f.read().decode(errors="replace").strip()
        measure.fail("toshokan %s exited with %d (expected %d): %s"
                     % (" ".join(args), code, want_status, message))
    with open(stats) as f:
        rss = int(f.read().split()[-1]) * 1024
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "rss": rss}, cwd


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def measure_set(runner, scratch, name, write, args, runs, want_status=0, check=None):
    """Writes the set, serves it, runs toshokan once to check what it printed
    and then `runs` more times; returns the counted runs and the check's
    finding."""
    folder = os.path.join(scratch, "set-" + name)
    os.makedirs(folder)
    for answer in ("pref.xml", "geo.xml", "check.xml"):
        with open(os.path.join(folder, answer), "wb") as f:
            f.write(EMPTY_LIST if answer != "check.xml" else
                    DECLARATION + b"<result>\r\n<continue>0</continue>\r\n</result>\r\n")
    measure.note("extremes: writing the %s answers" % name)
    expected = write(folder)
    nginx_dir = os.path.join(scratch, "nginx-" + name)
    os.makedirs(nginx_dir)
    samples = []
    finding = ""
    try:
        with measure.Nginx({name: folder}, nginx_dir) as nginx:
            url = nginx.url(name)
            measure.note("extremes: %s (1 warm-up, %d runs)" % (name, runs))
            _, cwd = run_once(runner, url, args, want_status)
            if check:
                finding = check(cwd, expected)
            shutil.rmtree(cwd)
            for _ in range(runs):
                result, cwd = run_once(runner, url, args, want_status)
                shutil.rmtree(cwd)
                samples.append(result)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(nginx_dir, ignore_errors=True)
    return samples, finding


def check_whole_stdout(cwd, expected):
    return "same output" if digest(os.path.join(cwd, ".stdout")) == expected \
        else "OUTPUT DIFFERS"


def expected_matches(path, head, summary):
    """stdout must be `head` followed by what `summary` (a sha256 object) was
    fed."""
    with open(path, "rb") as f:
        if f.read(len(head)) != head:
            return "OUTPUT DIFFERS (size line)"
        h = hashlib.sha256()
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return "same output" if h.hexdigest() == summary.hexdigest() else "OUTPUT DIFFERS"


def check_summary(cwd, summary):
    size = os.path.getsize(os.path.join(cwd, "isbn0.txt"))
    return expected_matches(os.path.join(cwd, ".stdout"), HINT + b"continue:0\n%d\n" % size,
                            summary)


def check_json(cwd, expected):
    with open(os.path.join(cwd, ".stdout"), "rb") as f:
        doc = json.loads(f.read())
    return "same output" if doc.get("prefecture") == 1 else "OUTPUT DIFFERS"


def check_refused(cwd, expected):
    with open(os.path.join(cwd, ".stderr"), "rb") as f:
        err = f.read().decode(errors="replace")
    ok = err.startswith("toshokan: pref0.xml is not well-formed XML") and err.count("\n") == 1
    return "refused, one line" if ok else "UNEXPECTED: " + err.strip()[:80]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True, help="a folder on tmpfs")
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    started = datetime.datetime.now(datetime.timezone.utc)
    header = ["toshokan benchmarks: answers at the extremes, %s"
              % started.strftime("%Y-%m-%d %H:%M UTC")] + measure.machine_lines()
    load_before = measure.load_average()
    scratch = tempfile.mkdtemp(prefix="bench-extremes-", dir=args.scratch)
    rows = []
    try:
        runner = measure.Runner(os.path.abspath(args.build), scratch, scratch)
        for differing in (False, True):
            label = "10 M continue elements, %s" % ("each differing" if differing else "all 0")
            samples, finding = measure_set(
                runner, scratch, "continue-%s" % ("differing" if differing else "same"),
                lambda folder, d=differing: write_continue_set(folder, d), [], args.runs,
                check=check_whole_stdout)
            rows.append((label, samples, "rss", finding))
        samples, finding = measure_set(runner, scratch, "check-%dmb" % CHECK_MB,
                                       write_check_set, [], args.runs, check=check_summary)
        rows.append(("summary of a %d MB check answer" % CHECK_MB, samples, "rss", finding))
        for kind, status, check in (("attribute", 0, check_json), ("text", 0, check_json),
                                    ("unclosed", 2, check_refused)):
            label = {"attribute": "--json, a 100 MB attribute",
                     "text": "--json, a 100 MB text",
                     "unclosed": "--json, a 100 MB attribute never closed"}[kind]
            samples, finding = measure_set(runner, scratch, "token-" + kind,
                                           lambda folder, k=kind: write_token_set(folder, k),
                                           ["--json"], args.runs, want_status=status,
                                           check=check)
            rows.append((label, samples, "wall", finding))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    load_after = measure.load_average()

    table = measure.Table()
    targets = ["Targets (extremes)"]
    for label, samples, target, finding in rows:
        wall = statistics.median(s["wall"] for s in samples)
        cpu = statistics.median(s["cpu"] for s in samples)
        rss = statistics.median(s["rss"] for s in samples)
        if target == "rss":
            ok = max(s["rss"] for s in samples) <= RSS_LIMIT
            aim = "<= %d MiB" % (RSS_LIMIT // MIB)
            line = "peak RSS %.1f MiB (largest of the runs %.1f)" % (
                rss / MIB, max(s["rss"] for s in samples) / MIB)
        else:
            ok = max(s["wall"] for s in samples) < TOKEN_SECONDS
            aim = "< %.0f s" % TOKEN_SECONDS
            line = "wall time %.3f s (slowest of the runs %.3f)" % (
                wall, max(s["wall"] for s in samples))
        table.add(label + ": wall time", "s", measure.fmt_s(wall),
                  target="" if target == "rss" else aim,
                  status="" if target == "rss" else measure.verdict(ok))
        table.add(label + ": CPU time", "s", measure.fmt_s(cpu))
        table.add(label + ": peak RSS", "MiB", measure.fmt_mib(rss),
                  target=aim if target == "rss" else "",
                  status=measure.verdict(ok) if target == "rss" else "")
        table.rule()
        targets.append("  %s  %s: %s (%s); %s" % (measure.verdict(ok), label, line, aim, finding))
    notes = [
        "",
        "load average: %s before, %s after (other work shares this machine)"
        % (load_before, load_after),
        "",
        "toshokan without arguments (the continue and summary rows) or with --json (the",
        "token rows) against nginx sending pre-built answers from tmpfs; every run in a",
        "fresh folder on tmpfs, stdout to a file there. One warm-up run, whose output is",
        "checked, then %d counted runs: medians, and the target on the worst of them." % args.runs,
        "Continue answers: 10,000,000 <continue> elements in CR LF lines (230-252 MB); the",
        "differing ones count down modulo 1000. Check answer: about %d MB in the service's" % CHECK_MB,
        "layout, systems of 2000 libraries each. Token answers: a prefecture list whose one",
        "<Library> holds an attribute, or a <formal> text, of 100,000,000 bytes.",
    ]
    text = "\n".join(header + [""] + [table.text()] + notes + [""] + targets) + "\n"
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
