// The page in headless Chromium, served as a visitor gets it (tools/serve-web):
//  - after the same key script, the canvas shows what the native shot: shows, pixel for
//    pixel, both in the canvas and on the screen at twice the size;
//  - M and x record a movie that the page lists and downloads as a valid QUIB0.MOV, which
//    is still there after a reload, and a movie file uploaded joins the drive;
//  - a fake camera (a .y4m file, dark then bright) makes the live picture follow it;
//  - a picked picture file feeds the digitiser;
//  - a key script from the address that saves files is refused;
//  - a link's program= and scale= are checked, anything else falling back with a line;
//  - the buttons type the programs' keys, and the drive's sizes are in the visitor's locale.
// Prints the speeds it sees (captures a second, time to the first picture, .wasm size).
//   node tests/web/page_test.mjs NATIVE_BUILD WEB_BUILD
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./chromium.mjs";
import { decodePng } from "./png.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const [nativeBuild, webBuild] = process.argv.slice(2).map((dir) => path.resolve(dir));
if (!webBuild) {
  console.error("usage: page_test.mjs NATIVE_BUILD WEB_BUILD");
  process.exit(2);
}
const work = mkdtempSync(path.join(tmpdir(), "grab-web-page-"));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const results = [];
const figures = [];

function check(ok, what) {
  results.push({ ok, what });
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
}

// ---- The server ----
async function serve() {
  const server = spawn(path.join(here, "..", "..", "tools", "serve-web"),
                       [path.join(webBuild, "site"), "--port=0"], { stdio: ["ignore", "pipe", "inherit"] });
  const address = await new Promise((resolve, reject) => {
    server.stdout.once("data", (line) => resolve(String(line).trim()));
    server.once("exit", () => reject(new Error("serve-web ended")));
  });
  return { server, address };
}

// ---- A fake camera: 1 s dark grey, 1 s light grey, looped by Chromium ----
function writeY4m(file) {
  const width = 160, height = 120, fps = 25;
  const parts = [Buffer.from(`YUV4MPEG2 W${width} H${height} F${fps}:1 Ip A1:1 C420jpeg\n`)];
  for (let frame = 0; frame < 2 * fps; ++frame) {
    parts.push(Buffer.from("FRAME\n"));
    parts.push(Buffer.alloc(width * height, frame < fps ? 40 : 215));
    parts.push(Buffer.alloc(width * height / 2, 128));
  }
  writeFileSync(file, Buffer.concat(parts));
}

// ---- Keys and the page's state ----
async function press(page, key, code, keyCode) {
  for (const type of ["keyDown", "keyUp"]) {
    await page.send("Input.dispatchKeyEvent", { type, key, code, windowsVirtualKeyCode: keyCode });
  }
}
const pressLetter = (page, letter) =>
  press(page, letter, `Key${letter.toUpperCase()}`, letter.toUpperCase().charCodeAt(0));

async function open(browser, address, query) {
  const page = await browser.newPage();
  await page.send("Page.navigate", { url: `${address}?${query}` });
  await page.waitFor("window.grabStats && window.grabStats.firstPicture !== null", 15, "the first picture");
  return page;
}

// The canvas's own pixels as RGB, base64.
const canvasPixels = `(() => {
  const c = document.getElementById("screen");
  const rgba = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  const rgb = new Uint8Array(c.width * c.height * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4) { rgb[j++] = rgba[i]; rgb[j++] = rgba[i + 1]; rgb[j++] = rgba[i + 2]; }
  let s = ""; for (let i = 0; i < rgb.length; i += 8192) s += String.fromCharCode(...rgb.subarray(i, i + 8192));
  return { width: c.width, height: c.height, rgb: btoa(s) };
})()`;

// Ends the program with Escape and reads its --stats line: captures per second of machine time.
async function capturesPerSecond(page) {
  await press(page, "Escape", "Escape", 27);
  await page.waitFor("window.grabStats.exits.length > 0", 10, "the program's end");
  const line = (await page.evaluate("window.grabStats.log.join('\\n')")).match(/captures (\d+), failed \d+.*machine time ([\d.]+) s/);
  return line ? Number(line[1]) / Number(line[2]) : NaN;
}

// The picture's mean grey level (0..255): grabvga's picture is the top left 140x125.
const pictureMean = `(() => {
  const c = document.getElementById("screen");
  const d = c.getContext("2d").getImageData(0, 0, 140, 125).data;
  let sum = 0; for (let i = 0; i < d.length; i += 4) sum += d[i + 1];
  return sum / (d.length / 4);
})()`;

async function pictureTest(browser, address) {
  const script = "~150 S ~20";
  const nativeShot = path.join(work, "native.png");
  execFileSync(path.join(nativeBuild, "grabvga"),
               ["--display=none", "--unpaced", `--keys=${script} shot:${nativeShot} Esc`]);
  const expected = decodePng(readFileSync(nativeShot));
  const page = await open(browser, address, `unpaced=1&scale=2&keys=${encodeURIComponent(script)}`);
  // The frozen picture stays once the script has run.
  let shown = null;
  for (let tries = 0; tries < 40; ++tries) {
    await sleep(100);
    const now = await page.evaluate(canvasPixels);
    if (shown && now.rgb === shown.rgb && (await page.evaluate("window.grabStats.presents")) > 2) break;
    shown = now;
  }
  const rgb = Buffer.from(shown.rgb, "base64");
  check(shown.width === expected.width && shown.height === expected.height && rgb.equals(expected.rgb),
        `canvas after "${script}" is the native shot: (${shown.width}x${shown.height})`);
  // As drawn on the page at scale 2: every native pixel a 2x2 block.
  const box = await page.evaluate(`(() => { const r = document.getElementById("screen").getBoundingClientRect(); return {x: r.x, y: r.y, width: r.width, height: r.height}; })()`);
  const capture = await page.send("Page.captureScreenshot", { format: "png", clip: { ...box, scale: 1 } });
  const seen = decodePng(Buffer.from(capture.data, "base64"));
  let same = seen.width === 2 * expected.width && seen.height === 2 * expected.height;
  for (let y = 0; same && y < seen.height; ++y) {
    for (let x = 0; same && x < seen.width; ++x) {
      const s = (y * seen.width + x) * 3, e = ((y >> 1) * expected.width + (x >> 1)) * 3;
      same = seen.rgb[s] === expected.rgb[e] && seen.rgb[s + 1] === expected.rgb[e + 1] &&
             seen.rgb[s + 2] === expected.rgb[e + 2];
    }
  }
  check(same, `the page shows it at scale 2, pixel for pixel (${seen.width}x${seen.height})`);
}

// The page's keys: the browser's key events typed as the PC reads them (the codes of the
// machine's contract), and the line under the screen naming the keys as --help does.
async function keysTest(browser, address) {
  const page = await open(browser, address, "unpaced=1");
  const char = (code) => code, ext = (scan) => (1 << 21) + scan, text = (c) => 3 * (1 << 21) + c;
  const cases = [
    [{ key: "Home", ctrl: true }, ext(119)], [{ key: "ArrowLeft", ctrl: true }, ext(115)],
    [{ key: "ArrowRight", ctrl: true }, ext(116)], [{ key: "End", ctrl: true }, ext(117)],
    [{ key: "PageUp", ctrl: true }, ext(132)], [{ key: "ArrowUp", ctrl: true }, ext(72)],
    [{ key: "PageDown" }, ext(81)], [{ key: "Delete" }, ext(83)], [{ key: "Tab", shift: true }, ext(15)],
    [{ key: "Tab" }, char(9)], [{ key: "F10" }, ext(68)], [{ key: "F11", ctrl: true }, ext(133)],
    [{ key: "Escape", alt: true }, char(27)], [{ key: "Enter" }, char(13)],
    [{ key: "a", code: "KeyA", ctrl: true }, char(1)], [{ key: "x", code: "KeyX", alt: true }, ext(45)],
    [{ key: "Pause", ctrl: true }, 2 * (1 << 21)], [{ key: "Pause" }, null],
    [{ key: "\u00e9", code: "Digit2" }, text(0xe9)], [{ key: "1", code: "Digit1", ctrl: true }, null],
    [{ key: "Enter", alt: true }, "fullscreen"], [{ key: "Shift", shift: true }, null],
  ];
  const typed = await page.evaluate(`${JSON.stringify(cases.map(([e]) => e))}.map((e) => translateKey({
      key: e.key, code: e.code || e.key, ctrlKey: !!e.ctrl, altKey: !!e.alt, shiftKey: !!e.shift,
      getModifierState: () => false }))`);
  const wrong = cases.flatMap(([event, expected], i) =>
      typed[i] === expected ? [] : [`${JSON.stringify(event)}: ${typed[i]}, not ${expected}`]);
  check(wrong.length === 0, `the page types each key as the PC reads it${wrong.length ? ": " + wrong.join("; ") : ""}`);
  for (const program of ["grabvga", "grabtext"]) {
    const help = execFileSync(path.join(nativeBuild, program), ["--help"]).toString();
    const native = help.match(/\nKeys: (.*)\n/)[1];
    const shown = await page.evaluate(program === "grabvga" ? `document.getElementById("key-line").textContent`
                                                            : `KEY_HELP.grabtext`);
    check(shown === native, `the page names ${program}'s keys as its --help does ("${shown}")`);
  }
}

async function movieTest(browser, address) {
  const page = await open(browser, address, "stats=1");
  figures.push(`page load to first picture: ${(await page.evaluate("window.grabStats.firstPicture")).toFixed(0)} ms`);
  await sleep(500);
  await pressLetter(page, "m");
  await sleep(2100);
  await pressLetter(page, "x");
  // The recorder writes the header once the recording has ended.
  await page.waitFor(`(() => { try { const h = window.grabModule().FS.readFile("/drive/QUIB0.MOV").subarray(0, 2); return h[0] || h[1]; } catch { return false; } })()`, 5, "the recording's end");
  await page.waitFor(`document.querySelector('#files li[data-name="QUIB0.MOV"]')`, 5, "QUIB0.MOV in the list");
  const downloads = mkdtempSync(path.join(work, "downloads-"));
  await page.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.evaluate(`document.querySelector('#files li[data-name="QUIB0.MOV"] a').click()`);
  const deadline = Date.now() + 5000;
  while (!readdirSync(downloads).includes("QUIB0.MOV") && Date.now() < deadline) await sleep(50);
  const file = path.join(downloads, "QUIB0.MOV");
  const movie = readdirSync(downloads).includes("QUIB0.MOV") ? readFileSync(file) : Buffer.alloc(0);
  const frames = movie.length >= 6 ? (movie.length - 6) / 11666 : 0;
  const header = movie.length >= 6 ? [movie.readUInt16LE(0), movie.readUInt16LE(2), movie.readUInt16LE(4)] : [];
  const differ = frames >= 2 && !movie.subarray(6, 6 + 11666).equals(movie.subarray(6 + 11666 * (frames - 1), 6 + 11666 * frames));
  check(Number.isInteger(frames) && frames >= 80 && frames <= 120 && header[0] === frames - 1 &&
        header[1] === 11666 && header[2] === 140 && differ,
        `M, ~2 s, x downloads a whole QUIB0.MOV: ${frames} frames, header ${header.join(" ")}, live frames`);
  await sleep(3000);  // a longer run, for a steadier figure
  figures.push(`grabvga, pattern, paced: ${(await capturesPerSecond(page)).toFixed(2)} captures a second`);

  // The drive outlives the page; an uploaded movie joins it under the name chosen.
  await page.send("Page.reload");
  await page.waitFor("window.grabStats && window.grabStats.firstPicture !== null", 15, "the reloaded page");
  await page.waitFor(`document.querySelector('#files li[data-name="QUIB0.MOV"]')`, 5, "QUIB0.MOV after a reload");
  const upload = path.join(work, "clip.mov");
  writeFileSync(upload, movie);
  await page.evaluate(`document.getElementById("upload-as").value = "QUIB5.MOV"`);
  const { root } = await page.send("DOM.getDocument");
  const { nodeId } = await page.send("DOM.querySelector", { nodeId: root.nodeId, selector: "#upload" });
  await page.send("DOM.setFileInputFiles", { nodeId, files: [upload] });
  const uploaded = await page.waitFor(`(() => { try { return window.grabModule().FS.stat("/drive/QUIB5.MOV").size; } catch { return 0; } })()`, 5, "QUIB5.MOV on the drive");
  check(uploaded === movie.length, `QUIB0.MOV is kept across a reload, and an upload becomes QUIB5.MOV (${uploaded} bytes)`);
  // 5 plays it: the screen then shows its last frame, as after playing QUIB0.MOV natively.
  await page.send("Page.close").catch(() => {});
}

// A link whose key script saves could overwrite the visitor's stored movies: the page runs
// the program without it and says why.
async function urlKeysTest(browser, address) {
  const page = await open(browser, address, `keys=${encodeURIComponent("~5 dump:URLSAVE.BIN text:URLSAVE.TXT")}`);
  await sleep(500);
  const log = await page.evaluate("window.grabStats.log.join('\\n')");
  const saved = await page.evaluate(`(() => { const names = window.grabModule().FS.readdir("/drive"); return names.filter((n) => n.startsWith("URLSAVE")).length; })()`);
  check(log.includes("keys= is not run") && saved === 0,
        `a URL key script that saves is refused with a line on the page (${saved} saved)`);
}

async function cameraTest(browser, address) {
  const page = await open(browser, address, "input=camera&stats=1");
  const means = [];
  for (let i = 0; i < 40; ++i) {
    means.push(await page.evaluate(pictureMean));
    await sleep(100);
  }
  if (process.env.GRAB_DEBUG) console.log(means.map((m) => m.toFixed(0)).join(" "));
  // Grey 40 and 215 of the file come out as grabvga's greys 1 and 11 of 0 to 12.
  const dark = means.filter((m) => m < 30).length, light = means.filter((m) => m > 60).length;
  let changes = 0;
  for (let i = 1; i < means.length; ++i) changes += (means[i] > 45) !== (means[i - 1] > 45) ? 1 : 0;
  check(dark >= 5 && light >= 5 && changes >= 2 && changes <= 8,
        `the fake camera's dark and light seconds show in the live picture (${dark} dark, ${light} light, ${changes} changes)`);
  await sleep(3000);
  figures.push(`grabvga, fake camera, paced: ${(await capturesPerSecond(page)).toFixed(2)} captures a second`);
}

async function pictureFileTest(browser, address) {
  const page = await open(browser, address, "");
  const picture = path.join(work, "picture.png");
  // A mid-grey picture through the browser's own decoder: the live picture turns mid-grey.
  const grey = { width: 64, height: 48 };
  const { encodeGreyPng } = await import("./png.mjs");
  writeFileSync(picture, encodeGreyPng(grey.width, grey.height, 128));
  await page.evaluate(`document.getElementById("input").value = "file"`);
  const { root } = await page.send("DOM.getDocument");
  const { nodeId } = await page.send("DOM.querySelector", { nodeId: root.nodeId, selector: "#media-file" });
  await page.send("DOM.setFileInputFiles", { nodeId, files: [picture] });
  await page.waitFor("window.grabStats.exits.length > 0 && window.grabStats.presents > 0", 10, "the restart");
  await sleep(1500);
  const mean = await page.evaluate(pictureMean);
  const nativeShot = path.join(work, "picture-native.png");
  execFileSync(path.join(nativeBuild, "grabvga"), ["--display=none", "--unpaced",
               `--lpt1=image:${picture}`, `--keys=~50 shot:${nativeShot} Esc`]);
  const native = decodePng(readFileSync(nativeShot));
  let sum = 0;
  for (let y = 0; y < 125; ++y) for (let x = 0; x < 140; ++x) sum += native.rgb[(y * native.width + x) * 3 + 1];
  const expected = sum / (140 * 125);
  if (process.env.GRAB_DEBUG) console.log(await page.evaluate("JSON.stringify(window.grabStats) + document.getElementById('state').textContent"));
  check(Math.abs(mean - expected) < 1, `a picked picture feeds the digitiser as image: does natively (mean green ${mean.toFixed(1)}, native ${expected.toFixed(1)})`);
}

// A link's program and scale: what the page takes, and what it refuses with a line.
async function linkTest(browser, address) {
  const canvasWidth = `parseFloat(document.getElementById("screen").style.width)`;
  const cases = [
    // query, the program that runs, a line about it (or none), the canvas's width in px
    // (null: the 4:3 fit, at most 960)
    { query: "program=grabtext", program: "grabtext", line: null, width: null },
    { query: "program=evil", program: "grabvga", line: /program=evil .*running grabvga/, width: null },
    { query: "program=../grabtext", program: "grabvga", line: /program=\.\.\/grabtext/, width: null },
    { query: "scale=3", program: "grabvga", line: null, width: 960 },
    { query: "scale=16", program: "grabvga", line: null, width: 5120 },
    { query: "scale=100000", program: "grabvga", line: /scale=100000 is not/, width: null },
    { query: "scale=0", program: "grabvga", line: /scale=0 is not/, width: null },
    { query: "scale=2.5", program: "grabvga", line: /scale=2\.5 is not/, width: null },
    { query: "scale=integer", program: "grabvga", line: null, width: 640 },
  ];
  for (const { query, program, line, width } of cases) {
    const page = await open(browser, address, `unpaced=1&${query}`);
    const state = await page.evaluate(`document.getElementById("state").textContent`);
    const log = await page.evaluate("window.grabStats.log.join('\\n')");
    const shown = await page.evaluate(canvasWidth);
    const lineOk = line ? line.test(log) : !/is not/.test(log);
    const widthOk = width === null ? shown > 0 && shown <= 960 : shown === width;
    check(state.startsWith(`${program} `) && lineOk && widthOk,
          `?${query} runs ${program}${line ? " and says so" : ""}, the screen ${shown}px wide` +
          (lineOk ? "" : ` (log: ${JSON.stringify(log)})`));
    await page.send("Page.close").catch(() => {});
  }
}

// The buttons for the programs' keys, and the drive's byte counts in the visitor's locale.
async function keyButtonsTest(browser, address) {
  const page = await browser.newPage();
  await page.send("Emulation.setLocaleOverride", { locale: "de-DE" });
  await page.send("Page.navigate", { url: `${address}?unpaced=1` });
  await page.waitFor("window.grabStats && window.grabStats.firstPicture !== null", 15, "the first picture");
  const click = (key) => page.evaluate(`document.querySelector('#program-keys [data-key="${key}"]').click()`);
  // F saves a movie of one frame: listed as the locale writes 11 672.
  await click("char:102");
  const listed = await page.waitFor(`[...document.querySelectorAll("#files li")].map((li) => li.textContent).find((t) => t.includes("11.672 bytes"))`,
                                    10, "a one-frame movie listed with 11.672 bytes");
  check(Boolean(listed), `the F button saves a snapshot, listed in de-DE as "${listed.split("download")[0]}"`);
  await click("char:27");
  const code = await page.waitFor("window.grabStats.exits.length > 0 && String(window.grabStats.exits[0])", 10, "the end");
  check(code === "0", `the Esc button ends grabvga (exit code ${code})`);
  await page.send("Page.close").catch(() => {});

  // grabtext has only Esc of them; the picture can still be saved.
  const text = await open(browser, address, "program=grabtext&unpaced=1");
  const visible = await text.evaluate(`[...document.querySelectorAll("#program-keys button")].filter((b) => b.offsetParent !== null).map((b) => b.textContent).join("|")`);
  const save = await text.evaluate(`Boolean(document.getElementById("save-picture"))`);
  check(visible === "Esc: end" && save, `grabtext's page shows only the Esc button of the keys (${visible}) and keeps Save picture`);
  await text.send("Page.close").catch(() => {});
}

const { server, address } = await serve();
const camera = path.join(work, "camera.y4m");
writeY4m(camera);
const browser = await launchChromium([
  "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream",
  `--use-file-for-fake-video-capture=${camera}`, "--autoplay-policy=no-user-gesture-required",
  "--force-color-profile=srgb", "--force-device-scale-factor=1",
]);
try {
  for (const test of [pictureTest, keysTest, movieTest, urlKeysTest, cameraTest, pictureFileTest,
                      linkTest, keyButtonsTest]) {
    try {
      await test(browser, address);
    } catch (error) {
      check(false, `${test.name}: ${error.message}`);
    }
  }
} finally {
  await browser.close();
  server.kill();
  rmSync(work, { recursive: true, force: true });
}
const wasm = statSync(path.join(webBuild, "site", "grabvga.wasm")).size;
figures.push(`grabvga.wasm: ${(wasm / 1024).toFixed(0)} KB, grabtext.wasm: ${(statSync(path.join(webBuild, "site", "grabtext.wasm")).size / 1024).toFixed(0)} KB`);
for (const figure of figures) console.log(`     ${figure}`);
const failed = results.filter((r) => !r.ok).length;
if (failed) {
  console.log(`${failed} page check(s) failed`);
  process.exit(1);
}
