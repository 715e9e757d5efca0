// The web build under Node against the native build: the same key scripts, with the
// pattern and with a recorded status stream, must give the same dumps, text, movies,
// screen pictures and exit codes. Prints how long each took.
//   node tests/web/node_dumps.mjs NATIVE_BUILD WEB_BUILD
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { decodePng } from "./png.mjs";

const [nativeBuild, webBuild] = process.argv.slice(2).map((dir) => path.resolve(dir));
if (!webBuild) {
  console.error("usage: node_dumps.mjs NATIVE_BUILD WEB_BUILD");
  process.exit(2);
}
const work = mkdtempSync(path.join(tmpdir(), "grab-web-dumps-"));
let failures = 0;

function run(build, program, args, dir) {
  const started = process.hrtime.bigint();
  const result = spawnSync(path.join(build, program), args, { cwd: dir, encoding: "latin1" });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  return { code: result.status, stderr: result.stderr, seconds };
}

function samePicture(a, b) {
  const x = decodePng(a), y = decodePng(b);
  return x.width === y.width && x.height === y.height && x.rgb.equals(y.rgb);
}

// Runs `args` in a fresh folder with each build and compares every file each leaves.
function compare(name, program, args, minFiles = 2) {
  const dirs = {};
  const results = {};
  for (const [side, build] of [["native", nativeBuild], ["web", webBuild]]) {
    dirs[side] = mkdtempSync(path.join(work, `${name}-${side}-`));
    results[side] = run(build, program, args, dirs[side]);
  }
  const problems = [];
  if (results.native.code !== results.web.code) {
    problems.push(`exit code ${results.native.code} native, ${results.web.code} web`);
  }
  if (results.native.stderr !== results.web.stderr) {
    problems.push(`standard error differs:\n  native: ${results.native.stderr}\n  web: ${results.web.stderr}`);
  }
  const files = readdirSync(dirs.native).sort();
  const webFiles = readdirSync(dirs.web).sort();
  if (files.join() !== webFiles.join()) problems.push(`files ${files} native, ${webFiles} web`);
  for (const file of files.filter((f) => webFiles.includes(f))) {
    const a = readFileSync(path.join(dirs.native, file));
    const b = readFileSync(path.join(dirs.web, file));
    const same = file.endsWith(".png") ? samePicture(a, b) : a.equals(b);
    if (!same) problems.push(`${file} differs`);
  }
  if (files.length < minFiles) problems.push(`too few files to compare: ${files}`);
  const ratio = results.web.seconds / results.native.seconds;
  console.log(`${problems.length ? "FAIL" : "ok  "} ${name}: ${files.length} files; native ` +
              `${results.native.seconds.toFixed(2)} s, Node ${results.web.seconds.toFixed(2)} s ` +
              `(${ratio.toFixed(1)}x)`);
  for (const problem of problems) console.log(`     ${problem}`);
  failures += problems.length ? 1 : 0;
}

const headless = ["--display=none", "--unpaced"];
// Live picture, a recording, its playback, the frozen picture, and the end.
const grabvgaKeys = "~200 dump:live.bin shot:live.png M ~60 x ~5 dump:after.bin " +
                    "0 ~120 dump:played.bin S ~30 text:rows.txt 7 ~20 Esc";
const grabtextKeys = "~150 dump:live.bin text:live.txt shot:live.png ~40 dump:later.bin F1";

compare("grabvga-pattern", "grabvga", [...headless, `--keys=${grabvgaKeys}`]);
compare("grabtext-pattern", "grabtext", [...headless, `--keys=${grabtextKeys}`]);

// A status stream recorded natively from a slice of the pattern's run, then replayed by both.
const streamFile = path.join(work, "status.bin");
execFileSync(path.join(nativeBuild, "grabvga"),
             [...headless, `--record-stream=${streamFile}`, "--keys=~37 M ~11 x ~3 Esc"],
             { cwd: work });
const stream = `--lpt2=stream:${streamFile}`;
compare("grabvga-stream", "grabvga", [...headless, stream, `--keys=${grabvgaKeys}`, "2"]);
compare("grabtext-stream", "grabtext", [...headless, stream, `--keys=${grabtextKeys}`, "2"]);
// A longer run: how much faster than real time each build runs (2 000 captures, 40 s).
compare("grabvga-long", "grabvga", [...headless, "--keys=~2000 dump:long.bin text:long.txt Esc"]);
// What a run without a port says and gives.
compare("grabvga-absent", "grabvga", [...headless, "--lpt1=absent"], 0);

rmSync(work, { recursive: true, force: true });
if (failures) {
  console.log(`${failures} comparison(s) failed`);
  process.exit(1);
}
