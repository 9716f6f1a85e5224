#!/usr/bin/env python3
"""Holds the manual pages, `toshokan --help`, the example config and the
Debian changelog together.

    manual_page_test.py TOSHOKAN SOURCE_DIR

The manual page's OPTIONS and ENVIRONMENT come from the same tables as
--help (toshokan-docs holds them to it); the rest of the page is written by
hand, so this compares the names both give (settings with their config keys, options,
exit statuses, files, the version) and runs the command on the example
config with every setting switched on, which must get past the settings
(to the refused connection, exit 2) rather than stop at them (exit 1).
The Japanese page (doc/ja/toshokan.1) must name the same things as the
English one, and both must render without a warning.
"""

import os
import re
import subprocess
import sys
import tempfile

FILES = {"pref0.xml", "pref0.txt", "geo0.xml", "geo0.txt", "isbn0.xml",
         "isbn0.txt"}


def manual_sections(text):
    """Section name -> its roff lines."""
    sections = {}
    current = None
    for line in text.splitlines():
        if line.startswith(".SH "):
            current = line[4:].strip().strip('"')
            sections[current] = []
        elif current is not None:
            sections[current].append(line)
    return sections


def roff_plain(line):
    """The text of a roff line, fonts and escaped hyphens undone."""
    line = re.sub(r"^\.[A-Z]+\s*", "", line)
    line = re.sub(r"\\f[BIRP]", "", line)
    return line.replace("\\-", "-").replace('"', "")


# The sections the checks read, by their names in each page.
ENGLISH_SECTIONS = {"ENVIRONMENT": "ENVIRONMENT", "OPTIONS": "OPTIONS",
                    "EXIT STATUS": "EXIT STATUS"}
JAPANESE_SECTIONS = {"ENVIRONMENT": "環境変数", "OPTIONS": "オプション",
                     "EXIT STATUS": "終了ステータス"}


def from_manual(text, names=ENGLISH_SECTIONS):
    sections = {key: manual_sections(text).get(name, [])
                for key, name in names.items()}
    found = {}
    settings = set()
    for line in sections["ENVIRONMENT"]:
        m = re.match(r'\.BR (TOSHOKAN_[A-Z_]+) " \(" ([a-z_]+) \)$', line)
        if m:
            settings.add((m.group(1), m.group(2)))
    found["settings"] = settings
    found["variables"] = set(re.findall(r"TOSHOKAN_[A-Z_]+", text))
    options = set()
    lines = sections["OPTIONS"]
    for i, line in enumerate(lines):
        if line == ".TP" and i + 1 < len(lines):
            options.update(
                re.findall(r"(?<![\w-])--?[a-z][a-z-]*=?",
                           roff_plain(lines[i + 1])))
    found["options"] = options
    statuses = set()
    lines = sections["EXIT STATUS"]
    for i, line in enumerate(lines):
        if line == ".TP" and i + 1 < len(lines):
            statuses.update(re.findall(r"\d+", roff_plain(lines[i + 1])))
    found["statuses"] = statuses
    found["files"] = set(re.findall(r"[a-z]+0\.(?:xml|txt)", text))
    th = re.search(r'^\.TH \S+ \d+ \S+ "toshokan ([^"]+)"', text, re.M)
    found["version"] = th.group(1) if th else None
    return found


def from_help(text):
    found = {}
    found["settings"] = set(
        re.findall(r"^  (TOSHOKAN_[A-Z_]+) +([a-z_]+) ", text, re.M))
    found["variables"] = set(re.findall(r"TOSHOKAN_[A-Z_]+", text))
    options = set()
    block = text.split("Options", 1)[1].split("\n\n", 1)[0]
    for line in block.splitlines()[1:]:
        options.update(re.findall(r"(?<![\w-])--?[a-z][a-z-]*=?", line[:21]))
    found["options"] = options
    status = text.split("Exit status:", 1)[1].split("\n\n", 1)[0]
    found["statuses"] = set(re.findall(r"(?<![A-Z])\d+", status))
    found["files"] = set(re.findall(r"[a-z]+0\.(?:xml|txt)", text))
    return found


def example_config_is_accepted(toshokan, example):
    """Runs the command on the example with every setting uncommented."""
    with open(example, encoding="utf-8") as f:
        text = f.read()
    enabled = re.sub(r"^# ([a-z_]+ = )", r"\1", text, flags=re.M)
    keys = re.findall(r"^([a-z_]+) = ", enabled, re.M)
    problems = []
    if len(keys) < 7:
        problems.append(f"the example config switches on only {keys}")
    with tempfile.TemporaryDirectory() as folder:
        config = os.path.join(folder, "config")
        with open(config, "w", encoding="utf-8") as f:
            f.write(enabled)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("TOSHOKAN_") and "proxy" not in k.lower()}
        # Nothing listens on port 1: the run gets as far as connecting.
        env.update(TOSHOKAN_CONFIG=config,
                   TOSHOKAN_BASE_URL="http://127.0.0.1:1",
                   TOSHOKAN_CONNECT_TIMEOUT_S="5")
        run = subprocess.run([toshokan], cwd=folder, env=env,
                             capture_output=True, timeout=60)
        if run.returncode != 2:
            problems.append(
                f"the example config, every setting on, gave exit status "
                f"{run.returncode} (want 2, refused connection): "
                f"{run.stderr.decode(errors='replace').strip()}")
    return problems


def render_warnings(page):
    """What groff says of a page with every warning on (none, for a good
    one); the Japanese page goes through preconv, as man puts it."""
    with open(page, "rb") as f:
        text = f.read()
    text = subprocess.run(["preconv"], input=text, capture_output=True,
                          check=True, timeout=60).stdout
    run = subprocess.run(["groff", "-Tutf8", "-mandoc", "-ww", "-z"],
                         input=text, capture_output=True, timeout=60)
    said = run.stderr.decode(errors="replace").strip()
    if run.returncode != 0 or said:
        return [f"groff warns about {page}: {said}"]
    return []


def main():
    toshokan, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    english_page = os.path.join(source, "doc", "toshokan.1")
    japanese_page = os.path.join(source, "doc", "ja", "toshokan.1")
    with open(english_page, encoding="ascii") as f:
        manual = from_manual(f.read())
    with open(japanese_page, encoding="utf-8") as f:
        japanese = from_manual(f.read(), JAPANESE_SECTIONS)
    # English whatever the locale of the one who runs the test.
    env = dict(os.environ, TOSHOKAN_LANG="en")
    help_text = subprocess.run([toshokan, "--help"], capture_output=True,
                               check=True, timeout=60,
                               env=env).stdout.decode("ascii")
    helped = from_help(help_text)
    version = subprocess.run([toshokan, "--version"], capture_output=True,
                             check=True, timeout=60).stdout.decode().split()[-1]
    with open(os.path.join(source, "doc", "changelog"), encoding="utf-8") as f:
        changelog = re.match(r"toshokan \(([^)]+)\)", f.readline())

    problems = []
    for what in ("settings", "variables", "options", "statuses", "files"):
        only_manual = manual[what] - helped[what]
        only_help = helped[what] - manual[what]
        if not manual[what]:
            problems.append(f"no {what} found in the manual page")
        if only_manual:
            problems.append(f"{what} in the manual page only: "
                            f"{sorted(only_manual)}")
        if only_help:
            problems.append(f"{what} in --help only: {sorted(only_help)}")
    for what in ("settings", "variables", "options", "statuses", "files",
                 "version"):
        if japanese[what] != manual[what]:
            problems.append(f"the Japanese manual page names {what} "
                            f"{japanese[what]}, the English one {manual[what]}")
    problems += render_warnings(english_page) + render_warnings(japanese_page)
    if manual["files"] != FILES:
        problems.append(f"the manual page names the files {manual['files']}")
    if manual["version"] != version:
        problems.append(f"the manual page is of version {manual['version']}, "
                        f"the command {version}")
    if not changelog or changelog.group(1) != version:
        problems.append(f"doc/changelog does not begin with version {version}")
    problems += example_config_is_accepted(
        toshokan, os.path.join(source, "doc", "config.example"))

    for problem in problems:
        print(f"FAIL  {problem}")
    if not problems:
        print("ok    manual pages, --help, example config and changelog agree")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
