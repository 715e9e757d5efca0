// The page around grabvga and grabtext: starts the chosen program on the page's canvas
// (the machine's front end draws and takes keys through Module.grabCanvas and
// Module.grabKeys), feeds its digitiser from the camera or a picked file
// (Module.grabMedia), and keeps its drive (the programs' current directory) in IndexedDB.
//
// URL parameters, for links and tests: program=grabvga|grabtext, input=pattern|camera,
// keys=KEY SCRIPT (refused when it saves), unpaced=1, stats=1, scale=fit|integer|N (N from
// 1 to 16). Any other program or scale gets the default, with a line on the page saying so.
"use strict";

const params = new URLSearchParams(location.search);
const $ = (id) => document.getElementById(id);
const canvas = $("screen");
const DRIVE = "/drive";

// What the tests read back.
const grabStats = (window.grabStats = { firstPicture: null, presents: 0, exits: [], log: [] });
window.grabModule = () => module;

// ---- Keys: KeyboardEvent to the PC's keys, as the window front end types them ----
// The PC's keys and their names are the key sheet's (PC_KEYS, from grab-keys.js, made at
// build time); here only the browser's key names are mapped onto those.
// Queued as kind * 2^21 + code: 0 a character code, 1 an extended key's scan code,
// 2 Ctrl+Break, 3 a typed Unicode character.
const KIND = 1 << 21;
const keyQueue = [];
const charKey = (code) => code;
const extKey = (scan) => KIND + scan;
const sheetKey = (name) => PC_KEYS[name][0] * KIND + PC_KEYS[name][1];
const BREAK_KEY = sheetKey("Ctrl+Break");
const textKey = (codePoint) => 3 * KIND + codePoint;

// The browser's names for keys the sheet names otherwise; the rest (Enter, Tab, Home, F1,
// ...) are the same. The navigation block's keys come from the keypad too, with Num Lock off.
const SHEET_NAMES = {
  Escape: "Esc", ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
  PageUp: "PgUp", PageDown: "PgDn", Insert: "Ins", Delete: "Del",
};

// The queued key for `event`, "fullscreen", or null for a key the PC does not get.
function translateKey(event) {
  const ctrl = event.ctrlKey, alt = event.altKey && !event.getModifierState("AltGraph");
  if (event.key === "Enter" && alt) return "fullscreen";
  if (["Pause", "Cancel", "ScrollLock"].includes(event.key)) return ctrl ? BREAK_KEY : null;
  if ([...event.key].length > 1) {
    const name = SHEET_NAMES[event.key] || event.key;
    const named = event.key === "Tab" && event.shiftKey ? "Shift+Tab"
        : ctrl && PC_KEYS[`Ctrl+${name}`] ? `Ctrl+${name}` : name;
    if (PC_KEYS[named]) return sheetKey(named);
  }
  const letter = /^Key([A-Z])$/.exec(event.code);
  if (alt || ctrl) return letter ? sheetKey(`${alt ? "Alt" : "Ctrl"}+${letter[1]}`) : null;
  if ([...event.key].length === 1) return textKey(event.key.codePointAt(0));
  return null;
}

canvas.addEventListener("keydown", (event) => {
  const key = translateKey(event);
  if (key === null) return;
  event.preventDefault();
  if (key === "fullscreen") toggleFullScreen();
  else keyQueue.push(key);
});
canvas.addEventListener("pointerdown", () => canvas.focus());
for (const button of document.querySelectorAll("[data-key]")) {
  button.addEventListener("click", () => {
    const [kind, code] = button.dataset.key.split(":");
    keyQueue.push(kind === "break" ? BREAK_KEY : kind === "ext" ? extKey(Number(code)) : charKey(Number(code)));
    canvas.focus();
  });
}

// ---- The link's program and scale, checked: anything else gets the default and a line ----
const PROGRAMS = ["grabvga", "grabtext"];
const MAX_SCALE = 16;
let linkScale = null;  // "fit", "integer" or a whole 1 to MAX_SCALE from the link; null: the menu's

function linkProgram() {
  const asked = params.get("program");
  if (asked === null || PROGRAMS.includes(asked)) return asked ?? PROGRAMS[0];
  say(`program=${asked} is not one of ${PROGRAMS.join(" or ")}: running grabvga`);
  return "grabvga";
}

function linkScaleOf(asked) {
  if (asked === null) return null;
  if (asked === "fit" || asked === "integer") return asked;
  if (/^[1-9][0-9]?$/.test(asked) && Number(asked) <= MAX_SCALE) return Number(asked);
  say(`scale=${asked} is not fit, integer or a whole number from 1 to ${MAX_SCALE}: ` +
      `showing the screen at ${$("scale").selectedOptions[0].textContent}`);
  return null;
}

// ---- The screen's size: 4:3 in the space there is, or whole multiples of its pixels ----
function layOut() {
  const box = $("screen-box");
  const full = document.fullscreenElement === box;
  const room = full ? box.clientWidth : Math.min(box.clientWidth, 960);
  const roomHeight = full ? box.clientHeight : Math.max(240, window.innerHeight - 230);
  const scale = linkScale ?? $("scale").value;
  let width, height;
  if (scale === "fit") {
    width = Math.min(room, roomHeight * 4 / 3);
    height = width * 3 / 4;
  } else {
    const n = Number(scale) ||
        Math.max(1, Math.floor(Math.min(room / canvas.width, roomHeight / canvas.height)));
    width = canvas.width * n;
    height = canvas.height * n;
  }
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
}
$("scale").addEventListener("change", () => {
  linkScale = null;  // the visitor's choice from now on
  layOut();
});
window.addEventListener("resize", layOut);
document.addEventListener("fullscreenchange", () => {
  layOut();
  // In full screen the page may keep Escape and the browser's own shortcuts for the PC.
  if (document.fullscreenElement && navigator.keyboard?.lock) navigator.keyboard.lock().catch(() => {});
  canvas.focus();
});
function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else $("screen-box").requestFullscreen().catch(() => {});
}
$("fullscreen").addEventListener("click", toggleFullScreen);
$("save-picture").addEventListener("click", () => {
  canvas.toBlob((blob) => download(blob, `${currentProgram}.png`), "image/png");
});

// The page's frames, so that a machine that keeps the thread knows when to hand it back.
let module = null;
function onFrame(time) {
  if (module) module.grabLastFrame = performance.now();
  requestAnimationFrame(onFrame);
}
requestAnimationFrame(onFrame);

// ---- The digitiser's input ----
const media = {};  // device name -> element, as Module.grabMedia
let device = "pattern";
let cameraStream = null;

async function chooseInput(choice, file) {
  if (choice === "pattern") {
    device = "pattern";
  } else if (choice === "camera") {
    try {
      if (!cameraStream) cameraStream = await navigator.mediaDevices.getUserMedia({ video: true });
    } catch (error) {
      say(`No camera: ${error.message}`);
      $("input").value = "pattern";
      return chooseInput("pattern");
    }
    const video = media["camera:browser"] || document.createElement("video");
    video.muted = true;
    video.playsInline = true;
    video.srcObject = cameraStream;
    await video.play().catch(() => {});
    media["camera:browser"] = video;
    device = "camera:browser";
  } else if (file) {
    const url = URL.createObjectURL(file);
    const kind = file.type.startsWith("image/") ? "image" : "video";
    const element = document.createElement(kind === "image" ? "img" : "video");
    if (kind === "video") {
      Object.assign(element, { muted: true, loop: true, playsInline: true, autoplay: true });
    }
    element.src = url;
    await (kind === "image" ? element.decode() : element.play()).catch(() => {});
    device = `${kind}:${file.name}`;
    media[device] = element;
  }
  restart();
}
$("input").addEventListener("change", () => {
  if ($("input").value === "file") $("media-file").click();
  else chooseInput($("input").value);
});
$("media-file").addEventListener("change", () => {
  const file = $("media-file").files[0];
  if (file) chooseInput("file", file);
});

// ---- The drive ----
let driveListing = "";
let syncing = false, syncAgain = false;

// Writes the drive to IndexedDB (one write at a time; a change meanwhile writes again).
function saveDrive() {
  if (!module) return;
  if (syncing) { syncAgain = true; return; }
  syncing = true;
  const fs = module.FS;
  fs.syncfs(false, () => {
    syncing = false;
    if (syncAgain) { syncAgain = false; saveDrive(); }
  });
}

function download(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// "874,956 bytes", "874 956 bytes", "874.956 bytes": in the visitor's own way of writing numbers.
function byteCount(n) {
  return `${n.toLocaleString()} ${n === 1 ? "byte" : "bytes"}`;
}

// Lists the drive's files when they change, and keeps it saved.
function listDrive() {
  if (!module) return;
  const fs = module.FS;
  const entries = fs.readdir(DRIVE).filter((name) => name !== "." && name !== "..")
      .map((name) => ({ name, stat: fs.stat(`${DRIVE}/${name}`) }))
      .filter((entry) => fs.isFile(entry.stat.mode))
      .sort((a, b) => a.name.localeCompare(b.name));
  const listing = entries.map((e) => `${e.name}:${e.stat.size}:${e.stat.mtime.getTime()}`).join("|");
  if (listing === driveListing) return;
  driveListing = listing;
  saveDrive();
  const list = $("files");
  list.replaceChildren();
  for (const { name, stat } of entries) {
    const item = document.createElement("li");
    item.dataset.name = name;
    const frames = stat.size >= 6 ? Math.floor((stat.size - 6) / 11666) : 0;
    item.append(`${name} — ${byteCount(stat.size)}` +
                (/\.MOV$/i.test(name) ? `, ${frames} frame${frames === 1 ? "" : "s"}` : ""));
    const link = document.createElement("a");
    link.textContent = "download";
    link.href = "#";
    link.download = name;
    link.addEventListener("click", (event) => {
      event.preventDefault();
      download(new Blob([module.FS.readFile(`${DRIVE}/${name}`)]), name);
    });
    const remove = document.createElement("button");
    remove.type = "button";
    remove.textContent = "delete";
    remove.addEventListener("click", () => {
      module.FS.unlink(`${DRIVE}/${name}`);
      listDrive();
    });
    item.append(link, remove);
    list.append(item);
  }
  if (!entries.length) list.append(Object.assign(document.createElement("li"), { textContent: "none yet" }));
}
setInterval(listDrive, 500);

for (let n = 0; n <= 9; ++n) $("upload-as").append(new Option(`QUIB${n}.MOV`, `QUIB${n}.MOV`));
$("upload").addEventListener("change", async () => {
  let next = Number($("upload-as").value[4]);
  for (const file of $("upload").files) {
    const named = /^QUIB\d\.MOV$/i.test(file.name) ? file.name.toUpperCase() : `QUIB${next++ % 10}.MOV`;
    module.FS.writeFile(`${DRIVE}/${named}`, new Uint8Array(await file.arrayBuffer()));
  }
  $("upload").value = "";
  listDrive();
  canvas.focus();
});

// ---- Buttons for the programs' own keys, for a screen without a keyboard ----
// Those of grabvga's commands show while grabvga runs; Esc ends either program.
function showProgramKeys(program) {
  for (const element of document.querySelectorAll("#program-keys [data-program]")) {
    element.hidden = element.dataset.program !== program;
  }
}

// ---- Running a program ----
let currentProgram = null;
let running = false;
let pendingStart = false;

function say(text) {
  grabStats.log.push(text);
  $("log").textContent = grabStats.log.slice(-8).join("\n");
}

function programArguments() {
  const args = [`--lpt1=${device}`];
  if (params.get("unpaced") === "1") args.push("--unpaced");
  if (params.get("stats") === "1") args.push("--stats");
  if (params.has("keys")) {
    // A link must not overwrite the visitor's stored files: a script that saves is refused whole.
    const script = params.get("keys");
    if (/(^|\s)(shot|dump|text):/i.test(script)) {
      say("keys= is not run: a key script from the page's address may not save files (shot:, dump:, text:)");
    } else {
      args.push(`--keys=${script}`);
    }
  }
  return args;
}

// Ends the running program (Ctrl+Break) and starts the chosen one once it has ended.
function restart() {
  if (running) {
    pendingStart = true;
    keyQueue.push(BREAK_KEY);
  } else {
    start();
  }
}

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`cannot load ${src}`));
    document.head.append(script);
  });
}

async function start() {
  const program = $("program").value;
  const factoryName = program === "grabtext" ? "createGrabtext" : "createGrabvga";
  if (!window[factoryName]) await loadScript(`${program}.js`);
  currentProgram = program;
  $("key-line").textContent = KEY_HELP[program];
  showProgramKeys(program);
  $("restart").hidden = true;
  keyQueue.length = 0;
  const args = programArguments();
  running = true;
  $("state").textContent = `${program} ${args.join(" ")}`;
  const instance = await window[factoryName]({
    noInitialRun: true,
    grabCanvas: canvas,
    grabKeys: keyQueue,
    grabMedia: media,
    grabPresented: () => {
      grabStats.presents++;
      if (grabStats.firstPicture === null) grabStats.firstPicture = performance.now();
      layOut();
    },
    print: say,
    printErr: say,
    onExit: (code) => finished(instance, program, code),
  });
  module = instance;
  const fs = instance.FS;
  fs.mkdir(DRIVE);
  fs.mount(fs.filesystems.IDBFS, {}, DRIVE);
  await new Promise((resolve) => fs.syncfs(true, resolve));
  fs.chdir(DRIVE);
  driveListing = "";
  listDrive();
  canvas.focus();
  try {
    instance.callMain(args);
  } catch (error) {
    if (!(error && error.name === "ExitStatus")) throw error;
  }
}

function finished(instance, program, code) {
  running = false;
  grabStats.exits.push(code);
  listDrive();
  saveDrive();
  $("state").textContent = `${program} ended with exit code ${code}`;
  $("restart").hidden = false;
  if (pendingStart) {
    pendingStart = false;
    setTimeout(start, 0);
  }
}

$("restart").addEventListener("click", () => start());
$("program").addEventListener("change", () => restart());

$("program").value = linkProgram();
linkScale = linkScaleOf(params.get("scale"));
if (linkScale === "fit" || linkScale === "integer") $("scale").value = linkScale;
layOut();
if (params.get("input") === "camera") {
  $("input").value = "camera";
  chooseInput("camera");
} else {
  start();
}
