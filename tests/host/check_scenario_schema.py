#!/usr/bin/env python3
"""Checks the scenario JSON Schema: it is a valid draft-07 schema, every
example scenario and every valid case validates against it, and every
invalid case is refused (as the stand-in refuses it: a text case must not
read as JSON, see strict_loads).

usage: check_scenario_schema.py SCHEMA CASES [SCENARIO...]
"""
import json
import math
import sys

import jsonschema


def refuse_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError(f"key {key!r} given twice")
        seen[key] = value
    return seen


def finite(text):
    value = float(text)
    if math.isinf(value):
        raise ValueError(f"number {text} out of range")
    return value


def strict_loads(text):
    """Reads JSON as the stand-in does: a key given twice in an object or a
    number no double holds is refused, not passed on."""
    return json.loads(text, object_pairs_hook=refuse_duplicates, parse_float=finite)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)
    with open(argv[2], encoding="utf-8") as f:
        cases = json.load(f)

    failures = []
    for case in cases["valid"]:
        errors = list(validator.iter_errors(case["scenario"]))
        if errors:
            failures.append(f"valid case {case['name']!r} refused: {errors[0].message}")
    for case in cases["invalid"]:
        if "text" in case:
            raw = case["text"].encode("latin-1" if case.get("latin1") else "utf-8")
            try:
                strict_loads(raw.decode("utf-8"))
            except ValueError:
                continue
            failures.append(f"invalid case {case['name']!r} parses as JSON")
        elif validator.is_valid(case["scenario"]):
            failures.append(f"invalid case {case['name']!r} accepted by the schema")
    for path in argv[3:]:
        with open(path, encoding="utf-8") as f:
            scenario = strict_loads(f.read())
        for error in validator.iter_errors(scenario):
            where = "/" + "/".join(str(p) for p in error.absolute_path)
            failures.append(f"{path}: {where}: {error.message}")

    for line in failures:
        print(line, file=sys.stderr)
    count = len(cases["valid"]) + len(cases["invalid"]) + len(argv) - 3
    print(f"scenario schema: {count} files and cases checked, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
