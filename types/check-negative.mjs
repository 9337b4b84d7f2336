// Runs tsc over types/negative/ and checks that it fails exactly where the
// scripts say: every line marked `// error TSnnnn` must have that error and
// no other line may have one. This keeps the declarations from silently
// turning into `any` (the marked lines would then pass).
//   node types/check-negative.mjs
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const top = dirname(here);
const folder = join(here, "negative");
const tsc = join(top, "node_modules", "typescript", "bin", "tsc");

/** Expected errors, "file:line" -> code. */
const expected = new Map();
for (const name of readdirSync(folder).filter((n) => n.endsWith(".mjs"))) {
  const file = relative(top, join(folder, name));
  readFileSync(join(folder, name), "utf8").split("\n").forEach((line, i) => {
    const m = /\/\/ error (TS\d+)/.exec(line);
    if (m) expected.set(`${file}:${i + 1}`, m[1]);
  });
}

const run = spawnSync(process.execPath, [tsc, "--noEmit", "-p", relative(top, folder), "--pretty", "false"],
                      { cwd: top, encoding: "utf8" });
if (run.error) throw run.error;

/** Errors found, "file:line" -> codes. */
const found = new Map();
for (const m of run.stdout.matchAll(/^(.+?)\((\d+),\d+\): error (TS\d+):/gm)) {
  const at = `${m[1]}:${m[2]}`;
  found.set(at, [...(found.get(at) ?? []), m[3]]);
}

const problems = [];
if (run.status === 0) problems.push("tsc passed, but every file in types/negative/ must fail");
for (const [at, code] of expected) {
  if (!found.get(at)?.includes(code)) problems.push(`${at}: expected ${code}, got ${found.get(at)?.join(", ") ?? "no error"}`);
}
for (const [at, codes] of found) {
  if (!expected.has(at)) problems.push(`${at}: unexpected ${codes.join(", ")}`);
}

if (problems.length) {
  process.stdout.write(run.stdout);
  for (const p of problems) console.error(`negative type check: ${p}`);
  process.exit(1);
}
console.log(`negative type check: tsc failed as intended, on all ${expected.size} marked lines and no other`);
