#!/usr/bin/env python3
"""Holds the shell completions (completions/) to the option table.

    completions_test.py TOSHOKAN SOURCE_DIR

`toshokan --help` renders its options from the one table; each script must
offer exactly those options, the four keywords and the --color values. The
bash script is then loaded into bash after bash-completion's helpers, as an
interactive shell has them, and asked what it offers for a few words. The
zsh and fish scripts are checked for syntax where those shells are present.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

KEYWORDS = {"word", "isbn", "geo", "systemid"}
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def help_options(toshokan):
    text = subprocess.run([toshokan, "--help"], capture_output=True, check=True,
                          timeout=60).stdout.decode("ascii")
    block = text.split("Options", 1)[1].split("\n\n", 1)[0]
    options = set()
    for line in block.splitlines()[1:]:
        options.update(o.rstrip("=")
                       for o in re.findall(r"(?<![\w-])--?[a-z][a-z-]*=?", line[:21]))
    colors = set(re.findall(r"\b(auto|always|never)\b",
                            block.split("--color", 1)[1].split("\n  -", 1)[0]))
    return options, colors


def bash_offers(script, line, env=None):
    """What the bash script offers for `line`, the cursor at its end, with
    the words cut as readline cuts them ('=' is a word of its own)."""
    program = r'''
source "$1"
source "$2"
COMP_LINE=$3
COMP_POINT=${#COMP_LINE}
COMP_WORDS=()
rest=$COMP_LINE
while [[ $rest =~ ^[[:space:]]*([^[:space:]=]+|=)(.*)$ ]]; do
  COMP_WORDS+=("${BASH_REMATCH[1]}")
  rest=${BASH_REMATCH[2]}
done
[[ $COMP_LINE == *[[:space:]] ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_toshokan toshokan "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''
    run = subprocess.run(["bash", "--norc", "--noprofile", "-c", program, "bash",
                          BASH_COMPLETION, script, line],
                         capture_output=True, timeout=60, env=env)
    if run.returncode != 0:
        raise RuntimeError(run.stderr.decode(errors="replace"))
    return [w for w in run.stdout.decode().split("\n") if w]


def main():
    toshokan, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    folder = os.path.join(source, "completions")
    options, colors = help_options(toshokan)
    problems = []
    if colors != {"auto", "always", "never"}:
        problems.append(f"--help names the --color values {sorted(colors)}")

    def read(name):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            return f.read()

    bash = read("toshokan.bash")
    words = set(re.findall(r"compgen -W '([^']*)'", bash, re.S))
    bash_words = {w.rstrip("=") for ws in words for w in ws.split()}
    zsh = read("_toshokan")
    zsh_options = set(re.findall(r"(?:^|[)'}])(--?[a-z][a-z-]*)(?==?-?\[)", zsh, re.M))
    zsh_options |= {"-h", "--help"} if "{-h,--help}" in zsh else set()
    zsh_words = set(re.findall(r"^\s*'([a-z]+):", zsh, re.M))
    fish = read("toshokan.fish")
    fish_options = ({"--" + o for o in re.findall(r" -l ([a-z-]+)", fish)} |
                    {"-" + o for o in re.findall(r" -s ([a-z])", fish)})
    fish_words = {w.rstrip("=") for w in re.findall(r"-a '([a-z]+=?)'", fish)}
    for shell, offered in (("bash", bash_words - KEYWORDS - colors),
                           ("zsh", zsh_options), ("fish", fish_options)):
        if offered != options:
            problems.append(f"{shell} offers the options {sorted(offered)}, "
                            f"the table has {sorted(options)}")
    for shell, offered in (("bash", bash_words & KEYWORDS), ("zsh", zsh_words),
                           ("fish", fish_words)):
        if offered != KEYWORDS:
            problems.append(f"{shell} offers the keywords {sorted(offered)}")
    for shell, text in (("bash", bash), ("zsh", zsh), ("fish", fish)):
        if not all(c in text for c in ("auto", "always", "never")):
            problems.append(f"{shell} does not offer the --color values")

    if not os.path.exists(BASH_COMPLETION):
        problems.append(f"{BASH_COMPLETION} is missing (Debian: bash-completion)")
    else:
        script = os.path.join(folder, "toshokan.bash")
        for line, want in (("toshokan --j", ["--json"]),
                           ("toshokan sys", ["systemid"]),
                           ("toshokan isbn4334926940 --s", ["--systems"]),
                           ("toshokan --color=al", ["always"]),
                           ("toshokan --color=", ["auto", "always", "never"]),
                           ("toshokan --x", [])):
            try:
                got = bash_offers(script, line)
            except RuntimeError as e:
                problems.append(f"bash failed on {line!r}: {e}")
                continue
            if got != want:
                problems.append(f"bash offers {got} for {line!r}, not {want}")
        # systemid values come from the command's cache of the systems it
        # has seen, word values from the 47 prefectures.
        with tempfile.TemporaryDirectory() as cache:
            os.makedirs(os.path.join(cache, "toshokan"))
            with open(os.path.join(cache, "toshokan", "systems"), "w",
                      encoding="utf-8") as f:
                f.write("Tokyo_Setagaya\t\u6771\u4eac\nChiba_Kimitsu\t\nTokyo_Pref\t\n")
            env = dict(os.environ, XDG_CACHE_HOME=cache)
            for line, want in (
                    ("toshokan systemidTokyo_Se", ["systemidTokyo_Setagaya"]),
                    ("toshokan systemidChiba_Kimitsu,Tokyo_",
                     ["systemidChiba_Kimitsu,Tokyo_Setagaya",
                      "systemidChiba_Kimitsu,Tokyo_Pref"]),
                    ("toshokan systemid=Ch", ["Chiba_Kimitsu"]),
                    ("toshokan wordtok", ["wordtokyo", "wordtokushima"]),
                    ("toshokan word\u6771", ["word\u6771\u4eac"])):
                try:
                    got = bash_offers(script, line, env)
                except RuntimeError as e:
                    problems.append(f"bash failed on {line!r}: {e}")
                    continue
                if got != want:
                    problems.append(f"bash offers {got} for {line!r}, not {want}")

    for shell, name in (("zsh", "_toshokan"), ("fish", "toshokan.fish")):
        if shutil.which(shell):
            run = subprocess.run([shell, "-n", os.path.join(folder, name)],
                                 capture_output=True, timeout=60)
            if run.returncode != 0:
                problems.append(f"{shell} -n {name}: "
                                f"{run.stderr.decode(errors='replace').strip()}")
        else:
            print(f"note  {shell} is not installed: {name} is checked as text only")

    for problem in problems:
        print(f"FAIL  {problem}")
    if not problems:
        print("ok    the bash, zsh and fish completions offer what the option table has")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
