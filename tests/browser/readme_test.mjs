// The READMEs as a phone shows them on the code host: each rendered by
// cmark-gfm, as the code host renders Markdown, into a page laid out like
// the code host's at 360 px wide (16 px on each side of the column; code
// blocks with 16 px of padding, in a monospace font at 85 % of 16 px), in
// Chromium. A code block wider than the column scrolls sideways there, and
// a command read in pieces is easily copied wrong; and a README longer than
// ten screens is not read to its end.
//
//   node readme_test.mjs
//
// CMARK_GFM names the renderer (cmark-gfm on PATH unless told).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";
import { launchBrowser } from "./browsers.mjs";

const source = new URL("../..", import.meta.url).pathname;
const phoneWidth = 360;
// Ten screens of a phone 740 px high.
const tallest = 10 * 740;
// The code host's styles for a README, as far as they set a code block's width.
const style = `
  body { margin: 0; font: 16px/1.5 -apple-system, "Segoe UI", "Noto Sans", Helvetica, Arial,
    sans-serif; }
  article { padding: 16px; }
  pre { padding: 16px; overflow: auto; font-size: 85%; line-height: 1.45;
    font-family: ui-monospace, SFMono-Regular, "SF Mono", Menlo, Consolas, "Liberation Mono",
    monospace; }
  pre code { font: inherit; }
  img { max-width: 100%; }
`;

let browser;
let tab;
let folder;

// Once: the after hook may follow a before hook that released already.
async function release() {
  const open = browser;
  browser = undefined;
  try {
    await open?.close();
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// Released at once where the before hook fails: Node 18's runner (Debian
// 12's) then runs no after hook.
before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), "romtweak-readme-"));
  try {
    browser = await launchBrowser("chromium", { downloads: folder });
    tab = await browser.newTab({ width: phoneWidth, height: 640 });
  } catch (error) {
    await release();
    throw error;
  }
});

after(release);

// The README rendered into the tab as the code host shows it, its picture
// loaded.
async function render(readme) {
  const body = execFileSync(process.env.CMARK_GFM ?? "cmark-gfm",
    ["--extension", "table", path.join(source, readme)], { encoding: "utf8" });
  const page = path.join(folder, `${readme}.html`);
  fs.writeFileSync(page, `<!doctype html><html><head><meta charset="utf-8">
    <meta name="viewport" content="width=device-width"><base href="${pathToFileURL(source).href}/">
    <style>${style}</style></head><body><article>${body}</article></body></html>`);
  await tab.goto(pathToFileURL(page).href);
  await tab.waitFor(() => [...document.images].every((picture) => picture.complete));
  assert.deepEqual(await tab.evaluate(() => [...document.images]
    .filter((picture) => picture.naturalWidth === 0).map((picture) => picture.src)), [],
  "pictures that did not load");
}

describe(`the READMEs on a phone ${phoneWidth} px wide`, () => {
  for (const readme of ["README.md", "README.ja.md"]) {
    it(`${readme}: every code block fits the column`, async () => {
      await render(readme);
      const { advance, blocks } = await tab.evaluate(() => {
        const widthOf = (node) => {
          const range = document.createRange();
          range.selectNodeContents(node);
          return range.getBoundingClientRect().width;
        };
        const pres = [...document.querySelectorAll("pre")];
        const probe = document.createElement("code");
        probe.textContent = "0".repeat(100);
        pres[0].append(probe);
        const fontSize = parseFloat(getComputedStyle(probe).fontSize);
        const advance = widthOf(probe) / 100 / fontSize;
        probe.remove();
        return {
          advance,
          blocks: pres.map((pre) => {
            const padding = parseFloat(getComputedStyle(pre).paddingLeft)
              + parseFloat(getComputedStyle(pre).paddingRight);
            return {
              firstLine: pre.textContent.split("\n")[0],
              width: Math.ceil(widthOf(pre.querySelector("code")) + padding),
              column: pre.getBoundingClientRect().width,
            };
          }),
        };
      });
      // Phones' monospace fonts (SF Mono, Roboto Mono, Droid Sans Mono) all
      // advance 0.6 em a character: a narrower font here would pass a block
      // that a phone shows too wide.
      assert.ok(advance >= 0.595 && advance <= 0.61,
        `the code font here advances ${advance.toFixed(3)} em, not a phone's 0.6 em`);
      assert.ok(blocks.length > 0, `${readme} has no code block`);
      assert.deepEqual(
        blocks.filter((block) => block.width > block.column)
          .map((block) => `${block.width} px in ${block.column} px: ${block.firstLine}`),
        []);
    });

    // What a person reads through on a phone before giving up: what only
    // some need belongs in the guides it links to.
    it(`${readme}: is at most ten screens long`, async () => {
      await render(readme);
      const { pangram, height } = await tab.evaluate(() => {
        const probe = document.createElement("span");
        probe.textContent = "The quick brown fox jumps over the lazy dog";
        probe.style.whiteSpace = "nowrap";
        document.querySelector("p").append(probe);
        const width = probe.getBoundingClientRect().width / parseFloat(getComputedStyle(probe).fontSize);
        probe.remove();
        return { pangram: width, height: document.documentElement.scrollHeight };
      });
      // The text's font must be as wide as a phone's: Arial's pangram is
      // 19.8 em, as is Liberation Sans's, which stands in for it here; the
      // phones' own fonts (SF Pro, Roboto) are within a few per cent.
      assert.ok(pangram >= 19.4 && pangram <= 20.2,
        `the text font here sets the pangram in ${pangram.toFixed(2)} em, not Arial's 19.8`);
      assert.ok(height <= tallest, `${readme} is ${height} px high, over ${tallest} px`);
    });
  }
});
