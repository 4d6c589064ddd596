// The web page's costs in each browser: the time from picking a 256 KiB image
// to the result being offered (median of repeated picks, measured in the page
// from the input's change event to the save link's showing, and around it as
// the driver sees it), and the peak memory of all the browser's processes
// while it converts and saves a 1 GiB image, beside the same for 1 KiB.
//
//   node bench/page_bench.mjs [BUILD_FOLDER]
//
// BUILD_FOLDER is the web build (build-web by default), whose browser tests'
// modules must be installed (ctest --preset web does it). Memory is the sum of
// the processes' proportional set sizes (shared pages counted once), sampled
// every 20 ms from /proc.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { browserNames, launchBrowser, newTab, savedImage } from "../tests/browser/browsers.mjs";

const build = path.resolve(process.argv[2] || "build-web");
const pageUrl = pathToFileURL(path.join(build, "romtweak.html")).href;
const scratch = fs.mkdtempSync(path.join(process.env.BENCH_DIR || os.tmpdir(), "romtweak-page-bench-"));
const picks = 15;
const MiB = 1024 * 1024;

function image(name, length) {
  const file = path.join(scratch, name);
  const descriptor = fs.openSync(file, "w");
  fs.writeSync(descriptor, Buffer.alloc(Math.min(length, 8192), 0xa5));
  fs.ftruncateSync(descriptor, length);
  fs.closeSync(descriptor);
  return file;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The process and all its descendants, from /proc.
function processTree(root) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (/^\d+$/.test(entry)) {
      try {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
        const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
        children.set(parent, [...(children.get(parent) || []), Number(entry)]);
      } catch {
        // Gone between the listing and the read.
      }
    }
  }
  const tree = [];
  const waiting = [root];
  while (waiting.length > 0) {
    const pid = waiting.pop();
    tree.push(pid);
    waiting.push(...(children.get(pid) || []));
  }
  return tree;
}

function proportionalBytes(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]) * 1024;
    } catch {
      // Gone, or not ours to read.
    }
  }
  return total;
}

async function timeToOffer(name, file) {
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const { browser } = await launchBrowser(name, { downloads });
  const page = await newTab(browser, name, "light");
  const inPage = [];
  const aroundIt = [];
  for (let pick = 0; pick < picks; ++pick) {
    await page.goto(pageUrl);
    await page.evaluate(() => {
      const result = document.getElementById("result");
      // A capturing listener runs before the page's own.
      document.addEventListener("change", () => {
        window.picked = performance.now();
      }, true);
      new MutationObserver(() => {
        if (!result.hidden) {
          window.offered = performance.now();
        }
      }).observe(result, { attributes: true });
    });
    const start = performance.now();
    await (await page.$("#image")).uploadFile(file);
    await page.waitForSelector("#result:not([hidden])");
    aroundIt.push(performance.now() - start);
    inPage.push(await page.evaluate(() => window.offered - window.picked));
  }
  await browser.close();
  return { inPage: median(inPage), aroundIt: median(aroundIt) };
}

async function peakWhileSaving(name, file) {
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const launched = await launchBrowser(name, { downloads });
  const { browser } = launched;
  const page = await newTab(browser, name, "light");
  await page.goto(pageUrl);
  const tree = () => processTree(browser.process().pid);
  let peak = proportionalBytes(tree());
  const sampler = setInterval(() => {
    peak = Math.max(peak, proportionalBytes(tree()));
  }, 20);
  try {
    await (await page.$("#image")).uploadFile(file);
    await page.waitForSelector("#result:not([hidden])");
    await savedImage(launched, () => page.click("#save"));
  } finally {
    clearInterval(sampler);
    await browser.close();
    fs.rmSync(downloads, { recursive: true, force: true });
  }
  return peak;
}

try {
  const quarter = image("quarter.rom", 256 * 1024);
  const small = image("small.rom", 1024);
  const large = image("large.rom", 1024 * MiB);
  for (const name of browserNames) {
    const { inPage, aroundIt } = await timeToOffer(name, quarter);
    console.log(`${name}: 256 KiB picked to offered: ${inPage.toFixed(1)} ms in the page, `
      + `${aroundIt.toFixed(1)} ms through the driver (medians of ${picks})`);
    const smallPeak = await peakWhileSaving(name, small);
    const largePeak = await peakWhileSaving(name, large);
    console.log(`${name}: peak memory converting and saving: 1 KiB ${(smallPeak / MiB).toFixed(0)} MiB, `
      + `1 GiB ${(largePeak / MiB).toFixed(0)} MiB`);
  }
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
