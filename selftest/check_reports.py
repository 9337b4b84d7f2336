#!/usr/bin/env python3
"""Checks the self-test's reports by parsing them.

  check_reports.py CASE SCRIPT MODULE SCENARIO LIB... -- QJS...

Runs selftest.mjs (SCRIPT) against MODULE with the interpreter command QJS
(an emulator included) and checks that its TAP (a small TAP version 13
parser), its JUnit XML (xml.etree, which refuses what is not well-formed
XML 1.0) and its table say what its --json document says. CASE:
  formats  the stand-in as it is: every format, one run each
  scenario a scenario failing device operations (SCENARIO): failures with
           their reasons (skipped, exit 77, when no LIB reads scenarios)
  strict   --strict: the skip becomes a failure in every format
  hostile  a temporary folder that cannot be made, named with quotes, <, &,
           control characters and a line break: the reasons that carry it
           stay one TAP line and well-formed XML
  options  bad options, an unwritable and an existing --junit FILE, a
           module that cannot be loaded
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIPPED = 77


class CheckError(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckError(message)


class Runner:
    def __init__(self, qjs, script, module):
        self.qjs, self.script, self.module = qjs, script, module

    def run(self, *args, env=None, module=None):
        # Under an emulator (qemu-user, no binfmt) the self-test's children
        # need the emulator too.
        children = ["--qjs", " ".join(self.qjs)] if len(self.qjs) > 1 else []
        cmd = [*self.qjs, self.script, *children, *args, module or self.module]
        full_env = dict(os.environ)
        full_env.update(env or {})
        p = subprocess.run(cmd, env=full_env, capture_output=True, timeout=300)
        out = p.stdout.decode("utf-8", "surrogateescape")
        err = p.stderr.decode("utf-8", "surrogateescape")
        return p.returncode, out, err, " ".join(cmd[len(self.qjs):])

    def json(self, *args, expect, env=None, module=None):
        rc, out, err, what = self.run("--json", *args, env=env, module=module)
        check(rc == expect, f"{what}: exit {rc}, expected {expect}\n{out}\n{err}")
        try:
            return json.loads(out)
        except ValueError as e:
            raise CheckError(f"{what}: stdout is not one JSON document ({e}):\n{out}")


# ---- TAP version 13

def tap_unescape(s):
    return re.sub(r"\\([\\#])", r"\1", s)


def split_directive(s):
    """The text before the first unescaped '#', and the text after it."""
    m = re.match(r"((?:[^\\#]|\\.)*)(?:#(.*))?$", s)
    directive = m.group(2).strip() if m.group(2) is not None else None
    return m.group(1).strip(), directive


def parse_tap(text):
    """[{ok, number, name, directive, yaml}], plan, bail-out reason."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    check(lines and lines[0] == "TAP version 13", f"TAP: the first line is not the version:\n{text}")
    tests, plan, bail = [], None, None
    i = 1
    while i < len(lines):
        line = lines[i]
        i += 1
        m = re.match(r"(not )?ok\b ?(\d+)?(?: - )?(.*)$", line)
        if m:
            name, directive = split_directive(m.group(3))
            test = {"ok": not m.group(1), "number": int(m.group(2) or 0),
                    "name": tap_unescape(name), "directive": directive, "yaml": None}
            if i < len(lines) and lines[i] == "  ---":
                yaml = {}
                i += 1
                while i < len(lines) and lines[i] != "  ...":
                    km = re.match(r"  ([a-z]+): (.*)$", lines[i])
                    check(km, f"TAP: not a YAML line of ours: {lines[i]!r}")
                    key, value = km.groups()
                    # severity a plain scalar, the others JSON (which is YAML too).
                    yaml[key] = value if key == "severity" else json.loads(value)
                    i += 1
                check(i < len(lines), "TAP: a YAML block without its end")
                i += 1
                test["yaml"] = yaml
            tests.append(test)
        elif re.match(r"1\.\.\d+( #.*)?$", line):
            check(plan is None, "TAP: two plans")
            plan = int(line[3:].split(" ")[0])
        elif line.startswith("Bail out!"):
            bail = line[len("Bail out!"):].strip()
        elif line.startswith("#"):
            pass
        else:
            raise CheckError(f"TAP: a line that is neither a test, a plan nor a comment: {line!r}")
    return tests, plan, bail


def tap_matches(tap_text, doc, what):
    tests, plan, bail = parse_tap(tap_text)
    results = doc["results"]
    # A run that could not start bails out before any plan: "1..0" would
    # read as all skipped.
    if bail is not None and not results:
        check(plan is None and not tests, f"{what}: a plan or tests before Bail out")
    else:
        check(plan == len(results), f"{what}: plan 1..{plan}, {len(results)} results")
    check([t["number"] for t in tests] == list(range(1, len(results) + 1)),
          f"{what}: test numbers {[t['number'] for t in tests]}")
    for t, e in zip(tests, results):
        check(t["name"] == e["method"], f"{what}: test {t['number']} is {t['name']!r}, "
                                        f"expected {e['method']!r}")
        directive = t["directive"]
        where = f"{what}: {e['method']}"
        if e["result"] == "skip":
            check(t["ok"] and directive and re.match(r"SKIP\b", directive),
                  f"{where}: a skip is not 'ok ... # SKIP': {t}")
            check(directive[4:].strip() == one_line(e["reason"]),
                  f"{where}: SKIP reason {directive!r}, expected {e['reason']!r}")
        elif e["result"] == "fail":
            check(not t["ok"], f"{where}: a failure is 'ok'")
            check(directive is not None and not re.match(r"(?i)(skip|todo)\b", directive),
                  f"{where}: a failure without its reason, or read as a directive: {directive!r}")
            check(directive == one_line(e["reason"]),
                  f"{where}: reason {directive!r}, expected {e['reason']!r}")
            check(t["yaml"] and t["yaml"]["message"] == e["reason"]
                  and t["yaml"]["severity"] == "fail", f"{where}: YAML block {t['yaml']}")
        else:
            check(t["ok"] and directive is None, f"{where}: {e['result']} is not a plain ok: {t}")
            if e["result"] == "warn":
                check(t["yaml"]["message"] == e["reason"], f"{where}: YAML block {t['yaml']}")
    check(bail == (one_line(doc["error"]) if "error" in doc else None),
          f"{what}: Bail out {bail!r}, error {doc.get('error')!r}")


def one_line(s):
    """How the reports show a reason on one line: control characters as \\xNN."""
    return re.sub(r"[\x00-\x1f\x7f]", lambda m: f"\\x{ord(m.group()):02x}", s)


# ---- JUnit XML

def xml_shown(s):
    """A reason as the JUnit file can hold it: what XML 1.0 cannot, as \\xNN."""
    return re.sub(r"[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]",
                  lambda m: f"\\x{ord(m.group()):02x}", s)


def junit_matches(path, doc, what, same_run=False):
    """The JUnit file says what doc says (and, from the same run, the same times)."""
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        with open(path, "rb") as f:
            raise CheckError(f"{what}: {path} is not well-formed XML ({e}):\n{f.read()!r}")
    check(root.tag == "testsuites", f"{what}: root element {root.tag}")
    suites = root.findall("testsuite")
    check(len(suites) == 1, f"{what}: {len(suites)} testsuites")
    suite = suites[0]
    results = doc["results"]
    cases = suite.findall("testcase")
    errors = 1 if "error" in doc else 0
    check(len(cases) == len(results) + errors, f"{what}: {len(cases)} testcases")
    count = {r: sum(e["result"] == r for e in results) for r in ("fail", "skip")}
    for element in (root, suite):
        attrs = {k: element.get(k) for k in ("tests", "failures", "errors", "skipped")}
        want = {"tests": str(len(results) + errors), "failures": str(count["fail"]),
                "errors": str(errors), "skipped": str(count["skip"])}
        check(attrs == want, f"{what}: <{element.tag}> counts {attrs}, expected {want}")
    props = {}
    for p in suite.findall("properties/property"):
        props.setdefault(p.get("name"), []).append(p.get("value"))
    check(props.get("module") == [doc["module"]["path"] or ""], f"{what}: module property {props}")
    check(props.get("library", []) == doc["libraries"], f"{what}: library properties {props}")
    check(props.get("standin") == [str(doc["standin"]).lower()], f"{what}: standin {props}")
    for case, e in zip(cases, results):
        where = f"{what}: testcase {case.get('name')}"
        check(case.get("name") == e["method"] and case.get("classname") == "commonClass",
              f"{where}, expected {e['method']}")
        seconds = float(case.get("time"))
        check(seconds >= 0 and (not same_run or abs(seconds * 1000 - e["ms"]) < 1e-3),
              f"{where}: time {case.get('time')} s, {e['ms']} ms in the document")
        children = [c.tag for c in case]
        if e["result"] == "pass":
            check(children == [], f"{where}: a pass with {children}")
        elif e["result"] == "fail":
            failure = case.find("failure")
            check(children == ["failure"], f"{where}: a failure as {children}")
            check(failure.get("message") == xml_shown(e["reason"]),
                  f"{where}: message {failure.get('message')!r}, expected {e['reason']!r}")
            check(failure.text.startswith(xml_shown(e["reason"])), f"{where}: text {failure.text!r}")
        elif e["result"] == "skip":
            check(children == ["skipped"], f"{where}: a skip as {children}")
            check(case.find("skipped").get("message") == xml_shown(e["reason"]),
                  f"{where}: skip message {case.find('skipped').get('message')!r}")
        else:
            check(children == ["system-out"] and xml_shown(e["reason"]) in case[0].text,
                  f"{where}: a warning as {children}")
    if errors:
        error = cases[-1].find("error")
        check(error is not None and error.get("message") == xml_shown(doc["error"]),
              f"{what}: the error testcase {ET.tostring(cases[-1])!r}")


def same_results(a, b, what):
    strip = lambda doc: [{k: v for k, v in e.items() if k != "ms"} for e in doc["results"]]
    check(strip(a) == strip(b), f"{what}: the results differ from --json's:\n{a}\n{b}")


# ---- the cases

def case_formats(r, **_):
    doc = r.json(expect=0)
    check(doc["libraries"] and all("/libqelt-" in p for p in doc["libraries"]),
          f"libraries: {doc['libraries']}")
    check(doc["standin"] is True, "the stand-in answered, standin is not true")
    check({e["kind"] for e in doc["results"]} <= {"contract", "convention"}, "kinds")
    rc, out, err, what = r.run("--tap")
    check(rc == 0 and err == "", f"{what}: exit {rc}\n{err}")
    tap_matches(out, doc, what)
    rc, table, err, what = r.run()
    for lib in doc["libraries"]:
        check(lib in table.split("\n")[2], f"{what}: the libraries line lacks {lib}:\n{table}")
    check("THE HOST STAND-IN ANSWERED" in table, f"{what}: no stand-in warning:\n{table}")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "report.xml")
        both = r.json("--junit", path, expect=0)
        same_results(both, doc, "--junit FILE --json")
        junit_matches(path, both, "--junit FILE --json", same_run=True)
        rc, out, err, what = r.run("--tap", "--junit", path)
        check(rc == 0, f"{what}: exit {rc}\n{err}")
        tap_matches(out, both, what)
        check(sorted(os.listdir(tmp)) == ["report.xml"], f"left in the folder: {os.listdir(tmp)}")


def case_scenario(r, scenario, libs, **_):
    marker = b"QELT_HOST_SCENARIO"
    if not any(marker in open(lib, "rb").read() for lib in libs):
        print("selftest-check: skipped: the stand-in does not read QELT_HOST_SCENARIO")
        sys.exit(SKIPPED)
    env = {"QELT_HOST_SCENARIO": scenario}
    doc = r.json(expect=1, env=env)
    failed = [e for e in doc["results"] if e["result"] == "fail"]
    check(failed, f"the scenario failed no method: {doc}")
    rc, out, err, what = r.run("--tap", env=env)
    check(rc == 1, f"{what}: exit {rc}\n{err}")
    tap_matches(out, doc, what)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "report.xml")
        rc, out, err, what = r.run("--junit", path, env=env)
        check(rc == 1, f"{what}: exit {rc}\n{err}")
        junit_matches(path, doc, what)
        for e in failed:
            check(re.search(rf"\n{e['method']} +fail .*{re.escape(one_line(e['reason']))}", out),
                  f"{what}: the table row of {e['method']} lacks its reason:\n{out}")


def case_strict(r, **_):
    plain = r.json(expect=0)
    doc = r.json("--strict", expect=1)
    for before, after in zip(plain["results"], doc["results"]):
        if before["result"] in ("skip", "warn"):
            word = {"skip": "skipped", "warn": "warned"}[before["result"]]
            check(after["result"] == "fail" and
                  after["reason"] == f"--strict: {word}: {before['reason']}",
                  f"--strict: {after}, from {before}")
        else:
            check(after == {**before, "ms": after["ms"]}, f"--strict changed {before} to {after}")
    check(any(e["method"] == "asyncReboot" and e["result"] == "fail" for e in doc["results"]),
          "--strict: asyncReboot does not fail")
    s = doc["summary"]
    check(s["skip"] == 0 and s["warn"] == 0 and s["fail"] == plain["summary"]["fail"] +
          plain["summary"]["skip"] + plain["summary"]["warn"], f"--strict summary {s}")
    rc, out, err, what = r.run("--strict", "--tap")
    check(rc == 1, f"{what}: exit {rc}\n{err}")
    tap_matches(out, doc, what)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "report.xml")
        rc, out, err, what = r.run("--strict", "--junit", path)
        check(rc == 1, f"{what}: exit {rc}\n{err}")
        junit_matches(path, doc, what)


# A folder that cannot be made: its name comes back in the file methods'
# reasons, with what XML and TAP must escape and what XML 1.0 cannot hold.
HOSTILE = "/nonexistent-selftest-dir/<a&b \"c' d>]]>\x01\x1b[31m\tx\r\nnot ok 99 - injected # SKIP"


def case_hostile(r, **_):
    env = {"TMPDIR": HOSTILE}
    for args in ([], ["--strict"]):
        doc = r.json(*args, expect=1 if args else 0, env=env)
        odd = [e for e in doc["results"] if HOSTILE in (e.get("reason") or "")]
        check(len(odd) == 4, f"{args}: the file methods' reasons lack the folder's name: {doc}")
        rc, out, err, what = r.run(*args, "--tap", env=env)
        check(rc == (1 if args else 0), f"{what}: exit {rc}\n{err}")
        tap_matches(out, doc, what)
        check("\nnot ok 99" not in out, f"{what}: a reason started a line of its own:\n{out}")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "report.xml")
            rc, table, err, what = r.run(*args, "--junit", path, env=env)
            check(rc == (1 if args else 0), f"{what}: exit {rc}\n{err}")
            junit_matches(path, doc, what)
            rows = [line for line in table.split("\n") if "not ok 99" in line]
            check(len(rows) == 4 and all(re.match(r"\w+ +(skip|fail) ", row) for row in rows),
                  f"{what}: a reason broke the table's rows:\n{table}")


def case_options(r, module, **_):
    for args in (["--tap"], ["--bogus"], ["--junit", "--strict"]):
        rc, out, err, what = r.run("--json", *args)
        check(rc == 2, f"{what}: exit {rc}, expected 2\n{out}\n{err}")
        doc = json.loads(out)
        check(doc["error"] and doc["results"] == [], f"{what}: {doc}")
    with tempfile.TemporaryDirectory() as tmp:
        # "--junit" right before the module's path: the report is not
        # written over the module (here a file that starts like one, so that
        # a fault harms no build), whether the run fails or not.
        dummy = os.path.join(tmp, "commonClass.so")
        with open(dummy, "wb") as f:
            f.write(b"\x7fELF not a module")
        for args in (["--json", "--junit"], ["--junit"]):
            rc, out, err, what = r.run(*args, module=dummy)
            check(rc == 2, f"{what}: exit {rc}, expected 2\n{out}\n{err}")
            with open(dummy, "rb") as f:
                check(f.read() == b"\x7fELF not a module", f"{what}: wrote over the module")
        check(os.listdir(tmp) == ["commonClass.so"], f"left in the folder: {os.listdir(tmp)}")
    rc, out, err, what = r.run("--help")
    for option in ("--json", "--tap", "--junit FILE", "--strict"):
        check(rc == 0 and option in out, f"{what}: exit {rc}, {option} not in:\n{out}")
    with tempfile.TemporaryDirectory() as tmp:
        # A folder that does not exist: the run reports it and fails.
        path = os.path.join(tmp, "no-such-dir", "report.xml")
        doc = r.json("--junit", path, expect=2)
        check(path in doc["error"] and len(doc["results"]) > 0, f"--junit {path}: {doc}")
        rc, out, err, what = r.run("--junit", path)
        check(rc == 2 and path in err, f"{what}: exit {rc}, stderr {err!r}")
        # An existing file is replaced whole, nothing is left beside it.
        path = os.path.join(tmp, "report.xml")
        with open(path, "w") as f:
            f.write("<old/>" * 100000)
        doc = r.json("--junit", path, expect=0)
        junit_matches(path, doc, "--junit over an existing file", same_run=True)
        check(sorted(os.listdir(tmp)) == ["report.xml"], f"left in the folder: {os.listdir(tmp)}")
        # A module that cannot run: an error testcase, and TAP bails out.
        missing = os.path.join(tmp, "missing", "commonClass.so")
        doc = r.json("--junit", path, expect=2, module=missing)
        junit_matches(path, doc, "--junit, no module", same_run=True)
        rc, out, err, what = r.run("--tap", module=missing)
        check(rc == 2, f"{what}: exit {rc}")
        tap_matches(out, doc, what)


CASES = {"formats": case_formats, "scenario": case_scenario, "strict": case_strict,
         "hostile": case_hostile, "options": case_options}


def main(argv):
    if "--" not in argv or len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    sep = argv.index("--")
    case, script, module, scenario, *libs = argv[1:sep]
    runner = Runner(argv[sep + 1:], script, module)
    try:
        CASES[case](runner, module=module, scenario=scenario, libs=libs)
    except (CheckError, KeyError, TypeError, ValueError) as e:
        # A document without what the reports rely on is a failure too.
        print(f"check_reports {case}: {type(e).__name__}: {e}", file=sys.stderr)
        return 1
    print(f"check_reports {case}: the reports agree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
