// The page used as a person uses it, in the engine that the suite runs in:
// a browser opened on it, a file picked or dropped, the result saved and
// compared with the console program's output and the console tools'
// checksums, the page audited, and which version of the site a tab shows.
// harness/builds.mjs tells where the suites find what they test, so that a
// suite or one case runs by itself:
//
//   node --test-name-pattern="^works by keyboard alone$" page_test.mjs chromium
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { launchBrowser } from "./browsers.mjs";
import { pageUrl } from "./harness/builds.mjs";
import { referenceChecksums } from "./harness/console_checksums.mjs";
import { convertNatively } from "./harness/native_program.mjs";
import { browserName, emptyFolder, scratchFolder } from "./harness/scratch.mjs";
import { failureLines, pageFailure } from "./harness/waits.mjs";
import { serveFolder } from "./harness/web_host.mjs";
import { ringFrom, ringSliceLength } from "../../web/page/ring_sizes.js";

export const KiB = 1024;
export const MiB = 1024 * KiB;
export const GiB = 1024 * MiB;
export const phone = { width: 360, height: 740 };
// An image that the page hashes in its ring of workers, eight slices longer
// than the least it hashes there, and ending within a slice.
export const ringImageLength = ringFrom + 8 * ringSliceLength + 17;

// A browser with its own profile and download folder, preferring the
// languages asked for (`prefers`, and `locale` for WebKit, as language_cases.mjs
// gives them), in the colour scheme asked for, with `pointers` if asked (launchBrowser tells
// how), and a tab on the page, of `size` if asked.
export async function openBrowser({ prefers, locale, scheme = "light", size, pointers } = {}) {
  const downloads = scratchFolder();
  const browser = await launchBrowser(browserName, { prefers, locale, scheme, downloads, pointers });
  try {
    return { browser, tab: await openTab(browser, { size }) };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

// A new tab on the page (at `url`, the page on disk unless told), with
// `device`, a function and its arguments, run in every document of it
// before the test's own hooks: before the page's script where the driver
// can, else once the page has loaded.
export async function openTab(browser, { size, url = pageUrl, device } = {}) {
  const tab = await browser.newTab(size);
  if (device !== undefined) {
    await tab.everyDocument(...device);
  }
  // What the page's policy refused: a try at a request shows here even where
  // the driver does not report the request itself.
  await tab.everyDocument(() => {
    window.refused = [];
    document.addEventListener("securitypolicyviolation", (event) => {
      window.refused.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
    // What the page raised and did not handle: every case fails on it
    // (pageErrors).
    window.raised = [];
    window.addEventListener("error", (event) => {
      window.raised.push(`uncaught ${event.error ?? event.message}`);
    });
    window.addEventListener("unhandledrejection", (event) => {
      window.raised.push(`unhandled rejection: ${event.reason}`);
    });
    // Every try to register a worker, refused or not.
    window.workerTries = 0;
    const container = globalThis.ServiceWorkerContainer?.prototype;
    if (container !== undefined) {
      const register = container.register;
      container.register = function (...args) {
        ++window.workerTries;
        return register.apply(this, args);
      };
    }
  });
  await tab.goto(url);
  openTabs.add(tab);
  const close = tab.close.bind(tab);
  tab.close = async () => {
    raisedInClosedTabs.push(...await raisedIn(tab));
    openTabs.delete(tab);
    return close();
  };
  return tab;
}

// The tabs that openTab opened and are still open, and what the page raised
// in those closed since pageErrors last looked.
const openTabs = new Set();
const raisedInClosedTabs = [];

// What the page raised in `tab` since it was last asked, taken out of the
// list. A tab that can no longer be asked (its page or browser crashed, as
// its case says) leaves the list.
async function raisedIn(tab) {
  try {
    return tab.alive() ? await tab.evaluate(() => window.raised?.splice(0) ?? []) : [];
  } catch {
    return [];
  } finally {
    if (!tab.alive()) {
      openTabs.delete(tab);
    }
  }
}

// Every error that the page raised and did not handle, in any tab, since
// this was last called: what a user's browser would show in its console
// while the page may have stopped short.
export async function pageErrors() {
  const raised = raisedInClosedTabs.splice(0);
  for (const tab of openTabs) {
    raised.push(...await raisedIn(tab));
  }
  return raised;
}

// What the page shows now.
export function shown(tab) {
  return tab.evaluate(() => ({
    result: !document.getElementById("result").hidden,
    failure: document.getElementById("failure").hidden
      ? null : document.getElementById("failure").textContent,
    href: document.getElementById("save").getAttribute("href"),
  }));
}

// Does `act` and waits for the page's answer to it: a result or a failure
// shown anew, never what an earlier file left on the page.
export async function answer(tab, act) {
  await tab.evaluate(() => {
    window.answered = false;
    const outcomes = ["result", "failure"].map((id) => document.getElementById(id));
    const observer = new MutationObserver(() => {
      if (outcomes.some((outcome) => !outcome.hidden)) {
        window.answered = true;
        observer.disconnect();
      }
    });
    for (const outcome of outcomes) {
      observer.observe(outcome, { attributes: true, attributeFilter: ["hidden"] });
    }
  });
  await act();
  await tab.waitForAnswer(() => window.answered);
  return shown(tab);
}

export const pick = (tab, file) => answer(tab, () => tab.pick("#image", file));

// The checksums as the page shows them, once it shows them: for each file
// its name and each checksum's name and value, read from the page's text.
// A page that says instead that it failed ends the wait at once: the case
// fails, quoting it, unless `failing` says that it expects the failure, and
// then gets the checksums it shows, none.
export async function shownChecksums(tab, { failing = false } = {}) {
  await tab.waitForAnswer((ids) => document.querySelectorAll("#checksum-sides section").length === 2
    || ids.some((id) => !document.getElementById(id).hidden), failureLines);
  const said = await tab.evaluate(pageFailure, failureLines);
  const { sides, progress } = await tab.evaluate(() => ({
    sides: [...document.querySelectorAll("#checksum-sides section")].map((side) => ({
      name: side.querySelector("h3").textContent,
      checksums: Object.fromEntries([...side.querySelectorAll("dt")].map(
        (term) => [term.textContent, term.nextElementSibling.querySelector("code").textContent])),
    })),
    progress: !document.getElementById("checksum-progress-row").hidden,
  }));
  if (sides.length !== 2 && !failing) {
    assert.fail(`the page showed no checksums but said: ${said}`);
  }
  if (sides.length === 2) {
    assert.equal(progress, false, "the progress row still shows beside the checksums' values");
  }
  return sides;
}

// The console tools' checksums of `image` and of the console program's
// EXKANJI.ROM of it, as the page should show them.
export function expectedChecksums(image, native) {
  return [
    { name: path.basename(image), checksums: referenceChecksums(image) },
    { name: "EXKANJI.ROM", checksums: referenceChecksums(native) },
  ];
}

export async function checkChecksums(tab, image, native) {
  assert.deepEqual(await shownChecksums(tab), expectedChecksums(image, native),
    `the checksums of ${path.basename(image)} and its EXKANJI.ROM`);
}

// Picks `image`, saves what the page offers and gives the saved file's path.
export async function convertInPage({ browser, tab }, image, length) {
  const state = await pick(tab, image);
  assert.equal(state.failure, null, `the page said it failed: «${state.failure}»`);
  // Firefox names a save by its file's own name where the link gives none,
  // but WebKit and Chromium do not: every engine checks the link's.
  const name = await tab.evaluate(() => document.getElementById("save").download);
  assert.equal(name, "EXKANJI.ROM", `the save link names its file ${JSON.stringify(name)}`);
  return browser.savedImage(() => tab.click("#save"), length);
}

// The saved `file` must hold `expected`, the console program's bytes; where
// it does not, the failure says where they first differ.
export function checkSaved(file, expected) {
  const saved = fs.readFileSync(file);
  if (!saved.equals(expected)) {
    let at = 0;
    while (at < saved.length && at < expected.length && saved[at] === expected[at]) {
      ++at;
    }
    assert.fail(`the saved EXKANJI.ROM is not the console program's: ${saved.length} bytes`
      + ` against ${expected.length}, the first unlike at byte ${at}`);
  }
}

// Converts `image` in the page and checks the save against the console
// program's output.
export async function convertsAsNatively(session, image) {
  const native = convertNatively(image);
  const expected = fs.readFileSync(native);
  const file = await convertInPage(session, image, expected.length);
  checkSaved(file, expected);
  emptyFolder(session.browser.downloads);
  await checkChecksums(session.tab, image, native);
}

// Which version of the site the tab shows; its style must have been let run.
export function siteVersion(tab) {
  return tab.evaluate(() => {
    if (getComputedStyle(document.getElementById("drop-zone")).borderTopStyle !== "dashed") {
      return "a page whose style did not run";
    }
    return document.querySelector("style").textContent.includes("the host's next version")
      ? "next" : "first";
  });
}

// Files picked into an input of the test's own, to be dropped on the page later.
export async function stash(tab, files) {
  await tab.evaluate(() => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    input.hidden = true;
    input.id = "stash";
    document.getElementById("stash")?.remove();
    document.body.append(input);
  });
  await tab.pick("#stash", ...files);
  // Chromium looks at a picked file's length only when first asked for it:
  // asked now, before the test changes the file, as a person's pick would be.
  const sizes = await tab.evaluate(
    () => [...document.getElementById("stash").files].map((file) => file.size));
  assert.deepEqual(sizes, files.map((file) => fs.statSync(file).size));
}

// Drops the stashed files on the page as a drag from the desktop would, and
// gives what the page then shows.
export function dropStashed(tab) {
  return answer(tab, () => tab.evaluate(() => {
    const carried = new DataTransfer();
    for (const file of document.getElementById("stash").files) {
      carried.items.add(file);
    }
    document.querySelector("main").dispatchEvent(
      new DragEvent("drop", { dataTransfer: carried, bubbles: true, cancelable: true }));
  }));
}

const axeSource = fs.readFileSync(new URL("node_modules/axe-core/axe.min.js", import.meta.url), "utf8");

// WCAG 2.0, 2.1 and 2.2 at levels A and AA, and axe's own best practices.
const auditTags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"];

// axe-core's audit of the page as it stands, run through the driver: the
// page's policy would refuse it as a script of the page's.
export async function audit(tab) {
  await tab.run(axeSource);
  const violations = await tab.evaluate(async (tags) => {
    const { violations: found } = await window.axe.run(document, { runOnly: { type: "tag", values: tags } });
    return found.map((violation) => `${violation.id}: ${violation.nodes
      .map((node) => node.target.join(" ")).join(", ")}`);
  }, auditTags);
  assert.deepEqual(violations, []);
}

// The download as a web host serves it, from a folder that holds it alone.
export async function serve(file) {
  const folder = scratchFolder();
  fs.copyFileSync(file, path.join(folder, "romtweak.html"));
  const host = await serveFolder(folder);
  return { ...host, url: `${host.origin}/romtweak.html` };
}

// The download registers no worker: where the driver can watch the page's
// own script, it never tries, and no registration is held in any engine.
export async function checkNoWorker(tab, browser) {
  const workers = await tab.evaluate(async () => ({
    tries: window.workerTries,
    held: await navigator.serviceWorker.getRegistrations().then((found) => found.length, () => 0),
  }));
  assert.equal(workers.held, 0);
  if (browser.scriptsBeforePage) {
    assert.equal(workers.tries, 0);
  }
}
