// What the page's suites share: the engine named on the command line, a
// scratch folder, and the page used as a person uses it: a browser opened on
// it, a file picked, the result saved and compared with the console
// program's output and the console tools' checksums; and the site's versions.
//
// ROMTWEAK_PAGE names the page, ROMTWEAK_SITE the site's folder,
// ROMTWEAK_NATIVE the console program built from the same source,
// ROMTWEAK_SCREENSHOTS the folder the screenshots go to; ROMTWEAK_RULE_MODULE
// and ROMTWEAK_PAGE_MODULES what the build made the site of, to make a next
// version of it by the build's own steps; ROMTWEAK_SITE_URL the site's
// address that the page names, if any. Each that is unset is taken from
// where the web preset builds it, build-web/ in the source, so that a suite
// or one case runs by itself:
//
//   node --test-name-pattern="^works by keyboard alone$" page_test.mjs chromium
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before, beforeEach } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { PNG } from "pngjs";
import { browserNames, launchBrowser } from "./browsers.mjs";
import { referenceChecksums } from "./reference_checksums.mjs";

export const browserName = process.argv[2];
assert.ok(browserNames.includes(browserName), `say one of ${browserNames}`);

const webBuild = fileURLToPath(new URL("../../build-web/", import.meta.url));
function inWebBuild(relative) {
  const file = path.join(webBuild, relative);
  if (!fs.existsSync(file)) {
    throw new Error(`${file} is missing: run cmake --workflow --preset web in the source`);
  }
  return file;
}
// What VARIABLE names, or else the web preset's build of it.
const built = (variable, relative) => process.env[variable] ?? inWebBuild(relative);
export const pageFile = built("ROMTWEAK_PAGE", "romtweak.html");
export const pageUrl = pathToFileURL(pageFile).href;
export const siteFolder = built("ROMTWEAK_SITE", "site");
const nativeProgram = built("ROMTWEAK_NATIVE", "native/romtweak");
const screenshots = process.env.ROMTWEAK_SCREENSHOTS ?? path.join(webBuild, "screenshots");
const ruleModule = built("ROMTWEAK_RULE_MODULE", "web/rule_module.wasm");
const pageModules = built("ROMTWEAK_PAGE_MODULES", "page_modules");
export const siteUrl = process.env.ROMTWEAK_SITE_URL
  ?? fs.readFileSync(inWebBuild("site_url"), "utf8").trim();
// Removed by the suite once it is done.
export const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `romtweak-page-${browserName}-`));

export const KiB = 1024;
export const MiB = 1024 * KiB;
export const GiB = 1024 * MiB;
export const phone = { width: 360, height: 740 };

// What the cases of a suite share: made ready by `act` before the first,
// and released by `release` after the last, or at once where `act` fails:
// Node 18's runner (Debian 12's) runs no after hook of a suite whose before
// hook failed, and a host left listening would keep the suite from ending.
// A failure names what it was making ready: without the name, each of its
// cases says only that it was cancelled.
export function beforeCases(readying, act, release) {
  let released = false;
  const releaseOnce = async () => {
    if (!released) {
      released = true;
      await release();
    }
  };
  before(async () => {
    try {
      await act();
    } catch (error) {
      const failure = new Error(`before the cases, while ${readying}: ${error.message}`,
        { cause: error });
      try {
        await releaseOnce();
      } catch (releasing) {
        failure.message += `; then, releasing what it held: ${releasing.message}`;
      }
      throw failure;
    }
  });
  after(releaseOnce);
}

let made = 0;
export function scratchFolder() {
  const folder = path.join(scratch, `case-${++made}`);
  fs.mkdirSync(folder);
  return folder;
}

// What the console program makes of `image`, run in a folder of its own.
export function convertNatively(image) {
  const folder = scratchFolder();
  fs.copyFileSync(image, path.join(folder, "KANJI1.ROM"));
  const run = spawnSync(nativeProgram, [], { cwd: folder, encoding: "utf8" });
  assert.equal(run.status, 0, `the console program failed: ${run.stderr}`);
  return path.join(folder, "EXKANJI.ROM");
}

export function randomImage(length, name = "KANJI1.ROM") {
  const file = path.join(scratchFolder(), name);
  fs.writeFileSync(file, randomBytes(length));
  return file;
}

// A browser with its own profile and download folder, preferring the
// languages asked for (`prefers`, and `locale` for WebKit, as languages.mjs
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

// A browser on the page for the suite that calls it, inside its describe():
// opened before its first case, and closed after its last with the scratch
// folder. A browser that crashed (WebKit deletes its session when a page
// crashes or hangs) fails the case it crashed in, which says so; each case
// after it gets a new browser; so does a tab whose page crashed, with a new
// tab.
export function browserForSuite() {
  const session = {};
  beforeCases("opening the suite's browser", async () => {
    Object.assign(session, await openBrowser());
  }, async () => {
    try {
      await session.browser?.close();
    } finally {
      fs.rmSync(scratch, { recursive: true, force: true });
    }
  });
  // Said of the case that crashed, not of the next one.
  afterEach(async (context) => {
    if (session.browser === undefined) {
      return;
    }
    if (!await session.browser.alive()) {
      context.diagnostic("the suite's browser crashed in this case: the next case gets a new one");
    } else if (!session.tab.alive()) {
      context.diagnostic("the suite's tab crashed in this case: the next case gets a new one");
    }
  });
  beforeEach(async () => {
    if (session.browser === undefined) {
      return;
    }
    if (await session.browser.alive()) {
      if (!session.tab.alive()) {
        try {
          await session.tab.close();
        } finally {
          session.tab = await openTab(session.browser);
        }
      }
      return;
    }
    try {
      await session.browser.close();
    } catch {
      // What a crashed browser's close finds gone already.
    }
    Object.assign(session, await openBrowser());
  });
  return session;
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
    window.unhandled = [];
    window.addEventListener("unhandledrejection", (event) => {
      window.unhandled.push(String(event.reason));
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
  return tab;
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
  await tab.waitFor(() => window.answered);
  return shown(tab);
}

export const pick = (tab, file) => answer(tab, () => tab.pick("#image", file));

// The checksums as the page shows them, once it shows them: for each file
// its name and each checksum's name and value, read from the page's text.
// A page that says instead that it failed ends the wait at once: the case
// fails, quoting it, unless `failing` says that it expects the failure, and
// then gets the checksums it shows, none.
export async function shownChecksums(tab, { failing = false } = {}) {
  await tab.waitFor(() => document.querySelectorAll("#checksum-sides section").length === 2
    || ["failure", "checksum-failure"].some((id) => !document.getElementById(id).hidden));
  const { sides, said, progress } = await tab.evaluate(() => ({
    sides: [...document.querySelectorAll("#checksum-sides section")].map((side) => ({
      name: side.querySelector("h3").textContent,
      checksums: Object.fromEntries([...side.querySelectorAll("dt")].map(
        (term) => [term.textContent, term.nextElementSibling.querySelector("code").textContent])),
    })),
    said: ["failure", "checksum-failure"].map((id) => document.getElementById(id))
      .filter((line) => !line.hidden).map((line) => line.textContent).join(" "),
    progress: !document.getElementById("checksum-progress-row").hidden,
  }));
  if (sides.length !== 2 && !failing) {
    assert.fail(`the page showed no checksums but said: ${said}`);
  }
  assert.equal(progress, false, "the progress row still shows beside what the checksums came to");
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
  assert.equal(state.failure, null);
  return browser.savedImage(() => tab.click("#save"), length);
}

// Converts `image` in the page and checks the save against the console
// program's output.
export async function convertsAsNatively(session, image) {
  const native = convertNatively(image);
  const expected = fs.readFileSync(native);
  const file = await convertInPage(session, image, expected.length);
  assert.ok(fs.readFileSync(file).equals(expected), `the saved image differs for ${image}`);
  emptyFolder(session.browser.downloads);
  await checkChecksums(session.tab, image, native);
}

export function emptyFolder(folder) {
  for (const name of fs.readdirSync(folder)) {
    fs.rmSync(path.join(folder, name), { recursive: true, force: true });
  }
}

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
  fs.mkdirSync(screenshots, { recursive: true });
  const file = path.join(screenshots, `${browserName}-${name}.png`);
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

// The site's next version, made as the build makes the site, from the page's
// sources with a change of its style; gives its folder.
export function nextSiteVersion() {
  return siteMadeWith((source) => fs.appendFileSync(path.join(source, "page.css"),
    "/* the host's next version */\n"));
}

// A site made by the build's own steps from a copy of the page's sources and
// of those steps, after `change` was made to that copy; its folder.
export function siteMadeWith(change) {
  const source = scratchFolder();
  fs.cpSync(webSource, source, { recursive: true });
  change(source);
  const site = path.join(scratchFolder(), "site");
  build(source, [`--site=${site}`, "--rsvg-convert=rsvg-convert"]);
  return site;
}

// The page as the build makes it from the page's sources, naming
// `siteAddress` as the published site's (none where it is empty); its file.
export function pageMadeWith(siteAddress) {
  const page = path.join(scratchFolder(), "romtweak.html");
  build(webSource, [`--page=${page}`, `--site-url=${siteAddress}`]);
  return page;
}

const webSource = fileURLToPath(new URL("../../web/", import.meta.url));
const notices = fileURLToPath(new URL("../../THIRD-PARTY-NOTICES.md", import.meta.url));

function build(source, what) {
  const made = spawnSync(process.execPath, [path.join(source, "build.mjs"),
    `--rule-module=${ruleModule}`, `--page-modules=${pageModules}`, `--notices=${notices}`, ...what],
  { encoding: "utf8" });
  assert.equal(made.status, 0, `the build failed: ${made.stderr}`);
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
