// romtweak.html in a real browser, used as a person uses it: opened from
// disk, a file picked through its file input or dropped on it, the result
// saved through its link. Every saved EXKANJI.ROM must equal the console
// program's output for the same image.
//
//   node page_test.mjs chromium|firefox
//
// ROMTWEAK_PAGE names the page, ROMTWEAK_NATIVE the console program built from
// the same source, ROMTWEAK_SCREENSHOTS the folder the screenshots go to.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";
import { browserNames, launchBrowser, newTab, savedImage } from "./browsers.mjs";

const browserName = process.argv[2];
assert.ok(browserNames.includes(browserName), `say one of ${browserNames}`);
const pageUrl = pathToFileURL(process.env.ROMTWEAK_PAGE).href;
const nativeProgram = process.env.ROMTWEAK_NATIVE;
const screenshots = process.env.ROMTWEAK_SCREENSHOTS;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `romtweak-page-${browserName}-`));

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
// colour scheme asked for.
async function openBrowser({ language = "en", scheme = "light" } = {}) {
  const downloads = scratchFolder();
  const launched = await launchBrowser(browserName, { language, scheme, downloads });
  const session = { ...launched, scheme, requests: [] };
  session.page = await openTab(session);
  return session;
}

// A new tab on the page, whose requests go on the session's list.
async function openTab(session) {
  const page = await newTab(session.browser, browserName, session.scheme);
  page.on("request", (request) => session.requests.push(request.url()));
  // What the page's policy refused: a try at a request shows here even where
  // the driver does not report the request itself.
  await page.evaluateOnNewDocument(() => {
    window.refused = [];
    document.addEventListener("securitypolicyviolation", (event) => {
      window.refused.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  await page.goto(pageUrl);
  return page;
}

// What the page shows now.
function shown(page) {
  return page.evaluate(() => ({
    result: !document.getElementById("result").hidden,
    failure: document.getElementById("failure").hidden
      ? null : document.getElementById("failure").textContent,
    href: document.getElementById("save").getAttribute("href"),
  }));
}

// Does `act` and waits for the page's answer to it: a result or a failure
// shown anew, never what an earlier file left on the page.
async function answer(page, act) {
  await page.evaluate(() => {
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
  await page.waitForFunction(() => window.answered);
  return shown(page);
}

const pick = (page, file) => answer(page, async () => (await page.$("#image")).uploadFile(file));

// Picks `image`, saves what the page offers and gives the saved file's path.
async function convertInPage(session, image) {
  const state = await pick(session.page, image);
  assert.equal(state.failure, null);
  return savedImage(session, () => session.page.click("#save"));
}

function emptyFolder(folder) {
  for (const name of fs.readdirSync(folder)) {
    fs.rmSync(path.join(folder, name), { recursive: true, force: true });
  }
}

// Files picked into an input of the test's own, to be dropped on the page later.
async function stash(page, files) {
  await page.evaluate(() => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    input.hidden = true;
    input.id = "stash";
    document.getElementById("stash")?.remove();
    document.body.append(input);
  });
  await (await page.$("#stash")).uploadFile(...files);
  // Chromium looks at a picked file's length only when first asked for it:
  // asked now, before the test changes the file, as a person's pick would be.
  const sizes = await page.evaluate(
    () => [...document.getElementById("stash").files].map((file) => file.size));
  assert.deepEqual(sizes, files.map((file) => fs.statSync(file).size));
}

// Drops the stashed files on the page as a drag from the desktop would, and
// gives what the page then shows.
function dropStashed(page) {
  return answer(page, () => page.evaluate(() => {
    const carried = new DataTransfer();
    for (const file of document.getElementById("stash").files) {
      carried.items.add(file);
    }
    document.querySelector("main").dispatchEvent(
      new DragEvent("drop", { dataTransfer: carried, bubbles: true, cancelable: true }));
  }));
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
      it(`an image of ${length} bytes`, async () => {
        const image = randomImage(length);
        const expected = fs.readFileSync(convertNatively(image));
        const file = await convertInPage(session, image);
        assert.ok(fs.readFileSync(file).equals(expected), "the saved image differs");
        emptyFolder(session.downloads);
      });
    }

    it("an image under any name", async () => {
      for (const name of ["kanji1.rom", "KANJI ROM (dump 2).bin", "漢字ROM.rom", "no-extension"]) {
        const image = randomImage(5000, name);
        const expected = fs.readFileSync(convertNatively(image));
        const file = await convertInPage(session, image);
        assert.ok(fs.readFileSync(file).equals(expected), `differs for ${name}`);
        const shown = await session.page.$eval("#picked", (element) => element.textContent);
        assert.ok(shown.includes(name) && shown.includes("5,000"), `shown: ${shown}`);
        emptyFolder(session.downloads);
      }
    });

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
      fs.rmSync(native);

      const file = await convertInPage(session, image);
      assert.equal(fs.statSync(file).size, largeLength);
      largeSlices.forEach((slice, index) => {
        assert.ok(readSlice(file, slice).equals(expected[index]), `differs at ${slice[0]}`);
      });
      emptyFolder(session.downloads);
    });
  });

  describe("refuses, says why and offers nothing", () => {
    // Each case follows a good conversion, whose offer must not survive it.
    async function afterGoodConversion() {
      assert.equal((await pick(session.page, randomImage(5000))).result, true);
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
      refused(await pick(session.page, folder), [path.basename(folder), "could not be read"]);
    });

    it("a file removed before it is read", async () => {
      await afterGoodConversion();
      const image = randomImage(5000, "removed.rom");
      await stash(session.page, [image]);
      fs.rmSync(image);
      refused(await dropStashed(session.page), ["removed.rom", "could not be read"]);
    });

    it("a file cut short before it is read", async () => {
      await afterGoodConversion();
      const image = randomImage(5000, "changed.rom");
      await stash(session.page, [image]);
      fs.truncateSync(image, 1000);
      refused(await dropStashed(session.page), ["changed.rom", "could not be read"]);
    });

    it("two files dropped at once", async () => {
      await afterGoodConversion();
      await stash(session.page, [randomImage(5000, "one.rom"), randomImage(5000, "two.rom")]);
      refused(await dropStashed(session.page), ["2 files"]);
    });
  });

  it("a dropped file converts as a picked one", async () => {
    const image = randomImage(256 * KiB);
    const expected = fs.readFileSync(convertNatively(image));
    await stash(session.page, [image]);
    assert.equal((await dropStashed(session.page)).failure, null);
    const file = await savedImage(session, () => session.page.click("#save"));
    assert.ok(fs.readFileSync(file).equals(expected));
    emptyFolder(session.downloads);
  });

  it("offers only the last of two picked images", async () => {
    const second = randomImage(6000);
    const expected = fs.readFileSync(convertNatively(second));
    const first = await pick(session.page, randomImage(5000));
    const file = await convertInPage(session, second);
    assert.ok(fs.readFileSync(file).equals(expected));
    assert.notEqual((await shown(session.page)).href, first.href);
    emptyFolder(session.downloads);
  });

  it("works by keyboard alone", async () => {
    // A new tab: after a download Firefox leaves the page it came from
    // unfocused, and an unfocused page opens no file chooser.
    const page = await openTab(session);
    try {
      const image = randomImage(5000);
      const expected = fs.readFileSync(convertNatively(image));
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement.id), "image");
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.keyboard.press(" ")]);
      await answer(page, () => chooser.accept([image]));
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement.id), "save");
      const file = await savedImage(session, () => page.keyboard.press("Enter"));
      assert.ok(fs.readFileSync(file).equals(expected));
      assert.deepEqual(await page.evaluate(() => window.refused), []);
    } finally {
      await page.close();
      emptyFolder(session.downloads);
    }
  });

  it("names its controls for a screen reader", async () => {
    const names = await session.page.evaluate(() => ({
      input: document.getElementById("image").labels[0]?.textContent,
      live: document.getElementById("report").getAttribute("aria-live"),
      alert: document.getElementById("failure").getAttribute("role"),
      language: document.documentElement.lang,
    }));
    assert.deepEqual(names, {
      input: "Kanji ROM image", live: "polite", alert: "alert", language: "en",
    });
  });

  it("made no request but for the page itself", async () => {
    assert.deepEqual(session.requests.filter((url) => url !== pageUrl), []);
    assert.deepEqual(await session.page.evaluate(() => window.refused), []);
    const privacy = await session.page.$eval("#private", (element) => element.textContent);
    assert.match(privacy, /sends nothing anywhere/);
  });

  describe("in Japanese where the browser prefers it", () => {
    let japanese;
    before(async () => {
      japanese = await openBrowser({ language: "ja" });
    });
    after(async () => {
      await japanese?.browser.close();
    });

    it("speaks Japanese, and converts", async () => {
      const texts = await japanese.page.evaluate(() => ({
        language: document.documentElement.lang,
        label: document.getElementById("image").labels[0].textContent,
      }));
      assert.deepEqual(texts, { language: "ja", label: "漢字ROMイメージ" });
      const image = randomImage(5000);
      const expected = fs.readFileSync(convertNatively(image));
      const file = await convertInPage(japanese, image);
      assert.ok(fs.readFileSync(file).equals(expected));
      assert.equal(await japanese.page.$eval("#save", (element) => element.textContent),
        "EXKANJI.ROM を保存");
      await japanese.page.setViewport({ width: 360, height: 740 });
      fs.mkdirSync(screenshots, { recursive: true });
      await japanese.page.screenshot({ path: path.join(screenshots, `${browserName}-360x740-ja.png`) });
    });

    it("refuses in Japanese", async () => {
      await stash(japanese.page, [randomImage(10, "a.rom"), randomImage(10, "b.rom")]);
      assert.match((await dropStashed(japanese.page)).failure, /^ファイルは 1 つずつ/);
    });
  });

  // Phone and desktop widths, light and dark, kept for a person to look at.
  describe("fits every screen", () => {
    for (const scheme of ["light", "dark"]) {
      it(`in ${scheme}`, async () => {
        const viewed = scheme === "light" ? session : await openBrowser({ scheme });
        try {
          const brightness = await viewed.page.evaluate(() => getComputedStyle(document.body)
            .backgroundColor.match(/\d+/g).slice(0, 3).reduce((sum, part) => sum + Number(part), 0));
          assert.ok(scheme === "light" ? brightness > 600 : brightness < 150,
            `a ${scheme} page with a background of brightness ${brightness} in 765`);
          // A long name that a phone must wrap, not scroll sideways for.
          await pick(viewed.page, randomImage(262144, `${"KANJI1_dump_".repeat(8)}.ROM`));
          for (const [width, height] of [[360, 740], [1280, 800]]) {
            await viewed.page.setViewport({ width, height });
            const scrolls = await viewed.page.evaluate(
              () => document.documentElement.scrollWidth > window.innerWidth);
            assert.equal(scrolls, false, `scrolls sideways at ${width} pixels`);
            fs.mkdirSync(screenshots, { recursive: true });
            await viewed.page.screenshot({
              path: path.join(screenshots, `${browserName}-${width}x${height}-${scheme}.png`),
            });
          }
        } finally {
          if (viewed !== session) {
            await viewed.browser.close();
          }
        }
      });
    }
  });
});
