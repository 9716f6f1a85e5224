#!/usr/bin/env python3
"""The Japanese catalogue keeps up with the source.

Every message marked in src/ (by _, N_ or P_) must be in po/ja.po, translated
and not fuzzy; msgfmt --check must pass (placeholders kept); and the committed
template po/toshokan.pot must hold exactly the messages of the source, so
that a translator working from it misses none (./scripts/update-po makes
both current).

    catalogue_test.py SOURCE_DIR
"""
import subprocess
import sys
import tempfile
from pathlib import Path


def extract(root: Path, out: Path) -> None:
    files = sorted(
        str(p.relative_to(root / "src"))
        for p in (root / "src").rglob("*")
        if p.suffix in (".cc", ".h") and not p.name.endswith("_test.cc"))
    subprocess.run(
        ["xgettext", "--from-code=UTF-8", "--language=C++", "--keyword=_",
         "--keyword=N_", "--keyword=P_:1,2", "--add-comments=TRANSLATORS:",
         "--no-wrap", "-o", str(out), *files],
        cwd=root / "src", check=True)


def message_ids(po: Path) -> set:
    """The msgid (and msgid_plural) of every live entry but the header."""
    ids, entry, field = set(), {}, None
    def finish():
        if entry.get("msgid"):
            ids.add((entry["msgid"], entry.get("msgid_plural", "")))
    for line in po.read_text(encoding="utf-8").splitlines() + [""]:
        if line.startswith("#~"):
            continue
        if not line.strip():
            finish()
            entry, field = {}, None
            continue
        if line.startswith("#"):
            continue
        if line.startswith('"'):
            if field:
                entry[field] += eval(line)
            continue
        key, _, value = line.partition(" ")
        if key in ("msgid", "msgid_plural") or key.startswith("msgstr"):
            field = key
            entry[field] = eval(value)
    return ids


def main() -> int:
    root = Path(sys.argv[1])
    ja = root / "po" / "ja.po"
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        pot = Path(tmp) / "source.pot"
        extract(root, pot)
        source = message_ids(pot) if pot.exists() else set()

        catalogue = message_ids(ja)
        missing = source - catalogue
        if missing:
            failures.append("not in po/ja.po (run ./scripts/update-po and translate):\n" +
                            "\n".join(f"  {m!r}" for m, _ in sorted(missing)))
        committed = message_ids(root / "po" / "toshokan.pot")
        if committed != source:
            changed = sorted(m for m, _ in committed ^ source)
            failures.append("po/toshokan.pot is not current (./scripts/update-po):\n" +
                            "\n".join(f"  {m!r}" for m in changed))

        for flag, what in (("--only-fuzzy", "fuzzy"), ("--untranslated", "untranslated")):
            left = subprocess.run(["msgattrib", flag, "--no-obsolete", str(ja)],
                                  capture_output=True, text=True, check=True).stdout
            if left.strip():
                failures.append(f"{what} entries in po/ja.po:\n{left}")
        check = subprocess.run(["msgfmt", "--check", "--statistics", "-o", "/dev/null", str(ja)],
                               capture_output=True, text=True)
        if check.returncode != 0:
            failures.append("msgfmt --check po/ja.po:\n" + check.stderr)
        print(check.stderr.strip())
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
