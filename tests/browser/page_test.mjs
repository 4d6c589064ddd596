// romtweak.html in a real browser, used as a person uses it: opened from
// disk, a file picked through its file input or dropped on it, the result
// saved through its link. Every saved EXKANJI.ROM must equal the console
// program's output for the same image, and every checksum the page shows
// must equal what the console's own tools give.
//
//   node page_test.mjs chromium|firefox|webkit
//
// ROMTWEAK_PAGE names the page, ROMTWEAK_SITE the site's folder,
// ROMTWEAK_SITE_URL the site's address that the page names, if any,
// ROMTWEAK_NATIVE the console program built from the same source,
// ROMTWEAK_SCREENSHOTS the folder the screenshots go to; ROMTWEAK_RULE_MODULE
// and ROMTWEAK_HASH_WASM what the build made the site of, to make a next
// version of it by the build's own steps.
// WebKit needs a display (xvfb-run); what its driver cannot do is skipped,
// each with its reason.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";
import { PNG } from "pngjs";
import { browserNames, launchBrowser } from "./browsers.mjs";
import { serveFolder } from "./web_host.mjs";

const browserName = process.argv[2];
assert.ok(browserNames.includes(browserName), `say one of ${browserNames}`);
const pageFile = process.env.ROMTWEAK_PAGE;
const pageUrl = pathToFileURL(pageFile).href;
const siteFolder = process.env.ROMTWEAK_SITE;
const siteUrl = process.env.ROMTWEAK_SITE_URL;
const nativeProgram = process.env.ROMTWEAK_NATIVE;
const screenshots = process.env.ROMTWEAK_SCREENSHOTS;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `romtweak-page-${browserName}-`));
const axeSource = fs.readFileSync(new URL("node_modules/axe-core/axe.min.js", import.meta.url), "utf8");
// WCAG 2.0, 2.1 and 2.2 at levels A and AA, and axe's own best practices.
const auditTags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"];

const KiB = 1024;
const MiB = 1024 * KiB;
const GiB = 1024 * MiB;
// The shift regions' first and last positions, to cut inputs around them.
const regionEnds = [0x200, 0x5ff, 0x610, 0x7ff, 0xa00, 0xdff, 0xfc0, 0xfcf];
const lengths = [
  0, 1,
  ...regionEnds.flatMap((end) => [end, end + 1, end + 2]),
  4096, 256 * KiB, 3 * MiB + 17,
];
// A sparse image longer than a 32-bit count, read by the page only in part.
const largeLength = 3 * GiB;
const largeSlices = [[0, 8 * KiB], [GiB, 4 * KiB], [largeLength - 4 * KiB, 4 * KiB]];
const phone = { width: 360, height: 740 };

let made = 0;
function scratchFolder() {
  const folder = path.join(scratch, `case-${++made}`);
  fs.mkdirSync(folder);
  return folder;
}

// What the console program makes of `image`, run in a folder of its own.
function convertNatively(image) {
  const folder = scratchFolder();
  fs.copyFileSync(image, path.join(folder, "KANJI1.ROM"));
  const run = spawnSync(nativeProgram, [], { cwd: folder, encoding: "utf8" });
  assert.equal(run.status, 0, `the console program failed: ${run.stderr}`);
  return path.join(folder, "EXKANJI.ROM");
}

function randomImage(length, name = "KANJI1.ROM") {
  const file = path.join(scratchFolder(), name);
  fs.writeFileSync(file, randomBytes(length));
  return file;
}

// What a person runs on the console to check a file: md5sum, sha1sum and
// sha256sum, and crc32 (Debian's libarchive-zip-perl).
const digestTools = { "CRC32": "crc32", "MD5": "md5sum", "SHA-1": "sha1sum", "SHA-256": "sha256sum" };
function consoleDigests(file) {
  return Object.fromEntries(Object.entries(digestTools).map(([name, tool]) => {
    const run = spawnSync(tool, [file], { encoding: "utf8" });
    assert.equal(run.status, 0, `${tool} failed: ${run.stderr}`);
    return [name, run.stdout.split(/\s/)[0]];
  }));
}

function readSlice(file, [start, length]) {
  const bytes = Buffer.alloc(length);
  const descriptor = fs.openSync(file, "r");
  try {
    assert.equal(fs.readSync(descriptor, bytes, 0, length, start), length);
  } finally {
    fs.closeSync(descriptor);
  }
  return bytes;
}

function freeBytes(folder) {
  const { bavail, bsize } = fs.statfsSync(folder);
  return bavail * bsize;
}

// A browser with its own profile and download folder, in the language and
// colour scheme asked for, and a tab on the page, of `size` if asked.
async function openBrowser({ language = "en", scheme = "light", size } = {}) {
  const downloads = scratchFolder();
  const browser = await launchBrowser(browserName, { language, scheme, downloads });
  return { browser, tab: await openTab(browser, { size }) };
}

// A new tab on the page (at `url`, the page on disk unless told).
async function openTab(browser, { size, url = pageUrl } = {}) {
  const tab = await browser.newTab(size);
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
function shown(tab) {
  return tab.evaluate(() => ({
    result: !document.getElementById("result").hidden,
    failure: document.getElementById("failure").hidden
      ? null : document.getElementById("failure").textContent,
    href: document.getElementById("save").getAttribute("href"),
  }));
}

// Does `act` and waits for the page's answer to it: a result or a failure
// shown anew, never what an earlier file left on the page.
async function answer(tab, act) {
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

const pick = (tab, file) => answer(tab, () => tab.pick("#image", file));

// The checksums as the page shows them, once it shows them: for each file
// its name and each digest's name and value, read from the page's text.
async function shownDigests(tab) {
  await tab.waitFor(() => document.querySelectorAll("#digest-sides section").length === 2
    || !document.getElementById("failure").hidden);
  return tab.evaluate(() => [...document.querySelectorAll("#digest-sides section")].map((side) => ({
    name: side.querySelector("h3").textContent,
    digests: Object.fromEntries([...side.querySelectorAll("dt")].map(
      (term) => [term.textContent, term.nextElementSibling.querySelector("code").textContent])),
  })));
}

// The console tools' checksums of `image` and of the console program's
// EXKANJI.ROM of it, as the page should show them.
function expectedDigests(image, native) {
  return [
    { name: path.basename(image), digests: consoleDigests(image) },
    { name: "EXKANJI.ROM", digests: consoleDigests(native) },
  ];
}

async function checkDigests(tab, image, native) {
  assert.deepEqual(await shownDigests(tab), expectedDigests(image, native));
}

// Picks `image`, saves what the page offers and gives the saved file's path.
async function convertInPage({ browser, tab }, image, length) {
  const state = await pick(tab, image);
  assert.equal(state.failure, null);
  return browser.savedImage(() => tab.click("#save"), length);
}

// Converts `image` in the page and checks the save against the console
// program's output.
async function convertsAsNatively(session, image) {
  const native = convertNatively(image);
  const expected = fs.readFileSync(native);
  const file = await convertInPage(session, image, expected.length);
  assert.ok(fs.readFileSync(file).equals(expected), `the saved image differs for ${image}`);
  emptyFolder(session.browser.downloads);
  await checkDigests(session.tab, image, native);
}

function emptyFolder(folder) {
  for (const name of fs.readdirSync(folder)) {
    fs.rmSync(path.join(folder, name), { recursive: true, force: true });
  }
}

// Files picked into an input of the test's own, to be dropped on the page later.
async function stash(tab, files) {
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
function dropStashed(tab) {
  return answer(tab, () => tab.evaluate(() => {
    const carried = new DataTransfer();
    for (const file of document.getElementById("stash").files) {
      carried.items.add(file);
    }
    document.querySelector("main").dispatchEvent(
      new DragEvent("drop", { dataTransfer: carried, bubbles: true, cancelable: true }));
  }));
}

// Holds back the page's reads of the file named `name`, from its read
// number `from` on (0 the head's, then the checksums' slices), until
// release() is called in the page; window.held counts the reads held and
// window.resumed those let through since. The hook wraps the page's own reads
// from outside: a file's slice is a Blob with no name, so each slice is
// traced back to its file.
function holdReads(tab, name, from) {
  return tab.evaluate((heldName, firstHeld) => {
    const sources = new WeakMap();
    const slice = Blob.prototype.slice;
    File.prototype.slice = function (...range) {
      const part = slice.apply(this, range);
      sources.set(part, this.name);
      return part;
    };
    const stream = Blob.prototype.stream;
    let reads = 0;
    let release;
    const released = new Promise((resolve) => {
      release = resolve;
    });
    Object.assign(window, { held: 0, resumed: 0, release });
    Blob.prototype.stream = function () {
      const source = this instanceof File ? this.name : sources.get(this);
      if (source !== heldName || reads++ < firstHeld) {
        return stream.call(this);
      }
      ++window.held;
      const blob = this;
      let reader = null;
      return new ReadableStream({
        async pull(controller) {
          if (reader === null) {
            await released;
            reader = stream.call(blob).getReader();
          }
          try {
            const { done, value } = await reader.read();
            if (done) {
              ++window.resumed;
              controller.close();
            } else {
              controller.enqueue(value);
            }
          } catch (error) {
            ++window.resumed;
            controller.error(error);
          }
        },
      });
    };
  }, name, from);
}

// Holds back the making of the hashers for the next pick's checksums (its
// two MD5 hashers, one for each image) until release() is called in the
// page, counted as holdReads counts.
function holdHashers(tab) {
  return tab.evaluate(() => {
    const create = hashwasm.createMD5;
    let calls = 0;
    let release;
    const released = new Promise((resolve) => {
      release = resolve;
    });
    Object.assign(window, { held: 0, resumed: 0, release });
    hashwasm.createMD5 = async (...options) => {
      if (calls++ < 2) {
        ++window.held;
        await released;
        ++window.resumed;
      }
      return create(...options);
    };
  });
}

// Starts a garbage collection as soon as each of the page's reads is under
// way, while nothing but the page can hold the stream read. Chromium alone
// lets a page start one (launched with --expose-gc).
function collectDuringReads(tab) {
  return tab.evaluate(() => {
    const stream = Blob.prototype.stream;
    Blob.prototype.stream = function () {
      setTimeout(() => gc(), 0);
      return stream.call(this);
    };
  });
}

// axe-core's audit of the page as it stands, run through the driver: the
// page's policy would refuse it as a script of the page's.
async function audit(tab) {
  await tab.run(axeSource);
  const violations = await tab.evaluate(async (tags) => {
    const { violations: found } = await window.axe.run(document, { runOnly: { type: "tag", values: tags } });
    return found.map((violation) => `${violation.id}: ${violation.nodes
      .map((node) => node.target.join(" ")).join(", ")}`);
  }, auditTags);
  assert.deepEqual(violations, []);
}

// A page too wide for the screen makes a phone scroll sideways.
async function checkFits(tab, { width, height }, name) {
  const scrolls = await tab.evaluate(
    () => document.documentElement.scrollWidth > window.innerWidth);
  assert.equal(scrolls, false, `scrolls sideways at ${width} pixels`);
  await screenshot(tab, `${width}x${height}-${name}`);
}

// A picture of the whole page as it is now, kept for a person to look at,
// and checked so that a broken one fails: as wide as the page's content (a
// scrollbar left out), as tall as the page, and with no band of 40 rows or
// more all of one colour but the page's own background.
async function screenshot(tab, name) {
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

// The download as a web host serves it, from a folder that holds it alone.
async function serve(file) {
  const folder = scratchFolder();
  fs.copyFileSync(file, path.join(folder, "romtweak.html"));
  const host = await serveFolder(folder);
  return { ...host, url: `${host.origin}/romtweak.html` };
}

// The download registers no worker: where the driver can watch the page's
// own script, it never tries, and no registration is held in any engine.
async function checkNoWorker(tab, browser) {
  const workers = await tab.evaluate(async () => ({
    tries: window.workerTries,
    held: await navigator.serviceWorker.getRegistrations().then((found) => found.length, () => 0),
  }));
  assert.equal(workers.held, 0);
  if (browser.scriptsBeforePage) {
    assert.equal(workers.tries, 0);
  }
}

// The site's next version, made as the build makes the site, from the page's
// sources with a change of its style; gives its folder.
function nextSiteVersion() {
  const webSource = new URL("../../web/", import.meta.url).pathname;
  const source = scratchFolder();
  fs.cpSync(webSource, source, { recursive: true });
  fs.appendFileSync(path.join(source, "page.css"), "/* the host's next version */\n");
  const site = path.join(scratchFolder(), "site");
  const made = spawnSync("cmake", [`-DMODULE=${process.env.ROMTWEAK_RULE_MODULE}`,
    `-DSOURCE_DIR=${source}`, `-DHASH_WASM=${process.env.ROMTWEAK_HASH_WASM}`, `-DSITE=${site}`,
    "-DRSVG_CONVERT=rsvg-convert", "-P", path.join(webSource, "make_site.cmake")], { encoding: "utf8" });
  assert.equal(made.status, 0, `the next version was not made: ${made.stderr}`);
  return site;
}

// Which version of the site the tab shows; its style must have been let run.
function siteVersion(tab) {
  return tab.evaluate(() => {
    if (getComputedStyle(document.getElementById("drop-zone")).borderTopStyle !== "dashed") {
      return "a page whose style did not run";
    }
    return document.querySelector("style").textContent.includes("the host's next version")
      ? "next" : "first";
  });
}

describe(`romtweak.html in ${browserName}`, () => {
  let session;
  before(async () => {
    session = await openBrowser();
  });
  after(async () => {
    await session?.browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  });

  describe("converts as the console program does", () => {
    for (const length of lengths) {
      it(`an image of ${length} bytes`, () => convertsAsNatively(session, randomImage(length)));
    }

    it("an image under any name", async () => {
      for (const name of ["kanji1.rom", "KANJI ROM (dump 2).bin", "漢字ROM.rom", "no-extension"]) {
        await convertsAsNatively(session, randomImage(5000, name));
        const picked = await session.tab.evaluate(() => document.getElementById("picked").textContent);
        assert.ok(picked.includes(name) && picked.includes("5,000"), `shown: ${picked}`);
      }
    });

    // Its checksums take the page a minute: checked in one engine only.
    const checksLargeDigests = browserName === "chromium";
    it(`a sparse image of ${largeLength} bytes, in constant memory`, async () => {
      const needed = largeLength + 64 * MiB;
      const free = freeBytes(scratch);
      assert.ok(free >= needed,
        `the case needs ${needed} bytes free in ${scratch}, which has ${free}`);
      const folder = scratchFolder();
      const image = path.join(folder, "KANJI1.ROM");
      // Random bytes at each slice that is checked, holes in between.
      const descriptor = fs.openSync(image, "w");
      for (const [start, length] of largeSlices) {
        fs.writeSync(descriptor, randomBytes(length), 0, length, start);
      }
      fs.ftruncateSync(descriptor, largeLength);
      fs.closeSync(descriptor);
      const native = convertNatively(image);
      assert.equal(fs.statSync(native).size, largeLength);
      const expected = largeSlices.map((slice) => readSlice(native, slice));
      const digests = checksLargeDigests ? expectedDigests(image, native) : null;
      fs.rmSync(native);

      const file = await convertInPage(session, image, largeLength);
      assert.equal(fs.statSync(file).size, largeLength);
      largeSlices.forEach((slice, index) => {
        assert.ok(readSlice(file, slice).equals(expected[index]), `differs at ${slice[0]}`);
      });
      emptyFolder(session.browser.downloads);
      if (checksLargeDigests) {
        assert.deepEqual(await shownDigests(session.tab), digests);
      }
    });
  });

  describe("refuses, says why and offers nothing", () => {
    // Each case follows a good conversion, whose offer must not survive it.
    async function afterGoodConversion() {
      assert.equal((await pick(session.tab, randomImage(5000))).result, true);
    }

    function refused(state, mentions) {
      assert.equal(state.result, false);
      assert.equal(state.href, null);
      for (const words of mentions) {
        assert.ok(state.failure.includes(words), `"${state.failure}" lacks "${words}"`);
      }
    }

    it("a folder picked as the image", { skip: browserName === "firefox" &&
        "Firefox's driver cannot pick a folder" }, async () => {
      await afterGoodConversion();
      const folder = scratchFolder();
      refused(await pick(session.tab, folder), [path.basename(folder), "could not be read"]);
    });

    it("a file removed before it is read", async () => {
      await afterGoodConversion();
      const image = randomImage(5000, "removed.rom");
      await stash(session.tab, [image]);
      fs.rmSync(image);
      refused(await dropStashed(session.tab), ["removed.rom", "could not be read"]);
    });

    it("a file cut short before it is read", async () => {
      await afterGoodConversion();
      const image = randomImage(5000, "changed.rom");
      await stash(session.tab, [image]);
      fs.truncateSync(image, 1000);
      refused(await dropStashed(session.tab), ["changed.rom", "could not be read"]);
    });

    it("two files dropped at once", async () => {
      await afterGoodConversion();
      await stash(session.tab, [randomImage(5000, "one.rom"), randomImage(5000, "two.rom")]);
      refused(await dropStashed(session.tab), ["2 files"]);
    });
  });

  it("a dropped file converts as a picked one", async () => {
    const image = randomImage(256 * KiB);
    const expected = fs.readFileSync(convertNatively(image));
    await stash(session.tab, [image]);
    assert.equal((await dropStashed(session.tab)).failure, null);
    const file = await session.browser.savedImage(() => session.tab.click("#save"), expected.length);
    assert.ok(fs.readFileSync(file).equals(expected));
    emptyFolder(session.browser.downloads);
  });

  it("offers only the last of two picked images", async () => {
    const first = await pick(session.tab, randomImage(5000));
    await convertsAsNatively(session, randomImage(6000));
    assert.notEqual((await shown(session.tab)).href, first.href);
  });

  // A read of an earlier pick that ends after a later pick must leave
  // nothing of the earlier file on the page: neither its image nor its
  // checksums, under the later file's name.
  describe("a slow read of an earlier pick never shows under a later one", () => {
    for (const [stage, hold, firstLength] of [
      ["reading its head", (tab) => holdReads(tab, "first.rom", 0), 5 * MiB],
      ["reading its checksums", (tab) => holdReads(tab, "first.rom", 1), 5 * MiB],
      // An empty file has no slice to read: its checksums wait only for these.
      ["making the hashers of an empty file", holdHashers, 0],
    ]) {
      it(`held while ${stage}`, async () => {
        const tab = await openTab(session.browser);
        try {
          const first = randomImage(firstLength, "first.rom");
          await hold(tab);
          await tab.pick("#image", first);
          await tab.waitFor(() => window.held > 0);
          const second = randomImage(6000, "second.rom");
          const native = convertNatively(second);
          assert.equal((await pick(tab, second)).failure, null);
          await checkDigests(tab, second, native);
          await tab.evaluate(() => window.release());
          await tab.waitFor(() => window.resumed === window.held);
          // Time for whatever the first read would still do.
          await new Promise((resolve) => setTimeout(resolve, 500));
          const picked = await tab.evaluate(() => document.getElementById("picked").textContent);
          assert.match(picked, /^second\.rom/);
          await checkDigests(tab, second, native);
          const file = await session.browser.savedImage(() => tab.click("#save"), fs.statSync(native).size);
          assert.ok(fs.readFileSync(file).equals(fs.readFileSync(native)), "the first pick's image was offered");
        } finally {
          await tab.close();
          emptyFolder(session.browser.downloads);
        }
      });
    }
  });

  it("answers a pick whose every read a garbage collection follows", {
    skip: browserName !== "chromium" && "only Chromium lets a page start a garbage collection",
  }, async () => {
    const tab = await openTab(session.browser);
    try {
      await collectDuringReads(tab);
      // The head, and then three slices for the checksums.
      const image = randomImage(10 * MiB);
      const native = convertNatively(image);
      assert.equal((await pick(tab, image)).failure, null);
      await checkDigests(tab, image, native);
    } finally {
      await tab.close();
    }
  });

  it("withdraws its offer and shows no checksum when the file is cut short while hashed", async () => {
    const tab = await openTab(session.browser);
    try {
      const image = randomImage(10 * MiB, "cut.rom");
      // The head, the first slice, and then the second slice is held.
      await holdReads(tab, "cut.rom", 2);
      assert.equal((await pick(tab, image)).result, true);
      await tab.waitFor(() => window.held > 0);
      fs.truncateSync(image, 5 * MiB);
      await answer(tab, () => tab.evaluate(() => window.release()));
      const state = await shown(tab);
      assert.equal(state.result, false);
      assert.equal(state.href, null);
      assert.match(state.failure, /^cut\.rom could not be read to its end/);
      assert.deepEqual(await shownDigests(tab), []);
      assert.equal(await tab.evaluate(() => document.getElementById("digests").hidden), true);
    } finally {
      await tab.close();
    }
  });

  // As on a phone short of memory: one hook makes a hasher's making fail,
  // another its hashing.
  describe("says when the checksums cannot be computed, and still offers the image", () => {
    for (const [what, failHasher] of [
      ["a hasher cannot be made", () => {
        hashwasm.createSHA1 = () => Promise.reject(new Error("no memory for a hasher"));
      }],
      ["a hasher fails while hashing", () => {
        const create = hashwasm.createSHA256;
        hashwasm.createSHA256 = async (...options) => {
          const hasher = await create(...options);
          hasher.update = () => {
            throw new RangeError("no memory to hash");
          };
          return hasher;
        };
      }],
    ]) {
      it(`where ${what}`, async () => {
        const tab = await openTab(session.browser);
        try {
          await tab.evaluate(failHasher);
          const image = randomImage(5000);
          const expected = fs.readFileSync(convertNatively(image));
          assert.equal((await pick(tab, image)).failure, null);
          await tab.waitFor(() => !document.getElementById("digest-failure").hidden);
          const state = await tab.evaluate(() => ({
            said: document.getElementById("digest-failure").textContent,
            values: document.querySelectorAll("#digests code").length,
            progress: !document.getElementById("digest-progress-row").hidden,
            unhandled: window.unhandled,
          }));
          assert.match(state.said, /^The checksums could not be computed: no memory .*EXKANJI\.ROM is not affected/);
          assert.deepEqual(state, { said: state.said, values: 0, progress: false, unhandled: [] });
          const file = await session.browser.savedImage(() => tab.click("#save"), expected.length);
          assert.ok(fs.readFileSync(file).equals(expected));
        } finally {
          await tab.close();
          emptyFolder(session.browser.downloads);
        }
      });
    }
  });

  // The values people compare by eye with a ROM list.
  it("shows each checksum on one line beside its button from a tablet's width up", async () => {
    for (const width of [768, 1280]) {
      const tab = await openTab(session.browser, { size: { width, height: 800 } });
      try {
        await pick(tab, randomImage(5000));
        await shownDigests(tab);
        const layout = await tab.evaluate(() => [...document.querySelectorAll("#digests dd")].map((entry) => {
          const range = document.createRange();
          range.selectNodeContents(entry.querySelector("code"));
          const lines = [...range.getClientRects()];
          const button = entry.querySelector("button").getBoundingClientRect();
          return {
            lines: new Set(lines.map((line) => Math.round(line.top))).size,
            beside: button.left >= Math.max(...lines.map((line) => line.right))
              && button.top < lines[0].bottom && button.bottom > lines[0].top,
          };
        }));
        assert.deepEqual(layout, Array(8).fill({ lines: 1, beside: true }), `at ${width} pixels`);
      } finally {
        await tab.close();
      }
    }
  });

  it("copies a checksum through its button", async () => {
    // A new tab: a browser copies only from the page that has the focus,
    // which a download may have taken from the first.
    const tab = await openTab(session.browser);
    try {
      const image = randomImage(5000);
      const native = convertNatively(image);
      await pick(tab, image);
      await shownDigests(tab);
      const button = "#digest-sides section:nth-of-type(2) dd:nth-of-type(3) button";
      assert.equal(await tab.evaluate((selector) => document.querySelector(selector)
        .getAttribute("aria-label"), button), "Copy the SHA-1 of EXKANJI.ROM");
      await tab.click(button);
      await tab.waitFor((selector) => document.querySelector(selector).textContent !== "Copy", button);
      assert.equal(await tab.evaluate(
        (selector) => document.querySelector(selector).textContent, button), "Copied");
      // What was copied, pasted where a person would paste it.
      await tab.evaluate(() => {
        const pasted = document.createElement("textarea");
        pasted.id = "pasted";
        document.body.append(pasted);
        pasted.focus();
      });
      await tab.press("v", { control: true });
      assert.equal(await tab.evaluate(() => document.getElementById("pasted").value),
        consoleDigests(native)["SHA-1"]);
    } finally {
      await tab.close();
    }
  });

  it("says to select a checksum where the page may not use the clipboard", {
    skip: browserName === "webkit" && "WebKit's driver cannot take the clipboard away "
      + "before the page's own script looks for it",
  }, async () => {
    // As on a page served over plain http from another machine, which is
    // no secure context and has no clipboard.
    const tab = await session.browser.newTab();
    try {
      await tab.everyDocument(() => {
        Object.defineProperty(Navigator.prototype, "clipboard", { value: undefined });
      });
      await tab.goto(pageUrl);
      await pick(tab, randomImage(5000));
      await shownDigests(tab);
      const state = await tab.evaluate(() => ({
        buttons: document.querySelectorAll("#digests button").length,
        hint: document.getElementById("select-to-copy").hidden
          ? null : document.getElementById("select-to-copy").textContent,
        selects: getComputedStyle(document.querySelector("#digests code")).userSelect,
      }));
      assert.equal(state.buttons, 0);
      assert.match(state.hint, /^To copy a checksum, select it/);
      assert.equal(state.selects, "all");
    } finally {
      await tab.close();
    }
  });

  it("works by keyboard alone", async () => {
    // A new tab: after a download Firefox leaves the page it came from
    // unfocused, and an unfocused page opens no file chooser.
    const { browser } = session;
    const tab = await openTab(browser);
    try {
      const image = randomImage(5000);
      const expected = fs.readFileSync(convertNatively(image));
      await tab.press("Tab");
      assert.equal(await tab.evaluate(() => document.activeElement.id), "image");
      if (browser.answersFileChooser) {
        await answer(tab, () => tab.chooseByKeyboard(" ", [image]));
      } else {
        // WebKit's driver cannot answer the file chooser that Space opens:
        // the file is given to the focused input instead.
        await pick(tab, image);
      }
      await tab.press("Tab");
      assert.equal(await tab.evaluate(() => document.activeElement.id), "save");
      const file = await browser.savedImage(() => tab.press("Enter"), expected.length);
      assert.ok(fs.readFileSync(file).equals(expected));
      assert.deepEqual(await tab.evaluate(() => window.refused), []);
    } finally {
      await tab.close();
      emptyFolder(browser.downloads);
    }
  });

  it("names its controls for a screen reader", async () => {
    const names = await session.tab.evaluate(() => ({
      input: document.getElementById("image").labels[0]?.textContent,
      live: document.getElementById("report").getAttribute("aria-live"),
      alert: document.getElementById("failure").getAttribute("role"),
      language: document.documentElement.lang,
    }));
    assert.deepEqual(names, {
      input: "Kanji ROM image", live: "polite", alert: "alert", language: "en",
    });
  });

  it("made no request but for the page itself", { skip: browserName === "webkit"
      && "WebKit's driver cannot list the requests of a page "
      + "opened from disk; the served cases below check the server's log" }, () => {
    // The page's icon is a data: URL, held in the page itself.
    assert.deepEqual(session.tab.requests.filter(
      (url) => url !== pageUrl && !url.startsWith("data:image/svg+xml,")), []);
  });

  it("registers no worker from disk", () => checkNoWorker(session.tab, session.browser));

  it("without its script, says what to do and shows no picker", {
    skip: browserName !== "chromium" && "only Chromium's driver turns a tab's scripts off",
  }, async () => {
    const tab = await session.browser.newTab({ scripts: false });
    try {
      await tab.goto(pageUrl);
      const state = await tab.evaluate(() => ({
        said: document.body.innerText,
        links: [...document.querySelectorAll("noscript a")].map((link) => [link.textContent, link.href]),
        picker: document.getElementById("image").checkVisibility(),
      }));
      // The address of the published site, where the build was given one.
      const where = siteUrl ? `open ${siteUrl} in Safari` : "open it from a web host";
      assert.ok(state.said.includes("This page needs JavaScript to convert. Open it in a web "
        + `browser. On an iPhone or iPad, ${where}:`), state.said);
      assert.match(state.said, /JavaScript が必要です/);
      assert.deepEqual(state.links, siteUrl ? [[siteUrl, siteUrl], [siteUrl, siteUrl]] : []);
      assert.equal(state.picker, false);
      await screenshot(tab, "no-script");
    } finally {
      await tab.close();
    }
  });

  it("had nothing refused by its policy, and its own script and style ran", async () => {
    // A refusal while the page loads, before WebKit's listener is in, shows
    // by its effects: a script or style refused would leave these undone.
    const state = await session.tab.evaluate(() => ({
      refused: window.refused,
      title: document.title,
      border: getComputedStyle(document.getElementById("drop-zone")).borderTopStyle,
      privacy: document.getElementById("private").textContent,
    }));
    assert.deepEqual(state.refused, []);
    assert.equal(state.title, "romtweak: convert KANJI1.ROM into EXKANJI.ROM");
    assert.equal(state.border, "dashed");
    assert.match(state.privacy, /sends nothing anywhere/);
  });

  describe("served from a web host", () => {
    let server;
    let served;
    before(async () => {
      server = await serve(pageFile);
      served = { browser: session.browser, tab: await openTab(session.browser, { url: server.url }) };
    });
    after(async () => {
      await served?.tab.close();
      server?.stop();
    });

    // Each a byte past a region's first or last position, and one image
    // that holds all four regions.
    for (const length of [...regionEnds.map((end) => end + 1), 4096]) {
      it(`converts an image of ${length} bytes`, () => convertsAsNatively(served, randomImage(length)));
    }

    it("was asked for the page alone, had nothing refused and registered no worker", async () => {
      assert.deepEqual(new Set(server.requests()), new Set(["GET /romtweak.html 200"]));
      assert.deepEqual(await served.tab.evaluate(() => window.refused), []);
      await checkNoWorker(served.tab, served.browser);
    });
  });

  // The site as a web host serves it, at a sub-path: its worker takes over
  // on the first visit, the page then loads and converts with the host
  // gone, and the host's next version shows at its first load.
  describe("the site, served at a sub-path", () => {
    const subPath = "/romtweak/";
    let root;
    let host;
    let siteUrl;
    let keeper;
    let framedPhone = null;
    let firstCaches;
    before(async () => {
      root = scratchFolder();
      fs.cpSync(siteFolder, path.join(root, "romtweak"), { recursive: true });
      host = await serveFolder(root);
      siteUrl = `${host.origin}${subPath}`;
      // WebKit's automation browser drops a site's worker and its cache soon
      // after the site's last window closes: this one stays open throughout,
      // a window of its own width, where WebKit lets the worker take control.
      keeper = await openTab(session.browser, { url: siteUrl });
      // WebKit's phone tab is a frame in a page from disk, which gets a
      // worker of its own: it is registered while the host is there.
      if (browserName === "webkit") {
        framedPhone = await openTab(session.browser, { url: siteUrl, size: phone });
        await framedPhone.waitFor(() => navigator.serviceWorker.ready.then(() => true));
      }
    });
    after(async () => {
      await framedPhone?.close();
      await keeper?.close();
      await host?.stop();
    });

    // A phone's tab, on the site as it loads now.
    async function phoneTab() {
      if (framedPhone === null) {
        return openTab(session.browser, { url: siteUrl, size: phone });
      }
      await framedPhone.goto(siteUrl);
      return framedPhone;
    }

    it("is taken over by its worker on the first visit, and asks for its own files alone", async () => {
      await keeper.waitFor(() => navigator.serviceWorker.controller !== null);
      if (browserName === "chromium") {
        assert.deepEqual(await keeper.installabilityErrors(), []);
      }
      assert.deepEqual(await keeper.evaluate(() => window.refused), []);
      const ownFiles = new Set([subPath, ...fs.readdirSync(siteFolder).map((name) => subPath + name)]);
      const requests = host.requests();
      assert.ok(requests.includes(`GET ${subPath} 200`), `${requests}`);
      for (const request of requests) {
        const [method, target, status] = request.split(" ");
        assert.ok(method === "GET" && ownFiles.has(target) && ["200", "304"].includes(status),
          `the site was asked ${request}`);
      }
      firstCaches = await keeper.evaluate(() => caches.keys());
      assert.equal(firstCaches.length, 1);
    });

    it("loads and converts with the host gone", async () => {
      await host.stop();
      const offline = { browser: session.browser, tab: await phoneTab() };
      try {
        assert.equal(await siteVersion(offline.tab), "first");
        for (const length of [0, 0x5ff + 1, 4096, 256 * KiB]) {
          await convertsAsNatively(offline, randomImage(length));
        }
        assert.deepEqual(await offline.tab.evaluate(() => window.refused), []);
        await checkFits(offline.tab, phone, "site-offline");
      } finally {
        if (offline.tab !== framedPhone) {
          await offline.tab.close();
        }
      }
    });

    it("shows the host's next version at its first load, and offline after", async () => {
      // Dated later than the first by more than the second in which the
      // server tells a file's date.
      fs.cpSync(nextSiteVersion(), path.join(root, "romtweak"), { recursive: true, force: true });
      host = await serveFolder(root, host.port);
      const online = await openTab(session.browser, { url: siteUrl });
      try {
        assert.equal(await siteVersion(online), "next");
        // Once the next version's worker has taken over, it has dropped the
        // cache of the first.
        await online.waitFor((first) => caches.keys()
          .then((names) => names.length === 1 && names[0] !== first), firstCaches[0]);
      } finally {
        await online.close();
      }
      await host.stop();
      const offline = await openTab(session.browser, { url: siteUrl });
      try {
        assert.equal(await siteVersion(offline), "next");
      } finally {
        await offline.close();
      }
    });

    it("converts as before where its worker is refused", async () => {
      const lacking = scratchFolder();
      fs.cpSync(siteFolder, path.join(lacking, "romtweak"), { recursive: true });
      fs.rmSync(path.join(lacking, "romtweak", "service-worker.js"));
      const refusing = await serveFolder(lacking);
      const served = { browser: session.browser, tab: null };
      try {
        served.tab = await openTab(session.browser, { url: `${refusing.origin}${subPath}` });
        await served.tab.waitFor(() => navigator.serviceWorker.getRegistrations()
          .then((found) => found.length === 0));
        await convertsAsNatively(served, randomImage(4096));
        assert.ok(refusing.requests().includes(`GET ${subPath}service-worker.js 404`),
          `${refusing.requests()}`);
        assert.deepEqual(await served.tab.evaluate(() => [window.refused, window.unhandled]), [[], []]);
      } finally {
        await served.tab?.close();
        await refusing.stop();
      }
    });
  });

  describe("in Japanese where the browser prefers it", () => {
    let japanese;
    before(async () => {
      japanese = await openBrowser({ language: "ja", size: phone });
    });
    after(async () => {
      await japanese?.browser.close();
    });

    it("speaks Japanese, converts, fits a phone and passes the audit", async () => {
      const texts = await japanese.tab.evaluate(() => ({
        language: document.documentElement.lang,
        label: document.getElementById("image").labels[0].textContent,
      }));
      assert.deepEqual(texts, { language: "ja", label: "漢字ROMイメージ" });
      await convertsAsNatively(japanese, randomImage(5000, "漢字ROM.rom"));
      assert.equal(await japanese.tab.evaluate(() => document.getElementById("save").textContent),
        "EXKANJI.ROM を保存");
      await checkFits(japanese.tab, phone, "ja");
      await audit(japanese.tab);
    });

    it("refuses in Japanese", async () => {
      await stash(japanese.tab, [randomImage(10, "a.rom"), randomImage(10, "b.rom")]);
      assert.match((await dropStashed(japanese.tab)).failure, /^ファイルは 1 つずつ/);
    });
  });

  // Phone and desktop widths, light and dark, kept for a person to look at,
  // and audited for accessibility with a file picked and its checksums shown.
  describe("fits every screen", () => {
    for (const scheme of ["light", "dark"]) {
      it(`in ${scheme}`, async () => {
        const viewed = scheme === "light"
          ? { browser: session.browser, tab: await openTab(session.browser, { size: phone }) }
          : await openBrowser({ scheme, size: phone });
        try {
          const brightness = await viewed.tab.evaluate(() => getComputedStyle(document.body)
            .backgroundColor.match(/\d+/g).slice(0, 3).reduce((sum, part) => sum + Number(part), 0));
          assert.ok(scheme === "light" ? brightness > 600 : brightness < 150,
            `a ${scheme} page with a background of brightness ${brightness} in 765`);
          // A long name that a phone must wrap, not scroll sideways for.
          await pick(viewed.tab, randomImage(262144, `${"KANJI1_dump_".repeat(8)}.ROM`));
          await shownDigests(viewed.tab);
          await audit(viewed.tab);
          await checkFits(viewed.tab, phone, scheme);
          const desktop = { width: 1280, height: 800 };
          await viewed.tab.resize(desktop.width, desktop.height);
          await checkFits(viewed.tab, desktop, scheme);
        } finally {
          await (viewed.browser === session.browser ? viewed.tab.close() : viewed.browser.close());
        }
      });
    }
  });
});
