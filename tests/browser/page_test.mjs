// romtweak.html in a real browser, used as a person uses it: opened from
// disk, a file picked through its file input or dropped on it, the result
// saved through its link. Every saved EXKANJI.ROM must equal the console
// program's output for the same image, and every checksum the page shows
// must equal what the console's own tools give. The site's own cases are in
// site_test.mjs.
//
//   node page_test.mjs chromium|firefox|webkit
//
// page_actions.mjs tells what it reads, and how to run one case by name.
// WebKit needs a display (xvfb-run); what its driver cannot do is skipped,
// each with its reason.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { pathToFileURL } from "node:url";
import {
  GiB, KiB, MiB, answer, beforeCases, browserForSuite, browserName, checkChecksums, checkFits,
  convertInPage, convertNatively, convertsAsNatively, emptyFolder, expectedChecksums,
  openBrowser, openTab, pageFile, pageUrl, phone, pick, randomImage, scratch, scratchFolder,
  pageMadeWith, screenshot, shown, shownChecksums,
} from "./page_actions.mjs";
import { texts } from "../../web/page/texts.js";
import { charactersNoFontHas } from "./fonts.mjs";
import { browsersOwn, languageCases, spoken } from "./languages.mjs";
import { referenceChecksums } from "./reference_checksums.mjs";
import { shiftRegions } from "./shift_regions.mjs";
import { serveFolder } from "./web_host.mjs";

const axeSource = fs.readFileSync(new URL("node_modules/axe-core/axe.min.js", import.meta.url), "utf8");
// WCAG 2.0, 2.1 and 2.2 at levels A and AA, and axe's own best practices.
const auditTags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"];

// The shift regions' first and last positions, to cut inputs around them.
const regionEnds = shiftRegions.flatMap(({ first, last }) => [first, last]);
const lengths = [
  0, 1,
  ...regionEnds.flatMap((end) => [end, end + 1, end + 2]),
  4096, 256 * KiB, 3 * MiB + 17,
  // Long enough to be hashed in the page's ring of workers.
  24 * MiB + 17,
];
// A sparse image longer than a 32-bit count, read by the page only in part.
const largeLength = 3 * GiB;
const largeSlices = [[0, 8 * KiB], [GiB, 4 * KiB], [largeLength - 4 * KiB, 4 * KiB]];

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

// Keeps in window.streamsRead an entry, naming its file, for each stream that
// the page is reading: a reader taken from it, which has neither come to its
// end nor been cancelled.
function watchStreamsRead(tab) {
  return tab.evaluate(() => {
    window.streamsRead = new Set();
    const stream = Blob.prototype.stream;
    Blob.prototype.stream = function () {
      const made = stream.call(this);
      const name = this instanceof File ? this.name : "a slice";
      const getReader = made.getReader;
      made.getReader = function (...options) {
        const reader = getReader.apply(this, options);
        const reading = { name };
        window.streamsRead.add(reading);
        const { read, cancel } = reader;
        reader.read = async function (...into) {
          const got = await read.apply(this, into);
          if (got.done) {
            window.streamsRead.delete(reading);
          }
          return got;
        };
        reader.cancel = function (...reason) {
          window.streamsRead.delete(reading);
          return cancel.apply(this, reason);
        };
        return reader;
      };
      return made;
    };
  });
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

describe(`romtweak.html in ${browserName}`, () => {
  const session = browserForSuite();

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
    const checksLargeChecksums = browserName === "chromium";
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
      const checksums = checksLargeChecksums ? expectedChecksums(image, native) : null;
      fs.rmSync(native);

      const file = await convertInPage(session, image, largeLength);
      assert.equal(fs.statSync(file).size, largeLength);
      largeSlices.forEach((slice, index) => {
        assert.ok(readSlice(file, slice).equals(expected[index]), `differs at ${slice[0]}`);
      });
      emptyFolder(session.browser.downloads);
      if (checksLargeChecksums) {
        assert.deepEqual(await shownChecksums(session.tab), checksums);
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

  // A drag from the desktop drops only where the page cancels its dragover:
  // else the browser opens the ROM in place of the page. Its drop effect is
  // read where the engine lets a page's own DataTransfer hold one (Firefox).
  it("takes a file dragged over it, as a copy", async () => {
    await stash(session.tab, [randomImage(5000)]);
    const drag = await session.tab.evaluate(() => {
      const probe = new DataTransfer();
      probe.dropEffect = "copy";
      const carried = new DataTransfer();
      carried.items.add(document.getElementById("stash").files[0]);
      const over = new DragEvent("dragover", { dataTransfer: carried, bubbles: true, cancelable: true });
      document.querySelector("main").dispatchEvent(over);
      const shown = document.getElementById("drop-zone").classList.contains("dragging");
      document.dispatchEvent(new DragEvent("dragleave", { dataTransfer: carried, bubbles: true }));
      return {
        cancelled: over.defaultPrevented,
        effect: probe.dropEffect === "copy" ? carried.dropEffect : "copy",
        shown,
      };
    });
    assert.deepEqual(drag, { cancelled: true, effect: "copy", shown: true });
  });

  it("says what it still reads of the picked file when saving", async () => {
    for (const [length, said] of [
      [4047, "The picked file was read whole when it was picked."],
      [4048, "The picked file was read whole when it was picked."],
      [4049, "all but its first 4,048 bytes are read from it only then."],
    ]) {
      const image = randomImage(length);
      const converted = fs.statSync(convertNatively(image)).size;
      await pick(session.tab, image);
      const help = await session.tab.evaluate(() => document.getElementById("keep").textContent);
      assert.ok(help.startsWith(`EXKANJI.ROM: ${converted.toLocaleString(browsersOwn.speaks)} bytes.`)
        && help.endsWith(said), `for ${length} bytes: ${help}`);
    }
  });

  // A pick, a drop of another file, then the first file picked again: the
  // page must take the first again, not keep the dropped one.
  it("takes a file picked again after a drop", async () => {
    const first = randomImage(5000, "first.rom");
    await pick(session.tab, first);
    await stash(session.tab, [randomImage(6000, "dropped.rom")]);
    assert.equal((await dropStashed(session.tab)).failure, null);
    const shownName = () => session.tab.evaluate(() => document.getElementById("picked").textContent);
    assert.match(await shownName(), /^dropped\.rom/);
    await convertsAsNatively(session, first);
    assert.match(await shownName(), /^first\.rom/);
  });

  // A second file dropped while the first one's checksums are computed, by a
  // hook in an MD5 hasher's update, at the first piece of the file itself
  // (the rewritten head comes first), in its last slice: the first file's
  // checksums must never show, not even for a moment.
  it("never shows an earlier file's checksums once a later one is picked", async () => {
    const tab = await openTab(session.browser);
    try {
      const later = randomImage(6000, "later.rom");
      await stash(tab, [later]);
      await tab.evaluate(() => {
        window.shownNames = [];
        new MutationObserver(() => {
          for (const heading of document.querySelectorAll("#checksum-sides h3")) {
            window.shownNames.push(heading.textContent);
          }
        }).observe(document.getElementById("checksum-sides"), { childList: true, subtree: true });
        const create = hashwasm.createMD5;
        let dropped = false;
        hashwasm.createMD5 = async (...options) => {
          const hasher = await create(...options);
          const update = hasher.update.bind(hasher);
          hasher.update = (bytes) => {
            if (!dropped && bytes.length > 4096) {
              dropped = true;
              const carried = new DataTransfer();
              carried.items.add(document.getElementById("stash").files[0]);
              document.querySelector("main").dispatchEvent(
                new DragEvent("drop", { dataTransfer: carried, bubbles: true, cancelable: true }));
            }
            return update(bytes);
          };
          return hasher;
        };
      });
      const earlier = randomImage(MiB, "earlier.rom");
      await tab.pick("#image", earlier);
      const native = convertNatively(later);
      await checkChecksums(tab, later, native);
      const names = await tab.evaluate(() => window.shownNames);
      assert.ok(!names.includes("earlier.rom"), `shown: ${names}`);
    } finally {
      await tab.close();
    }
  });

  // The page lets itself draw and answer while it hashes: at least once a
  // slice of the file, counted by the messages it posts itself to yield.
  // Where it hashes alone: with workers, its own thread only reads.
  it("yields while it hashes a long image alone", async () => {
    const tab = await openTab(session.browser);
    try {
      await tab.evaluate(() => {
        delete window.Worker;
        window.yields = 0;
        window.addEventListener("message", (event) => {
          if (event.source === window && event.data === "romtweak-yield") {
            ++window.yields;
          }
        });
      });
      const slices = 6;
      await pick(tab, randomImage(slices * 4 * MiB - 7));
      await shownChecksums(tab);
      const yields = await tab.evaluate(() => window.yields);
      assert.ok(yields >= slices, `${yields} yields while hashing ${slices} slices`);
    } finally {
      await tab.close();
    }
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
          await checkChecksums(tab, second, native);
          await tab.evaluate(() => window.release());
          await tab.waitFor(() => window.resumed === window.held);
          // Time for whatever the first read would still do.
          await new Promise((resolve) => setTimeout(resolve, 500));
          const picked = await tab.evaluate(() => document.getElementById("picked").textContent);
          assert.match(picked, /^second\.rom/);
          await checkChecksums(tab, second, native);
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
      await checkChecksums(tab, image, native);
    } finally {
      await tab.close();
    }
  });

  // By the page itself, a slice at a time (its second held), or by its ring
  // of workers for a long image, which reads the file as one stream (held).
  for (const { length, heldFrom } of [
    { length: 10 * MiB, heldFrom: 2 }, { length: 24 * MiB + 17, heldFrom: 1 },
  ]) {
    it(`withdraws its offer and shows no checksum when a file of ${length} bytes is cut short while hashed`, async () => {
      const tab = await openTab(session.browser);
      try {
        const image = randomImage(length, "cut.rom");
        await holdReads(tab, "cut.rom", heldFrom);
        assert.equal((await pick(tab, image)).result, true);
        await tab.waitFor(() => window.held > 0);
        fs.truncateSync(image, 5 * MiB);
        await answer(tab, () => tab.evaluate(() => window.release()));
        const state = await shown(tab);
        assert.equal(state.result, false);
        assert.equal(state.href, null);
        assert.match(state.failure, /^cut\.rom could not be read to its end/);
        assert.deepEqual(await shownChecksums(tab, { failing: true }), []);
        assert.equal(await tab.evaluate(() => document.getElementById("checksums").hidden), true);
      } finally {
        await tab.close();
      }
    });
  }

  // Picks `image`, which must be offered, and waits for the page to say that
  // its checksums could not be computed: the console program's bytes for it,
  // and what the page then shows.
  async function checksumsFailAfterPick(tab, image) {
    const expected = fs.readFileSync(convertNatively(image));
    assert.equal((await pick(tab, image)).failure, null);
    // Values shown instead end the wait too, and fail the case below.
    await tab.waitFor(() => !document.getElementById("checksum-failure").hidden
      || document.querySelectorAll("#checksum-sides section").length === 2);
    const state = await tab.evaluate(() => ({
      said: document.getElementById("checksum-failure").textContent,
      values: document.querySelectorAll("#checksums code").length,
      progress: !document.getElementById("checksum-progress-row").hidden,
      unhandled: window.unhandled,
    }));
    return { expected, state };
  }

  // As on a phone short of memory: one hook makes a hasher's making fail,
  // another its hashing.
  describe("says when the checksums cannot be computed, and still offers the image", () => {
    for (const [what, failHasher] of [
      // Each fails once: the next pick's hashers work.
      ["a hasher cannot be made", () => {
        const create = hashwasm.createSHA1;
        let failed = false;
        hashwasm.createSHA1 = (...options) => {
          if (failed) {
            return create(...options);
          }
          failed = true;
          return Promise.reject(new Error("no memory for a hasher"));
        };
      }],
      ["a hasher fails while hashing", () => {
        const create = hashwasm.createSHA256;
        let failed = false;
        hashwasm.createSHA256 = async (...options) => {
          const hasher = await create(...options);
          if (!failed) {
            failed = true;
            hasher.update = () => {
              throw new RangeError("no memory to hash");
            };
          }
          return hasher;
        };
      }],
    ]) {
      it(`where ${what}`, async () => {
        const tab = await openTab(session.browser);
        try {
          await tab.evaluate(failHasher);
          const { expected, state } = await checksumsFailAfterPick(tab, randomImage(5000));
          // The browser's reason, in its own words.
          assert.match(state.said, /^The checksums could not be computed\. The browser says: "no memory [^"]*"\. EXKANJI\.ROM is not affected/);
          assert.deepEqual(state, { said: state.said, values: 0, progress: false, unhandled: [] });
          const file = await session.browser.savedImage(() => tab.click("#save"), expected.length);
          assert.ok(fs.readFileSync(file).equals(expected));
          emptyFolder(session.browser.downloads);
          // The next file's checksums stand alone, with nothing said of the last.
          await convertsAsNatively({ browser: session.browser, tab }, randomImage(6000));
          assert.equal(await tab.evaluate(() => document.getElementById("checksum-failure").hidden), true);
        } finally {
          await tab.close();
          emptyFolder(session.browser.downloads);
        }
      });
    }
  });

  // A long image is hashed in a ring of workers, started from the page's own
  // script: each must end once its checksums are in, or once a later pick or a
  // failure has stopped the ring; where none can start, the page hashes alone.
  describe("hashes a long image in a ring of workers", () => {
    const ringLength = 24 * MiB + 17;

    // Counts the workers the page starts and ends; with `stopAt`, the first
    // is stopped once it has been sent that many messages, as a worker that
    // dies would be, its error event dispatched.
    function watchWorkers(tab, stopAt = null) {
      return tab.evaluate((stopAfter) => {
        const Started = window.Worker;
        window.workers = { started: 0, ended: 0 };
        window.Worker = class extends Started {
          constructor(...options) {
            super(...options);
            const first = window.workers.started++ === 0;
            let sent = 0;
            const send = this.postMessage.bind(this);
            this.postMessage = (...message) => {
              send(...message);
              // Its error first: WebKit drops events on a worker it has ended.
              if (first && ++sent === stopAfter) {
                this.dispatchEvent(new ErrorEvent("error", { message: "the test stopped this worker" }));
                super.terminate();
              }
            };
          }

          // Ended once, however often it is told to end.
          terminate() {
            if (!this.ended) {
              this.ended = true;
              ++window.workers.ended;
            }
            super.terminate();
          }
        };
      }, stopAt);
    }

    // Every worker the page started has ended.
    async function checkAllEnded(tab) {
      const { started, ended } = await tab.evaluate(() => window.workers);
      assert.ok(started >= 2, `the page started ${started} workers`);
      assert.equal(ended, started);
    }

    // Each case in a tab of its own, closed after it with what it saved.
    async function inOwnTab(act) {
      const tab = await openTab(session.browser);
      try {
        await act(tab);
      } finally {
        await tab.close();
        emptyFolder(session.browser.downloads);
      }
    }

    it("and ends every worker once the checksums are shown", () => inOwnTab(async (tab) => {
      await watchWorkers(tab);
      await convertsAsNatively({ browser: session.browser, tab }, randomImage(ringLength));
      await checkAllEnded(tab);
    }));

    // The page's own thread hashes an image shorter than this; the ring, one
    // this long or longer.
    const ringFrom = 16 * MiB;
    for (const { length, ring } of [
      { length: ringFrom - 1, ring: false },
      { length: ringFrom, ring: true },
    ]) {
      it(`and hashes ${length} bytes ${ring ? "in the ring" : "on the page's own thread"}`,
        () => inOwnTab(async (tab) => {
          await watchWorkers(tab);
          await convertsAsNatively({ browser: session.browser, tab }, randomImage(length));
          if (ring) {
            await checkAllEnded(tab);
          } else {
            assert.deepEqual(await tab.evaluate(() => window.workers), { started: 0, ended: 0 });
          }
        }));
    }

    // However far the reads run ahead of the hashing, as on a phone with a
    // large image, the slices in flight never outgrow the pool's 16 buffers.
    // The first worker is given no slice until the page has handed it as
    // many as the pool holds, and then one each 50 ms: the page must then
    // wait for a buffer back before it reads on.
    it("and never holds more slices than its pool, however slow its workers", () => inOwnTab(async (tab) => {
      const poolSize = 16;
      await tab.evaluate((heldUntil) => {
        const Started = window.Worker;
        const send = Started.prototype.postMessage;
        // In flight: from the page's hand-over to the first worker to the
        // last worker's return.
        const ring = { workers: [], entered: 0, returned: 0, most: 0 };
        window.ring = ring;
        const held = [];
        let delivering = false;
        const deliverNext = () => {
          setTimeout(() => {
            const [worker, message, transfer] = held.shift();
            send.call(worker, message, transfer);
            if (held.length > 0) {
              deliverNext();
            } else {
              delivering = false;
            }
          }, 50);
        };
        window.Worker = class extends Started {
          constructor(...options) {
            super(...options);
            ring.workers.push(this);
            // Before the page's own listener: counted before it is freed.
            this.addEventListener("message", (event) => {
              if (event.data?.kind === "slice" && ring.workers.at(-1) === this) {
                ++ring.returned;
              }
            });
          }

          postMessage(message, transfer) {
            const first = ring.workers[0] === this;
            if (!first || (message?.kind !== "slice" && held.length === 0)) {
              send.call(this, message, transfer);
              return;
            }
            // Kept in order: the end follows the slices held.
            held.push([this, message, transfer]);
            if (message?.kind === "slice") {
              ++ring.entered;
              ring.most = Math.max(ring.most, ring.entered - ring.returned);
            }
            if (ring.entered >= heldUntil && !delivering) {
              delivering = true;
              deliverNext();
            }
          }
        };
      }, poolSize);
      await convertsAsNatively({ browser: session.browser, tab }, randomImage(ringLength));
      const { entered, returned, most } = await tab.evaluate(() => window.ring);
      assert.equal(entered, Math.ceil(ringLength / MiB));
      assert.equal(returned, entered);
      assert.equal(most, poolSize, `the page had ${most} slices in flight at once`);
    }));

    it("and hashes alone where no worker can start", () => inOwnTab(async (tab) => {
      await tab.evaluate(() => {
        delete window.Worker;
      });
      await convertsAsNatively({ browser: session.browser, tab }, randomImage(ringLength));
    }));

    // What the page then says, with the browser's reason quoted.
    for (const { what, reason, breakRing } of [
      { what: "a worker stops while hashing", reason: "the test stopped this worker",
        breakRing: (tab) => watchWorkers(tab, 4) },
      // The workers' hash-wasm is the page's own block, to which this is added.
      { what: "a worker cannot make a hasher", reason: "no memory for a hasher",
        breakRing: (tab) => tab.evaluate(() => {
          document.getElementById("checksum-library").textContent
            += "\nhashwasm.createSHA1 = () => Promise.reject(new Error('no memory for a hasher'));\n";
        }) },
    ]) {
      it(`and says so where ${what}, and still offers the image`, () => inOwnTab(async (tab) => {
        await breakRing(tab);
        const { expected, state } = await checksumsFailAfterPick(tab, randomImage(ringLength));
        assert.ok(state.said.includes(`The browser says: "${reason}"`), state.said);
        assert.deepEqual(state, { said: state.said, values: 0, progress: false, unhandled: [] });
        const file = await session.browser.savedImage(() => tab.click("#save"), expected.length);
        assert.ok(fs.readFileSync(file).equals(expected));
      }));
    }

    it("and ends the earlier workers when a later file is picked", () => inOwnTab(async (tab) => {
      await watchWorkers(tab);
      const earlier = randomImage(ringLength, "earlier.rom");
      // Every read of it after the head is held, so that the later pick
      // comes while the workers wait for their first slice.
      await holdReads(tab, "earlier.rom", 1);
      await pick(tab, earlier);
      await tab.waitFor(() => window.held > 0);
      const later = randomImage(6000, "later.rom");
      const native = convertNatively(later);
      await pick(tab, later);
      await checkChecksums(tab, later, native);
      // Ended by the later pick itself, not by the earlier read's return.
      await checkAllEnded(tab);
      await tab.evaluate(() => window.release());
    }));

    // The earlier ring's loop, waiting for its workers' buffers, must end
    // too, letting its file's stream go.
    it("and lets the earlier file go when a later one is picked mid-way", {
      skip: browserName === "webkit" && "WebKit's ring reads a stream of each slice, and holds none while it waits",
    }, () => inOwnTab(async (tab) => {
      const earlier = randomImage(ringLength, "earlier.rom");
      await tab.evaluate(() => {
        // The workers hold every slice: the page waits for a buffer back.
        const Started = window.Worker;
        window.Worker = class extends Started {
          postMessage(message, transfer) {
            super.postMessage(message?.kind === "slice" ? { kind: "held" } : message,
              message?.kind === "slice" ? [] : transfer);
          }
        };
      });
      await watchStreamsRead(tab);
      await pick(tab, earlier);
      await tab.waitFor(() => window.streamsRead.size === 1);
      await convertsAsNatively({ browser: session.browser, tab }, randomImage(6000));
      assert.deepEqual(await tab.evaluate(() => [...window.streamsRead]), []);
    }));
  });

  // The values people compare by eye with a ROM list.
  it("shows each checksum on one line beside its button from a tablet's width up", async () => {
    for (const width of [768, 1280]) {
      const tab = await openTab(session.browser, { size: { width, height: 800 } });
      try {
        await pick(tab, randomImage(5000));
        await shownChecksums(tab);
        const layout = await tab.evaluate(() => [...document.querySelectorAll("#checksums dd")].map((entry) => {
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
      await shownChecksums(tab);
      const button = "#checksum-sides section:nth-of-type(2) dd:nth-of-type(3) button";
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
        referenceChecksums(native)["SHA-1"]);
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
      await shownChecksums(tab);
      const state = await tab.evaluate(() => ({
        buttons: document.querySelectorAll("#checksums button").length,
        hint: document.getElementById("select-to-copy").hidden
          ? null : document.getElementById("select-to-copy").textContent,
        selects: getComputedStyle(document.querySelector("#checksums code")).userSelect,
      }));
      assert.equal(state.buttons, 0);
      assert.match(state.hint, /^To copy a checksum, select it/);
      assert.equal(state.selects, "all");
    } finally {
      await tab.close();
    }
  });

  // iOS gives a web app opened from the home screen no downloads: there the
  // page hands EXKANJI.ROM to the share sheet, whose Save to Files saves it.
  // No engine here has a home screen's navigator.standalone or file sharing,
  // so stand-ins take their place; the page asks for them only at the pick.
  describe("saves through the share sheet on an iPhone's home screen", () => {
    const homeScreen = { standalone: true, touchPoints: 5, share: true };
    const cases = [
      { name: "shares the image within the tap, and downloads nothing", device: homeScreen,
        replies: ["shared"], screenshot: "standalone-share" },
      { name: "says nothing when the sheet is closed, and a second tap shares again",
        device: homeScreen, replies: ["AbortError", "shared"] },
      { name: "says why when the share is refused, and keeps the control", device: homeScreen,
        replies: ["NotAllowedError"], said: "could not be handed over" },
      { name: "says why when the file is refused, and keeps the control", device: homeScreen,
        replies: ["TypeError"], said: "could not be handed over" },
      { name: "says at the pick where it cannot share, and never shares",
        device: { ...homeScreen, share: false }, saidAtPick: "cannot save files", download: true,
        screenshot: "standalone-without-share" },
      // A share sheet that takes no files, as iOS's may for some kinds.
      { name: "says at the pick where the share refuses the file, and never shares",
        device: { ...homeScreen, share: "but not this file" }, saidAtPick: "cannot save files",
        download: true },
      { name: "downloads as before on a Mac's home screen, with no touch points",
        device: { ...homeScreen, touchPoints: 0 }, download: true },
      { name: "downloads as before in a browser's tab, even where it can share",
        device: { ...homeScreen, standalone: false }, download: true },
    ];

    // In the page: the device's navigator, a share that records each call
    // (whether the tap's activation still held, the files and their bytes)
    // and answers with the next of `replies`, and each tap on the save
    // control with whether the page kept the browser from following it.
    function standIn({ standalone, touchPoints, share }, replies) {
      const own = (name, value) => Object.defineProperty(navigator, name,
        { value, configurable: true });
      own("standalone", standalone);
      own("maxTouchPoints", touchPoints);
      window.shares = [];
      window.taps = [];
      if (share) {
        own("canShare", (data) => share === true && Array.isArray(data?.files) && data.files.length > 0);
        own("share", async (data) => {
          const call = { active: navigator.userActivation.isActive };
          window.shares.push(call);
          call.files = data.files.map((file) => file.name);
          call.bytes = Array.from(new Uint8Array(await data.files[0].arrayBuffer()));
          const reply = replies[window.shares.length - 1];
          call.answered = true;
          if (reply === "TypeError") {
            throw new TypeError("This kind of file cannot be shared.");
          } else if (reply !== "shared") {
            throw new DOMException(`The share ended: ${reply}.`, reply);
          }
        });
      } else {
        own("canShare", undefined);
        own("share", undefined);
      }
      document.addEventListener("click", (event) => {
        if (event.target.id === "save") {
          window.taps.push(event.defaultPrevented);
        }
      });
    }

    const saveFailure = (tab) => tab.evaluate(() => {
      const said = document.getElementById("save-failure");
      return said.hidden ? null : said.textContent;
    });

    for (const { name, device, replies = [], said, saidAtPick, download, screenshot: shot } of cases) {
      it(name, async () => {
        const tab = await openTab(session.browser, { size: phone, device: [standIn, device, replies] });
        try {
          const image = randomImage(5000);
          const expected = fs.readFileSync(convertNatively(image));
          assert.equal((await pick(tab, image)).failure, null);
          const atPick = await saveFailure(tab);
          assert.ok(saidAtPick ? atPick?.includes(saidAtPick) : atPick === null, `said: ${atPick}`);
          if (shot) {
            // Once the checksums are in, the page's length holds still.
            await shownChecksums(tab);
            await screenshot(tab, shot);
          }
          if (download) {
            const file = await session.browser.savedImage(() => tab.click("#save"), expected.length);
            assert.ok(fs.readFileSync(file).equals(expected));
            emptyFolder(session.browser.downloads);
            // A headless Chromium may need its click again: each one followed.
            const { taps, shares } = await tab.evaluate(() => ({ taps: window.taps, shares: window.shares.length }));
            assert.ok(taps.length > 0 && taps.every((prevented) => !prevented), `taps: ${taps}`);
            assert.equal(shares, 0);
            return;
          }
          for (const [index, reply] of replies.entries()) {
            await tab.click("#save");
            await tab.waitFor((count) => window.shares[count - 1]?.answered === true, index + 1);
            const call = await tab.evaluate((at) => window.shares[at], index);
            assert.deepEqual([call.active, call.files], [true, ["EXKANJI.ROM"]]);
            assert.ok(Buffer.from(call.bytes).equals(expected), "the shared bytes differ");
            const afterTap = await saveFailure(tab);
            if (reply === "shared" || reply === "AbortError") {
              assert.equal(afterTap, null);
            } else {
              // In the browser's own words, as the stand-in gave them.
              const reason = reply === "TypeError" ? "This kind of file cannot be shared."
                : `The share ended: ${reply}.`;
              assert.ok(afterTap?.includes(said) && afterTap.includes("Safari")
                && afterTap.includes(`"${reason}"`), `said: ${afterTap}`);
            }
          }
          assert.deepEqual(await tab.evaluate(() => window.taps), replies.map(() => true));
          const control = await tab.evaluate(() => ({
            offered: document.getElementById("save").hasAttribute("href"),
            label: document.getElementById("save").textContent,
            help: document.getElementById("keep").textContent,
          }));
          assert.equal(control.offered, true);
          assert.equal(control.label, "Save EXKANJI.ROM through Share");
          assert.match(control.help, /share sheet: choose Save to Files/);
          assert.deepEqual(fs.readdirSync(session.browser.downloads), []);
        } finally {
          await tab.close();
          // A save that a fault let through must not be taken for the next case's.
          emptyFolder(session.browser.downloads);
        }
      });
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

  // A phone has nothing to drop a file from: its words say only "pick". A
  // touch screen with a trackpad or a mouse beside it has, and keeps them.
  // Firefox emulates the pointers a machine has; Chromium's driver, a touch
  // screen alone.
  describe("speaks of dropping only where there is a pointer to drop with", () => {
    const said = (tab) => tab.evaluate(() => document.querySelector("main").innerText);
    const touchScreens = [
      { name: "a touch screen alone", picture: "touch",
        pointers: { primary: ["coarse"], all: ["coarse"] }, dropWords: false },
      { name: "a touch screen with a trackpad beside it", picture: "touch-and-trackpad",
        pointers: { primary: ["coarse"], all: ["coarse", "fine", "hover"] }, dropWords: true },
    ];
    for (const { name, picture, pointers, dropWords } of touchScreens) {
      const emulated = browserName === "firefox" || (browserName === "chromium" && !dropWords);
      it(name, { skip: !emulated && `${browserName}'s driver cannot emulate ${name}` }, async () => {
        assert.match(await said(session.tab), /drop it on this page[\s\S]*or drop the file anywhere/);
        const opened = browserName === "chromium"
          ? { tab: await openTab(session.browser, { size: { ...phone, touch: true } }) }
          : await openBrowser({ size: phone, pointers });
        const { tab } = opened;
        try {
          const words = await said(tab);
          if (dropWords) {
            assert.match(words, /drop it on this page[\s\S]*or drop the file anywhere/);
          } else {
            assert.ok(!/drop/i.test(words), `a touch screen is told: ${words}`);
            assert.match(words, /^Convert a kanji ROM image\s+Pick your kanji ROM image \(KANJI1\.ROM, or the same file under another name\)\. It is converted/);
          }
          // Dropping itself works wherever it can be done.
          await stash(tab, [randomImage(5000)]);
          assert.equal((await dropStashed(tab)).failure, null);
          await shownChecksums(tab);
          await screenshot(tab, `360x740-${picture}`);
        } finally {
          await (opened.browser ?? tab).close();
        }
      });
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
      input: browsersOwn.words.pick, live: "polite", alert: "alert", language: browsersOwn.speaks,
    });
  });

  it("made no request but for the page itself", { skip: browserName === "webkit"
      && "WebKit's driver cannot list the requests of a page "
      + "opened from disk; the served cases below check the server's log" }, () => {
    // The page's icon is a data: URL, held in the page itself, and its
    // checksums' workers start from Blobs it makes of its own script.
    assert.deepEqual(session.tab.requests.filter((url) => url !== pageUrl
      && !url.startsWith("data:image/svg+xml,") && !url.startsWith("blob:")), []);
  });

  it("registers no worker from disk", () => checkNoWorker(session.tab, session.browser));

  // Built here with a site's address and without, whatever the build was given.
  for (const siteAddress of ["https://example.invalid/romtweak/", ""]) {
    it(`without its script, says what to do and shows no picker, ${siteAddress ? "naming" : "with no"} site`, {
      skip: browserName !== "chromium" && "only Chromium's driver turns a tab's scripts off",
    }, async () => {
      const tab = await session.browser.newTab({ scripts: false });
      try {
        await tab.goto(pathToFileURL(pageMadeWith(siteAddress)).href);
        const state = await tab.evaluate(() => ({
          said: document.body.innerText,
          links: [...document.querySelectorAll("noscript a")].map((link) => [link.textContent, link.href]),
          picker: document.getElementById("image").checkVisibility(),
        }));
        const where = siteAddress ? `open ${siteAddress} in Safari` : "open it from a web host";
        assert.ok(state.said.includes(`${browsersOwn.words.noScript} Open it in a web browser. `
          + `On an iPhone or iPad, ${where}:`), state.said);
        for (const [language, { noScript }] of spoken) {
          assert.ok(state.said.includes(noScript), `the words in ${language} are missing: ${state.said}`);
        }
        // One link to the site in each language.
        assert.deepEqual(state.links, siteAddress
          ? spoken.map(() => [siteAddress, siteAddress]) : []);
        assert.equal(state.picker, false);
        await screenshot(tab, `no-script${siteAddress ? "" : "-no-site"}`);
      } finally {
        await tab.close();
      }
    });
  }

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
    beforeCases("serving the page and opening it", async () => {
      server = await serve(pageFile);
      served = { browser: session.browser, tab: await openTab(session.browser, { url: server.url }) };
    }, async () => {
      try {
        await served?.tab.close();
      } finally {
        await server?.stop();
      }
    });

    // Each a byte past a region's first or last position, one image that
    // holds all four regions, and one hashed in the page's workers.
    for (const length of [...regionEnds.map((end) => end + 1), 4096, 24 * MiB + 17]) {
      it(`converts an image of ${length} bytes`, () => convertsAsNatively(served, randomImage(length)));
    }

    it("was asked for the page alone, had nothing refused and registered no worker", async () => {
      assert.deepEqual(new Set(server.requests()), new Set(["GET /romtweak.html 200"]));
      assert.deepEqual(await served.tab.evaluate(() => window.refused), []);
      await checkNoWorker(served.tab, served.browser);
    });
  });

  // Each row of languages.mjs: the page speaks the language that the
  // browser's preference gives, and where the row has its words, converts,
  // refuses, fits a phone and passes the audit in it.
  describe("speaks the language the browser prefers", () => {
    for (const { prefers, speaks, locale, words } of languageCases) {
      it(`${speaks} to a browser that prefers ${prefers}`, {
        skip: browserName === "webkit" && locale === undefined
          && "WebKit's browser takes one language, from its locale, and none is named for this row",
      }, async () => {
        const viewed = await openBrowser({ prefers, locale, size: phone });
        try {
          const { preferred, language } = await viewed.tab.evaluate(() => ({
            preferred: navigator.languages.join(","), language: document.documentElement.lang,
          }));
          if (browserName !== "webkit") {
            assert.equal(preferred, prefers, "the browser's preferred languages");
          }
          assert.equal(language, speaks, `the page's language, where the browser prefers ${preferred}`);
          if (words === undefined) {
            return;
          }
          assert.equal(await viewed.tab.evaluate(() => document.getElementById("image").labels[0].textContent),
            words.pick);
          await convertsAsNatively(viewed, randomImage(5000, "漢字ROM.rom"));
          assert.equal(await viewed.tab.evaluate(() => document.getElementById("save").textContent), words.save);
          // Else its screenshot shows empty boxes in place of its words.
          const lacking = charactersNoFontHas(Object.values(texts[speaks]).join(""));
          assert.equal(lacking, "", `no font on this machine has these characters of the page's ${speaks} `
            + "texts: add one that has them to language_fonts in .ci/install_packages.sh");
          await checkFits(viewed.tab, phone, speaks);
          await audit(viewed.tab);
          await stash(viewed.tab, [randomImage(10, "a.rom"), randomImage(10, "b.rom")]);
          const { failure } = await dropStashed(viewed.tab);
          assert.ok(failure.startsWith(words.several), failure);
        } finally {
          await viewed.browser.close();
        }
      });
    }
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
          await shownChecksums(viewed.tab);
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
