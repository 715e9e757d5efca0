// Headless Chromium driven over the DevTools protocol on a pipe (--remote-debugging-pipe):
// no WebSocket client and no npm package needed. Uses Debian's /usr/bin/chromium.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

export async function launchChromium(extraFlags = []) {
  const profile = mkdtempSync(path.join(tmpdir(), "grab-chromium-"));
  const flags = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${profile}`, "--remote-debugging-pipe", "--window-size=1100,900",
    "--disable-dev-shm-usage",  // containers often give /dev/shm little room
    ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
    ...extraFlags, "about:blank",
  ];
  const child = spawn(CHROMIUM, flags, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr = (stderr + chunk).slice(-4000); });
  const pending = new Map();
  const listeners = [];
  let nextId = 1, buffer = "";
  child.stdio[4].on("data", (chunk) => {
    buffer += chunk;
    for (let end = buffer.indexOf("\0"); end >= 0; end = buffer.indexOf("\0")) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      if (message.id && pending.has(message.id)) {
        const { resolve, reject, method } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    }
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  exited.then(() => {
    for (const { reject } of pending.values()) reject(new Error(`chromium ended: ${stderr}`));
  });

  function send(method, params = {}, sessionId = undefined) {
    const id = nextId++;
    child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + "\0");
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject, method }));
  }

  // A new tab, as an object with send, evaluate, waitFor and event hooks.
  async function newPage() {
    const { targetId } = await send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
    const page = {
      sessionId,
      console: [],
      send: (method, params) => send(method, params, sessionId),
      async evaluate(expression) {
        const { result, exceptionDetails } = await page.send("Runtime.evaluate",
            { expression, awaitPromise: true, returnByValue: true });
        if (exceptionDetails) {
          throw new Error(`in the page: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
        }
        return result.value;
      },
      // Polls `expression` until it gives something truthy; throws after `seconds`.
      async waitFor(expression, seconds = 10, what = expression) {
        const deadline = Date.now() + seconds * 1000;
        for (;;) {
          const value = await page.evaluate(expression);
          if (value) return value;
          if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
      },
    };
    listeners.push((message) => {
      if (message.sessionId !== sessionId) return;
      if (message.method === "Runtime.consoleAPICalled") {
        page.console.push(message.params.args.map((a) => a.value ?? a.description).join(" "));
      } else if (message.method === "Runtime.exceptionThrown") {
        page.console.push(`exception: ${message.params.exceptionDetails.exception?.description}`);
      }
    });
    await page.send("Runtime.enable");
    await page.send("Page.enable");
    return page;
  }

  async function close() {
    try { await Promise.race([send("Browser.close"), exited]); } catch { /* gone already */ }
    if (child.exitCode === null) child.kill("SIGKILL");
    await exited;
    // Its helper processes may still be writing the profile for a moment.
    try { rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }); } catch { /* left in the temporary folder */ }
  }

  return { send, newPage, close, stderr: () => stderr };
}
