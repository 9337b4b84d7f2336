// What the module answers for each key of a device scenario file, printed
// as a scenario of the same shape (without its description):
//
//   qjs scenario_answers.mjs <commonClass.so> <scenario.json>
//
// Run with QELT_HOST_SCENARIO set to that file, it prints the file back when
// the stand-in answers every recorded method as the file says; run without,
// it prints what this machine answers for the same disks, ids and commands.
// A command's output is taken with systemWithRes and its status with
// systemBrief, so that nothing but the document reaches stdout.
// Used by check_record.cmake.

const load = (names) =>
  (names.length ? import(names[0]).catch(() => load(names.slice(1))) : Promise.resolve(null));

const OUTPUT_SIZE = 1 << 20;
const ID_SIZE = 4096;

async function main() {
  const std = await load(["std", "qjs:std"]);
  const [modulePath, scenarioPath] = scriptArgs.slice(1);
  const scenario = JSON.parse(std.loadFile(scenarioPath));
  const { commonClass } = await import(modulePath);
  const c = new commonClass();
  const answers = {};
  const methods = { uptime: "getUptime", totalmem: "getTotalmem", freemem: "getFreemem",
    freecpu: "getFreecpu", chipId: "getCpuid", uuid: "getUuid", mac: "getUuid2mac" };
  for (const key of Object.keys(scenario)) {
    if (key === "description") continue;
    if (key === "disks") {
      answers.disks = {};
      for (const [path, disk] of Object.entries(scenario.disks)) {
        answers.disks[path] = {};
        if ("total" in disk) answers.disks[path].total = c.getTotaldisk(path);
        if ("free" in disk) answers.disks[path].free = c.getFreedisk(path);
      }
    } else if (key === "commands") {
      answers.commands = scenario.commands.map(({ command }) => ({
        command,
        status: c.systemBrief(command),
        output: c.systemWithRes(command, OUTPUT_SIZE),
      }));
    } else if (key in methods) {
      answers[key] = key in { chipId: 1, uuid: 1, mac: 1 } ? c[methods[key]](ID_SIZE)
        : c[methods[key]]();
    } else {
      throw new Error(`no method answers the key ${key}`);
    }
  }
  print(JSON.stringify(answers, null, 2));
}

main().catch((e) => {
  print(`scenario_answers: ${e?.stack ?? e}`);
});
