#!/usr/bin/env python3
"""Holds doc/json-schema.json to the documents the command prints.

    json_schema_test.py SOURCE_DIR

Every JSON document the end-to-end cases expect must be valid under the
schema (the runner also validates what the command printed), and documents
that are neither kind, or that break a rule of one, must be refused.
"""

import copy
import json
import os
import sys

SAMPLE_TIME = "2026-12-22T09:30:00Z"


def main():
    source = sys.argv[1]
    sys.path.insert(0, os.path.join(source, "tests", "e2e"))
    import run  # the case format's own reader
    try:
        import jsonschema
    except ImportError:
        print("FAIL  Python's jsonschema is needed (Debian: python3-jsonschema)")
        return 1
    with open(os.path.join(source, "doc", "json-schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    problems = []

    documents = {}
    for path in sorted(run.Path(source, "tests", "e2e", "cases").glob("*.case")):
        case = run.Case(path)
        for platform in ("linux", "windows"):
            section = case.one("stdout", platform)
            if section and "json" in section.args:
                text = run.expand(section.text, {"KEY": run.APPKEY})
                text = text.replace(run.ANY_TIME, SAMPLE_TIME)
                documents[path.name] = json.loads(text)
    if len(documents) < 5:
        problems.append(f"only {len(documents)} cases expect a JSON document")
    for name, doc in documents.items():
        for error in list(validator.iter_errors(doc))[:3]:
            problems.append(f"{name}: {error.message} at "
                            f"{'/'.join(str(p) for p in error.absolute_path)}")

    run_doc = copy.deepcopy(documents["json_system_error.case"])
    systems_doc = copy.deepcopy(documents["systems_json.case"])

    def changed(doc, change):
        doc = copy.deepcopy(doc)
        change(doc)
        return doc

    def library(doc):
        return doc["check"]["books"][0]["systems"][0]["libraries"][0]

    wrong = {
        "an empty object": {},
        "a list": [run_doc],
        "a later schema": changed(run_doc, lambda d: d.update(schema=2)),
        "no checked_at": changed(run_doc, lambda d: d.pop("checked_at")),
        "a local time": changed(run_doc, lambda d: d.update(
            checked_at="2026-12-22T18:30:00+09:00")),
        "no check": changed(run_doc, lambda d: d.pop("check")),
        "101 nearby": changed(run_doc, lambda d: d.update(
            nearby=d["nearby"] * 11)),
        "a state of its own": changed(run_doc, lambda d: library(d).update(
            state="lendable")),
        "available that is not": changed(run_doc, lambda d: library(d).update(
            available=False)),
        "a status that is a number": changed(run_doc, lambda d: library(d).update(
            status=1)),
        "a negative distance": changed(run_doc, lambda d: library(d).update(
            formal=None, distance_km=-1)),
        "both kinds at once": dict(run_doc, systems=systems_doc["systems"]),
        "systems without a count": changed(systems_doc, lambda d: d["systems"][0].pop(
            "libraries")),
        "systems without word or point": changed(systems_doc, lambda d: d.pop(
            "search_word")),
    }
    for what, doc in wrong.items():
        if validator.is_valid(doc):
            problems.append(f"the schema accepts {what}")

    for problem in problems:
        print(f"FAIL  {problem}")
    if not problems:
        print(f"ok    {len(documents)} expected documents valid, "
              f"{len(wrong)} wrong ones refused")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
