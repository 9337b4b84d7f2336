// The script authors' documents against the module's own method table, as
// the built module shows it: types/commonClass.d.ts declares each method in
// the CommonClass interface, docs/API.md has a row for each in "Every method
// at a glance" and in its section's table, README.md gives their number;
// neither names a method the module lacks. Each of them, and the self-test's
// table of checks (selftest/selftest.mjs, TESTS), lists the methods in the
// module's order, the order of src/methods/methods.def.
//   qjs documented.mjs <source dir>
import * as std from "std";
import { commonClass } from "../../build/commonClass.so";

const top = scriptArgs[1];
const problems = [];
const methods = Object.getOwnPropertyNames(Object.getPrototypeOf(new commonClass()));

function read(path) {
  const text = std.loadFile(`${top}/${path}`);
  if (text === null) throw new Error(`cannot read ${top}/${path}`);
  return text;
}

// The part of text from the first line matching start to the first line
// after it matching end.
function part(text, path, start, end) {
  const from = text.search(start);
  if (from < 0) throw new Error(`${path}: no ${start}`);
  const rest = text.slice(from + 1);
  const to = rest.search(end);
  return to < 0 ? rest : rest.slice(0, to);
}

function compare(path, names) {
  for (const m of methods) if (!names.includes(m)) problems.push(`${path} lacks ${m}`);
  for (const n of names) if (!methods.includes(n)) problems.push(`${path} names ${n}, which the module lacks`);
  const twice = names.filter((n, i) => names.indexOf(n) !== i);
  for (const n of new Set(twice)) problems.push(`${path} names ${n} more than once`);
  inOrder(path, names);
}

// The first of names (those the module has) that comes before one the
// module lists ahead of it.
function inOrder(path, names) {
  const known = names.filter((n, i) => methods.includes(n) && names.indexOf(n) === i);
  const want = methods.filter((m) => known.includes(m));
  const at = known.findIndex((n, i) => n !== want[i]);
  if (at >= 0) {
    problems.push(`${path} has ${known[at]} where the module's order has ${want[at]} ` +
      `(the order of src/methods/methods.def)`);
  }
}

const types = "types/commonClass.d.ts";
const iface = part(read(types), types, /^ *export interface CommonClass \{/m, /^ {2}\}/m);
compare(`${types} (interface CommonClass)`, [...iface.matchAll(/^ {4}([\w$]+)\(/gm)].map((m) => m[1]));

const api = "docs/API.md";
const glance = part(read(api), api, /^## Every method at a glance$/m, /^## /m);
const rows = (text) => [...text.matchAll(/^\| `([\w$]+)\(/gm)].map((m) => m[1]);
compare(`${api} (Every method at a glance)`, rows(glance));
// The sections after it, up to "Behaviours to know", each open with a table
// of their methods.
const sections = part(read(api), api, /^## Every method at a glance$/m, /^## Behaviours to know$/m);
compare(`${api} (the sections' tables)`, rows(sections.slice(sections.search(/^## /m))));

// Membership is the self-test's own check (selftest.standin); here only the
// order of its checks.
const selftest = "selftest/selftest.mjs";
const tests = part(read(selftest), selftest, /^const TESTS = \[$/m, /^\];$/m);
inOrder(`${selftest} (TESTS)`, [...tests.matchAll(/^ {2}\["([\w$]+)",/gm)].map((m) => m[1]));

const count = /with (\d+) methods/.exec(read("README.md"));
if (!count || Number(count[1]) !== methods.length)
  problems.push(`README.md says ${count ? count[1] : "no number of"} methods, the module has ${methods.length}`);

for (const p of problems) print(`documented: ${p}`);
if (problems.length) throw new Error(`${problems.length} problems`);
print(`documented: all ${methods.length} methods, in the module's order, in ${types}, ${api}, ` +
  `${selftest} and README.md's count`);
