#!/usr/bin/env python3
"""Fails when a file under src/ includes from a folder above its own.

The folders from the bottom up: base, encoding, query, retrieval, report,
config, cli, run. A file may include its own folder and the folders below it;
the HTTP clients, which the poll cycle uses, include nothing of it.

usage: layering_test.py SOURCE_DIR
"""

import pathlib
import re
import sys

FLOORS = ["base", "encoding", "query", "retrieval", "report", "config", "cli", "run"]

# Inside a folder: (the files' folder, a folder they must not include).
APART = [("retrieval/http/", "retrieval/scan/")]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    src = root / "src"
    failures = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cc", ".h") or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        floor = relative.split("/")[0]
        if floor not in FLOORS:
            failures.append(f"src/{relative}: in no known folder ({', '.join(FLOORS)})")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.split("\n"), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1).split("/")[0]
            if included in FLOORS and FLOORS.index(included) > FLOORS.index(floor):
                failures.append(f"src/{relative}:{number}: {floor}/ includes "
                                f"{match.group(1)}, from a folder above it")
            for folder, above in APART:
                if relative.startswith(folder) and match.group(1).startswith(above):
                    failures.append(f"src/{relative}:{number}: {folder} includes "
                                    f"{match.group(1)}, from {above} which uses it")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
