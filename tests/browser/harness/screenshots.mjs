// The pictures of the page kept for a person to look at, each checked so
// that a broken one fails.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { PNG } from "pngjs";
import { screenshotFolder } from "./builds.mjs";
import { browserName } from "./scratch.mjs";

// A page too wide for the screen makes a phone scroll sideways.
export async function checkFits(tab, { width, height }, name) {
  const scrolls = await tab.evaluate(
    () => document.documentElement.scrollWidth > window.innerWidth);
  assert.equal(scrolls, false, `scrolls sideways at ${width} pixels`);
  await screenshot(tab, `${width}x${height}-${name}`);
}

// A picture of the whole page as it is now, kept for a person to look at,
// and checked so that a broken one fails: as wide as the page's content (a
// scrollbar left out), as tall as the page, and with no band of 40 rows or
// more all of one colour but the page's own background.
export async function screenshot(tab, name) {
  const page = await tab.evaluate(() => ({
    width: document.documentElement.clientWidth,
    height: document.documentElement.scrollHeight,
    background: getComputedStyle(document.body).backgroundColor.match(/\d+/g).slice(0, 3).map(Number),
  }));
  fs.mkdirSync(screenshotFolder, { recursive: true });
  const file = path.join(screenshotFolder, `${browserName}-${name}.png`);
  await tab.screenshot(file);
  const picture = PNG.sync.read(fs.readFileSync(file));
  assert.deepEqual([picture.width, picture.height], [page.width, page.height], `the size of ${file}`);
  const background = Buffer.from([...page.background, 255]).readUInt32BE(0);
  let band = 0;
  for (let row = 0; row < picture.height; ++row) {
    const pixels = picture.data.subarray(row * picture.width * 4, (row + 1) * picture.width * 4);
    const first = pixels.readUInt32BE(0);
    let even = first !== background;
    for (let offset = 4; even && offset < pixels.length; offset += 4) {
      even = pixels.readUInt32BE(offset) === first;
    }
    band = even && (band === 0 || picture.data.readUInt32BE((row - 1) * picture.width * 4) === first)
      ? band + 1 : Number(even);
    assert.ok(band < 40, `${file} is all #${first.toString(16).padStart(8, "0")} from row ${row - band + 1} to ${row}`);
  }
}
