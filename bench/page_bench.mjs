// The web page's costs in each browser: the time from picking a 256 KiB image
// to the result being offered (median of repeated picks, measured in the page
// from the input's change event to the save link's showing, and around it as
// the driver sees it), and the peak memory of all the browser's processes
// while it converts and saves a 1 GiB image, beside the same for 1 KiB.
//
//   node bench/page_bench.mjs [BUILD_FOLDER [BROWSER...]]
//
// BUILD_FOLDER is the web build (build-web by default), whose browser tests'
// modules must be installed (ctest --preset web does it); BROWSER names the
// engines to measure (all of them by default). Memory is the sum of
// the processes' proportional set sizes (shared pages counted once), sampled
// every 20 ms from /proc. WebKit needs a display: run it under
// xvfb-run -a -s "-screen 0 1920x1080x24".
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { browserNames, launchBrowser, processTree } from "../tests/browser/browsers.mjs";

const build = path.resolve(process.argv[2] || "build-web");
const measured = process.argv.length > 3 ? process.argv.slice(3) : browserNames;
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

// The length of EXKANJI.ROM for `file`, as the build's console program makes it.
function convertedLength(file) {
  const folder = fs.mkdtempSync(path.join(scratch, "native-"));
  fs.copyFileSync(file, path.join(folder, "KANJI1.ROM"));
  const run = spawnSync(path.join(build, "native", "romtweak"), [], { cwd: folder, encoding: "utf8" });
  if (run.status !== 0) {
    throw new Error(`the console program failed: ${run.stderr}`);
  }
  const { size } = fs.statSync(path.join(folder, "EXKANJI.ROM"));
  fs.rmSync(folder, { recursive: true });
  return size;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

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
  const browser = await launchBrowser(name, { downloads });
  const tab = await browser.newTab();
  const inPage = [];
  const aroundIt = [];
  for (let pick = 0; pick < picks; ++pick) {
    await tab.goto(pageUrl);
    await tab.evaluate(() => {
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
    await tab.pick("#image", file);
    await tab.waitFor(() => !document.getElementById("result").hidden);
    aroundIt.push(performance.now() - start);
    inPage.push(await tab.evaluate(() => window.offered - window.picked));
  }
  await browser.close();
  return { inPage: median(inPage), aroundIt: median(aroundIt) };
}

async function peakWhileSaving(name, file) {
  const length = convertedLength(file);
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const browser = await launchBrowser(name, { downloads });
  const tab = await browser.newTab();
  await tab.goto(pageUrl);
  const tree = () => processTree(browser.pid);
  let peak = proportionalBytes(tree());
  const sampler = setInterval(() => {
    peak = Math.max(peak, proportionalBytes(tree()));
  }, 20);
  try {
    await tab.pick("#image", file);
    await tab.waitFor(() => !document.getElementById("result").hidden);
    await browser.savedImage(() => tab.click("#save"), length);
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
  for (const name of measured) {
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
