// The web page's costs in each browser: the time from picking a 256 KiB image
// to the result being offered (median of repeated picks, measured in the page
// from the input's change event to the save link's showing, and around it as
// the driver sees it); the time from the pick to all the checksums shown,
// for 256 KiB, and for 1 GiB from disk and served over http, in rounds side
// by side with rhash computing the same checksums of the image and its
// EXKANJI.ROM (the median of the page's time over rhash's), and again told
// 4 cores and held to them, each with the busy times of the ring's workers
// and of the page's own thread in their messages, with the console
// tools that the page's tests check it against (md5sum, sha256sum and the
// rest, one after another) for comparison; the longest stretch that the
// page's main thread is busy while it hashes a 1 GiB image, and again in
// rounds told 2, 3 and 4 cores and held to them; and the peak memory of all the
// browser's processes while it converts, saves and hashes a 1 GiB and a 3 GiB
// image, each beside the same with no workers, where the page's own thread
// hashes, and beside the same for 1 KiB. And the site, served at a sub-path: its first visit, as the
// requests the host is sent until the worker has taken over and the bytes
// of the files it sent whole; then, with the host gone, the time from a load
// of the page until a 256 KiB pick shows its save link (median of repeated
// loads, each in a new tab), beside the same for the download opened from
// disk.
//
//   node bench/page_bench.mjs [BUILD_FOLDER [BROWSER...]]
//
// BUILD_FOLDER is the web build (build-web by default), whose browser tests'
// modules must be installed (ctest --preset web does it); BROWSER names the
// engines to measure (all of them by default). Memory is the sum of
// the processes' proportional set sizes (shared pages counted once), sampled
// every 20 ms from /proc. WebKit's windows are on a display of the
// benchmark's own (tests/browser/harness/display.mjs).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { browserNames, launchBrowser, processTree } from "../tests/browser/browsers.mjs";
import { referenceTools } from "../tests/browser/harness/console_checksums.mjs";
import { bytesSent, serveFolder } from "../tests/browser/harness/web_host.mjs";
import { checksums } from "../web/page/checksums.js";

const build = path.resolve(process.argv[2] || "build-web");
const measured = process.argv.length > 3 ? process.argv.slice(3) : browserNames;
const pageUrl = pathToFileURL(path.join(build, "romtweak.html")).href;
const scratch = fs.mkdtempSync(path.join(process.env.BENCH_DIR || os.tmpdir(), "romtweak-page-bench-"));
const picks = 15;
const loads = 7;
const MiB = 1024 * 1024;
const rounds1GiB = 3;
// As a phone, a tablet or a small laptop has.
const heldCores = 4;
// The machines small enough that the ring's workers are as many as their
// cores or more, on which the page's thread must still not stand still.
const smallMachines = [2, 3, 4];

function image(name, length) {
  const file = path.join(scratch, name);
  const descriptor = fs.openSync(file, "w");
  fs.writeSync(descriptor, Buffer.alloc(Math.min(length, 8192), 0xa5));
  fs.ftruncateSync(descriptor, length);
  fs.closeSync(descriptor);
  return file;
}

// Runs the build's console program on a copy of `file` in a folder of its
// own, gives `use` that folder's EXKANJI.ROM, then removes the folder.
function withConverted(file, use) {
  const folder = fs.mkdtempSync(path.join(scratch, "native-"));
  try {
    fs.copyFileSync(file, path.join(folder, "KANJI1.ROM"));
    const run = spawnSync(path.join(build, "native", "romtweak"), [], { cwd: folder, encoding: "utf8" });
    if (run.status !== 0) {
      throw new Error(`the console program failed: ${run.stderr}`);
    }
    return use(path.join(folder, "EXKANJI.ROM"));
  } finally {
    fs.rmSync(folder, { recursive: true });
  }
}

// The length of EXKANJI.ROM for `file`, as the build's console program makes it.
const convertedLength = (file) => withConverted(file, (converted) => fs.statSync(converted).size);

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

// rhash's checksums of `file` and of the console program's EXKANJI.ROM of
// it, those that the page shows, in one run: the seconds it takes. rhash
// names each as --sha256 for SHA-256.
const rhashOptions = checksums.map(({ name }) => `--${name.replaceAll("-", "").toLowerCase()}`);
function rhashSeconds(file) {
  return withConverted(file, (converted) => {
    const start = performance.now();
    const run = spawnSync("rhash", [...rhashOptions, file, converted],
      { stdio: "ignore" });
    if (run.status !== 0) {
      throw new Error(`rhash failed${run.error ? `: ${run.error.message}` : ""}`);
    }
    return (performance.now() - start) / 1000;
  });
}

// The console's tools on `file` and on the console program's EXKANJI.ROM of
// it, one after another: the seconds they take.
function consoleChecksumSeconds(file) {
  return withConverted(file, (converted) => {
    const start = performance.now();
    for (const target of [file, converted]) {
      for (const { tool } of referenceTools) {
        if (spawnSync(tool, [target], { stdio: "ignore" }).status !== 0) {
          throw new Error(`${tool} failed`);
        }
      }
    }
    return (performance.now() - start) / 1000;
  });
}

// Put into the page before a pick: the times of the pick (a capturing
// listener runs before the page's own) and of both images' checksums shown.
function watchPick() {
  document.addEventListener("change", () => {
    window.picked = performance.now();
  }, true);
  const sides = document.getElementById("checksum-sides");
  new MutationObserver(() => {
    if (sides.children.length === 2) {
      window.checksummed = performance.now();
    }
  }).observe(sides, { childList: true });
}

async function timeToOffer(name, file) {
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const browser = await launchBrowser(name, { downloads });
  const tab = await browser.newTab();
  const inPage = [];
  const aroundIt = [];
  const checksummed = [];
  for (let pick = 0; pick < picks; ++pick) {
    await tab.goto(pageUrl);
    await tab.evaluate(watchPick);
    await tab.evaluate(() => {
      const result = document.getElementById("result");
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
    await tab.waitFor(() => window.checksummed !== undefined);
    checksummed.push(await tab.evaluate(() => window.checksummed - window.picked));
  }
  await browser.close();
  return { inPage: median(inPage), aroundIt: median(aroundIt), checksummed: median(checksummed) };
}

// One pick of `file` at `url`, to its checksums shown, as the ring of
// workers hashes it: the seconds it takes; each worker's hashers (SHA-256:1
// for EXKANJI.ROM's), the seconds it was busy hashing and the seconds from
// its first slice to its values; and the seconds that the page's own
// thread spent in the workers' messages, relaying each slice on. With
// `cores`, the page is told that the machine has that many.
async function hashedInRing(name, file, url, cores) {
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const browser = await launchBrowser(name, { downloads });
  try {
    const tab = await browser.newTab();
    await tab.goto(url);
    // Apart: WebKit's driver passes an undefined argument as null.
    if (cores !== undefined) {
      await tab.evaluate((told) => {
        Object.defineProperty(navigator, "hardwareConcurrency", { value: told });
      }, cores);
    }
    await tab.evaluate(() => {
      window.ring = { workers: [], relay: 0 };
      // Each worker's script gets a stopwatch before it: from a slice
      // come in to the slice given back, which its values then carry.
      const createURL = URL.createObjectURL;
      URL.createObjectURL = (blob) => createURL(blob.type !== "text/javascript" ? blob : new Blob([`
        let busy = 0, since = 0, first;
        self.addEventListener("message", ({ data }) => {
          if (data.kind === "slice") {
            since = performance.now();
            first ??= since;
          }
        });
        const give = self.postMessage.bind(self);
        self.postMessage = (message, transfer) => {
          if (message.kind === "slice") {
            busy += performance.now() - since;
          } else if (message.kind === "values") {
            message.busy = busy;
            message.span = performance.now() - first;
          }
          give(message, transfer);
        };
      `, blob], { type: blob.type }));
      const Started = window.Worker;
      window.Worker = class extends Started {
        addEventListener(type, listener, options) {
          super.addEventListener(type, type !== "message" ? listener : (event) => {
            const start = performance.now();
            listener(event);
            window.ring.relay += performance.now() - start;
            const { kind, values, busy, span } = event.data;
            if (kind === "values" && busy !== undefined) {
              window.ring.workers.push({ hashers: values.map((value) => `${value.name}:${value.side}`), busy, span });
            }
          }, options);
        }
      };
    });
    await tab.evaluate(watchPick);
    await tab.pick("#image", file);
    await tab.waitFor(() => window.checksummed !== undefined);
    const { seconds, workers, relay } = await tab.evaluate(() => ({
      seconds: (window.checksummed - window.picked) / 1000,
      workers: window.ring.workers,
      relay: window.ring.relay / 1000,
    }));
    if (workers.length === 0) {
      throw new Error(`${name} hashed ${file} without the ring`);
    }
    return {
      seconds,
      relay,
      workers: workers.map(({ hashers, busy, span }) => ({ hashers, busy: busy / 1000, span: span / 1000 })),
    };
  } finally {
    await browser.close();
    fs.rmSync(downloads, { recursive: true, force: true });
  }
}

// Rounds of the page's ring and rhash, side by side, so that both see the
// machine alike: the medians of each and of the page's time over rhash's,
// and the workers' and the relay's times in the round of the median ratio.
async function ringAgainstRhash(name, file, url, cores) {
  const rounds = [];
  for (let round = 0; round < rounds1GiB; ++round) {
    const rhash = rhashSeconds(file);
    const page = await hashedInRing(name, file, url, cores);
    rounds.push({ ...page, rhash, ratio: page.seconds / rhash });
  }
  const ratio = median(rounds.map((round) => round.ratio));
  const { workers, relay } = rounds.find((round) => round.ratio === ratio);
  return {
    page: median(rounds.map(({ seconds }) => seconds)),
    rhash: median(rounds.map(({ rhash }) => rhash)),
    ratio,
    busy: workers.map(({ hashers, busy, span }) => `${hashers.join(" ")} ${busy.toFixed(2)} of ${span.toFixed(2)} s`)
      .join("; "),
    relay,
  };
}

// What `measure` gives with this process, and so every browser and rhash
// that it starts meanwhile, held to the machine's first `cores` cores.
async function heldTo(cores, measure) {
  const affinity = (...options) => {
    const run = spawnSync("taskset", ["-a", ...options, String(process.pid)], { encoding: "utf8" });
    if (run.status !== 0) {
      throw new Error(`taskset failed: ${run.stderr || run.error?.message}`);
    }
    return run.stdout;
  };
  const all = /list: (\S+)/.exec(affinity("-cp"))[1];
  affinity("-cp", `0-${cores - 1}`);
  try {
    return await measure();
  } finally {
    affinity("-cp", all);
  }
}

// The longest stretch, in milliseconds, that the page's main thread is
// busy from a pick of `file` to its checksums shown: a timer put in from
// outside, started by the pick's own change event before the page's handler
// runs, ticks every 5 ms, and the figure is the largest gap between the
// pick and a tick or between two ticks. With `cores`, the page is told that
// the machine has that many.
async function longestBusy(name, file, cores) {
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const browser = await launchBrowser(name, { downloads });
  try {
    const tab = await browser.newTab();
    await tab.goto(pageUrl);
    if (cores !== undefined) {
      await tab.evaluate((told) => {
        Object.defineProperty(navigator, "hardwareConcurrency", { value: told });
      }, cores);
    }
    await tab.evaluate(() => {
      window.longestGap = 0;
      document.addEventListener("change", () => {
        let last = performance.now();
        window.ticker = setInterval(() => {
          const now = performance.now();
          window.longestGap = Math.max(window.longestGap, now - last);
          last = now;
        }, 5);
      }, { capture: true, once: true });
    });
    await tab.pick("#image", file);
    await tab.waitFor(() => document.getElementById("checksum-sides").children.length === 2);
    return await tab.evaluate(() => {
      clearInterval(window.ticker);
      return window.longestGap;
    });
  } finally {
    await browser.close();
  }
}

// Converts, saves and hashes `file`; `alone`, with no workers, so that the
// page's own thread hashes it.
async function peakWhileSaving(name, file, { alone = false } = {}) {
  const length = convertedLength(file);
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const browser = await launchBrowser(name, { downloads });
  const tab = await browser.newTab();
  await tab.goto(pageUrl);
  if (alone) {
    await tab.evaluate(() => {
      delete window.Worker;
    });
  }
  const tree = () => processTree(browser.pid);
  let peak = proportionalBytes(tree());
  const sampler = setInterval(() => {
    peak = Math.max(peak, proportionalBytes(tree()));
  }, 20);
  try {
    await tab.pick("#image", file);
    await tab.waitFor(() => !document.getElementById("result").hidden);
    await browser.savedImage(() => tab.click("#save"), length);
    await tab.waitFor(() => document.getElementById("checksum-sides").children.length === 2);
  } finally {
    clearInterval(sampler);
    await browser.close();
    fs.rmSync(downloads, { recursive: true, force: true });
  }
  return peak;
}

// The median time from loading `url` in a new tab until a pick of `file`
// there shows its save link.
async function loadedToOffered(browser, url, file) {
  const times = [];
  for (let load = 0; load < loads; ++load) {
    const tab = await browser.newTab();
    const start = performance.now();
    await tab.goto(url);
    await tab.pick("#image", file);
    await tab.waitFor(() => !document.getElementById("result").hidden);
    times.push(performance.now() - start);
    await tab.close();
  }
  return median(times);
}

async function siteCosts(name, file) {
  const root = fs.mkdtempSync(path.join(scratch, "site-"));
  fs.cpSync(path.join(build, "site"), path.join(root, "romtweak"), { recursive: true });
  const host = await serveFolder(root);
  const downloads = fs.mkdtempSync(path.join(scratch, "downloads-"));
  const browser = await launchBrowser(name, { downloads });
  try {
    // Kept open throughout: WebKit's automation browser drops a site's
    // worker once the site's last window closes.
    const keeper = await browser.newTab();
    await keeper.goto(`${host.origin}/romtweak/`);
    await keeper.waitFor(() => navigator.serviceWorker.controller !== null);
    const requests = host.requests();
    await host.stop();
    return {
      requests,
      bytes: bytesSent(root, requests),
      offline: await loadedToOffered(browser, `${host.origin}/romtweak/`, file),
      fromDisk: await loadedToOffered(browser, pageUrl, file),
    };
  } finally {
    await browser.close();
  }
}

// The download as a web host serves it.
const servedFolder = fs.mkdtempSync(path.join(scratch, "served-"));
fs.copyFileSync(path.join(build, "romtweak.html"), path.join(servedFolder, "romtweak.html"));
const host = await serveFolder(servedFolder);
const served = { url: `${host.origin}/romtweak.html` };
try {
  const quarter = image("quarter.rom", 256 * 1024);
  const small = image("small.rom", 1024);
  const large = image("large.rom", 1024 * MiB);
  const huge = image("huge.rom", 3 * 1024 * MiB);
  const consoleQuarter = consoleChecksumSeconds(quarter);
  const consoleLarge = consoleChecksumSeconds(large);
  console.log(`console: the checksums of both files with ${referenceTools.map(({ tool }) => tool).join(", ")}: `
    + `256 KiB ${(consoleQuarter * 1000).toFixed(1)} ms, 1 GiB ${consoleLarge.toFixed(2)} s`);
  for (const name of measured) {
    const { inPage, aroundIt, checksummed } = await timeToOffer(name, quarter);
    console.log(`${name}: 256 KiB picked to offered: ${inPage.toFixed(1)} ms in the page, `
      + `${aroundIt.toFixed(1)} ms through the driver; to the checksums shown: `
      + `${checksummed.toFixed(1)} ms (medians of ${picks})`);
    const report = (what, { page, rhash, ratio, busy, relay }) => {
      console.log(`${name}, ${what}: 1 GiB picked to the checksums shown: ${page.toFixed(2)} s, `
        + `rhash on both files ${rhash.toFixed(2)} s; the page's time over rhash's ${ratio.toFixed(2)} `
        + `(medians of ${rounds1GiB} rounds); in the round of that ratio, each worker's hashers `
        + `(:1 for EXKANJI.ROM's), busy hashing of the time from its first slice to its values: ${busy}; `
        + `the page's own thread in the workers' messages ${relay.toFixed(2)} s`);
    };
    for (const [origin, url] of [["file", pageUrl], ["http", served.url]]) {
      report(origin, await ringAgainstRhash(name, large, url));
    }
    if (os.availableParallelism() >= heldCores) {
      report(`file, told ${heldCores} cores and held to them with rhash`,
        await heldTo(heldCores, () => ringAgainstRhash(name, large, pageUrl, heldCores)));
    } else {
      console.log(`${name}: no figures on ${heldCores} cores, which this machine has not`);
    }
    console.log(`${name}: hashing 1 GiB, the main thread's longest busy stretch: `
      + `${(await longestBusy(name, large)).toFixed(0)} ms`);
    for (const cores of smallMachines.filter((count) => count <= os.availableParallelism())) {
      const stretches = [];
      for (let round = 0; round < rounds1GiB; ++round) {
        stretches.push(await heldTo(cores, () => longestBusy(name, large, cores)));
      }
      console.log(`${name}: hashing 1 GiB told ${cores} cores and held to them, the main thread's `
        + `longest busy stretch in each of ${rounds1GiB} rounds: `
        + `${stretches.map((stretch) => stretch.toFixed(0)).join(", ")} ms`);
    }
    const smallPeak = await peakWhileSaving(name, small);
    const largePeak = await peakWhileSaving(name, large);
    const largeAlonePeak = await peakWhileSaving(name, large, { alone: true });
    const hugePeak = await peakWhileSaving(name, huge);
    const hugeAlonePeak = await peakWhileSaving(name, huge, { alone: true });
    const against = (peak, alonePeak) => `${(peak / MiB).toFixed(0)} MiB `
      + `(${((peak - alonePeak) / MiB).toFixed(0)} MiB more than hashing on the page's own thread)`;
    console.log(`${name}: peak memory converting, saving and hashing: 1 KiB ${(smallPeak / MiB).toFixed(0)} MiB, `
      + `1 GiB ${against(largePeak, largeAlonePeak)}, 3 GiB ${against(hugePeak, hugeAlonePeak)}`);
    const site = await siteCosts(name, quarter);
    console.log(`${name}: the site's first visit: ${site.requests.length} requests `
      + `(${site.requests.join(", ")}), ${site.bytes} bytes sent; loaded to a 256 KiB pick offered: `
      + `${site.offline.toFixed(0)} ms offline from the site, ${site.fromDisk.toFixed(0)} ms for the `
      + `download from disk (medians of ${loads})`);
  }
} finally {
  await host.stop();
  fs.rmSync(scratch, { recursive: true, force: true });
}
