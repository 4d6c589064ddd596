// The waits of the page's suites, in every engine: each fails once nothing
// has moved for a while, or at once where the page shows a failure that is
// not what it waits for, naming what it waited for and what the tab showed.
import fs from "node:fs";
import path from "node:path";

// A wait for the page or a save fails once nothing has moved for 40 s,
// naming its case: the checksums' progress, the count of checksums shown,
// or the bytes of a save. So a case on a long image takes as long as its
// work, and a fault that stops the work fails it in 40 s: clean, on two
// busy cores, the suites stood still for 3.1 s at most, and a fault in the
// ring stalls six cases of a suite. No single call to a browser lasts
// longer than a wait's poll: puppeteer's are given twice a wait, past which
// a call that never answers fails.
export const stillFor = 40_000;
export const protocolLimit = 2 * stillFor;
export const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// What a download folder holds, for a failure's message and to tell a save
// that grows: a file renamed between the listing and its size is left out.
function listing(folder) {
  const files = fs.readdirSync(folder)
    .map((name) => [name, fs.statSync(path.join(folder, name), { throwIfNoEntry: false })])
    .filter(([, stat]) => stat !== undefined);
  return files.length === 0 ? "nothing"
    : files.map(([name, { size }]) => `${name} (${size} bytes)`).join(", ");
}

// A save's file, once `check` gives it, for as long as the download folder's
// files grow or the browser's `reported` progress moves.
export async function savedWhileMoving(downloads, reported, check) {
  try {
    return await whileMoving(check, () => `${listing(downloads)}, ${reported()}`);
  } catch (error) {
    throw new Error(`no whole EXKANJI.ROM was saved: ${error.message}`, { cause: error });
  }
}

// What moves while the page works: its checksums' progress and the count of
// those shown. Run in the tab.
function pageProgress() {
  return [document.getElementById("checksum-progress")?.value,
    document.querySelectorAll("#checksum-sides code").length].join(" ");
}

// The ids of the page's lines that say it failed: the file's, the checksums'.
export const failureLines = ["failure", "checksum-failure"];

// What the page says failed, where it shows a failure. Run in the tab, with
// failureLines.
export function pageFailure(ids) {
  return ids.map((id) => document.getElementById(id))
    .filter((line) => line !== null && !line.hidden).map((line) => line.textContent).join(" ");
}

// Polls `check` until it gives anything but undefined, and gives that; fails
// once `progress()` has given the same for `stillFor`, even while a check is
// still under way (a promise in the page that never settles), and at once
// where `failed()` gives what went wrong and `check` still gives undefined.
export async function whileMoving(check, progress, failed = async () => undefined) {
  let last = await progress();
  let moved = Date.now();
  const stood = () => new Error(`nothing moved for ${stillFor} ms (it stood at ${last})`);
  for (;;) {
    let timer;
    const result = await Promise.race([check(), new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(stood()), stillFor - (Date.now() - moved));
    })]).finally(() => clearTimeout(timer));
    if (result !== undefined) {
      return result;
    }
    const wrong = await failed();
    if (wrong !== undefined) {
      // What the wait was for may have come with the failure.
      const late = await check();
      if (late !== undefined) {
        return late;
      }
      throw new Error(wrong);
    }
    const now = await progress();
    if (now !== last) {
      last = now;
      moved = Date.now();
    } else if (Date.now() - moved > stillFor) {
      throw stood();
    }
    await sleep(50);
  }
}

// The tab that a wait last ran in: the case's own, for a picture of it where
// the case fails.
export let lastWaitedIn = null;

// The tab's wait for `fn` in the page to give a true value. A page that is
// navigating has no context to run it in for a moment: that is a no yet. A
// failure that the page shows ends the wait at once, quoting the page: what
// the wait was for will not come. Unless `answers`: then a failure is one of
// the answers that `fn` itself looks for (and one that an earlier pick left
// shown is none).
export async function waitInTab(tab, fn, args, { answers = false } = {}) {
  lastWaitedIn = tab;
  const inPage = async (...call) => {
    try {
      return await tab.evaluate(...call);
    } catch (error) {
      if (/Execution context was destroyed|Cannot find context/.test(error.message)) {
        return undefined;
      }
      throw error;
    }
  };
  const failed = async () => {
    const said = answers ? "" : await inPage(pageFailure, failureLines);
    return said ? `the page said instead: «${said}»` : undefined;
  };
  return namingWhat(tab, `waited in vain for ${fn}`, whileMoving(
    async () => (await inPage(fn, ...args)) ? true : undefined, () => inPage(pageProgress),
    failed));
}

// Where a failed act or wait leaves a picture of its tab as it stood, with
// the page's words: set by a suite (harness/suite_hooks.mjs); the benchmark
// keeps none.
let keepFailure = async () => {};
export function keepFailuresWith(keep) {
  keepFailure = keep;
}

// An act or a wait that fails says what it was, not only how it failed, and
// what the tab showed instead.
export async function namingWhat(tab, what, acting) {
  try {
    return await acting;
  } catch (error) {
    let seen;
    try {
      seen = JSON.stringify(await tab.evaluate(() => ({
        address: location.href,
        title: document.title,
        text: document.body?.innerText.replace(/\s+/g, " ").slice(0, 300),
      })));
    } catch (looking) {
      seen = `nothing: ${looking.message}`;
    }
    const failure = new Error(`${what}: ${error.message}; the tab showed ${seen}`, { cause: error });
    await keepFailure(tab, failure);
    throw failure;
  }
}
