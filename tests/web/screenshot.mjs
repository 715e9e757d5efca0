// Takes the README's picture of the page (docs/web.png) in headless Chromium: grabvga on
// its test picture, with a short movie recorded so that the drive lists one.
//   node tests/web/screenshot.mjs WEB_BUILD OUT.png
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./chromium.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const [webBuild, out] = process.argv.slice(2);
const server = spawn(path.join(here, "..", "..", "tools", "serve-web"),
                     [path.join(webBuild, "site"), "--port=0"], { stdio: ["ignore", "pipe", "inherit"] });
const address = await new Promise((resolve) => server.stdout.once("data", (l) => resolve(String(l).trim())));
const browser = await launchChromium(["--window-size=1000,860", "--force-device-scale-factor=1"]);
try {
  const page = await browser.newPage();
  await page.send("Page.navigate", { url: address });
  await page.waitFor("window.grabStats && window.grabStats.firstPicture !== null", 15);
  const press = async (key) => {
    for (const type of ["keyDown", "keyUp"]) {
      await page.send("Input.dispatchKeyEvent", { type, key, code: `Key${key.toUpperCase()}` });
    }
  };
  await press("m");
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await press("x");
  await new Promise((resolve) => setTimeout(resolve, 1500));
  // The whole page, down to the drive's list.
  const { cssContentSize: size } = await page.send("Page.getLayoutMetrics");
  const shot = await page.send("Page.captureScreenshot", {
    format: "png", captureBeyondViewport: true,
    clip: { x: 0, y: 0, width: size.width, height: size.height, scale: 1 },
  });
  writeFileSync(out, Buffer.from(shot.data, "base64"));
} finally {
  await browser.close();
  server.kill();
}
