// What the page makes of an image, as the console program does, from disk and
// served, and what it refuses.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { describe } from "node:test";
import { pageFile } from "../harness/builds.mjs";
import { convertNatively } from "../harness/native_program.mjs";
import {
  browserName, emptyFolder, randomImage, scratch, scratchFolder,
} from "../harness/scratch.mjs";
import { shiftRegions } from "../harness/shift_regions.mjs";
import { beforeCases, it } from "../harness/suite_hooks.mjs";
import {
  GiB, KiB, MiB, checkNoWorker, convertInPage, convertsAsNatively, dropStashed, expectedChecksums,
  openTab, pick, ringImageLength, serve, shownChecksums, stash,
} from "../page_actions.mjs";

// The shift regions' first and last positions, to cut inputs around them.
const regionEnds = shiftRegions.flatMap(({ first, last }) => [first, last]);
const lengths = [
  0, 1,
  ...regionEnds.flatMap((end) => [end, end + 1, end + 2]),
  4096, 256 * KiB, 3 * MiB + 17,
  ringImageLength,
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

export default function conversion(session) {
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
      assert.equal((await pick(session.tab, randomImage(5000))).result, true,
        "the page offered no EXKANJI.ROM for the picked image");
    }

    function refused(state, mentions) {
      assert.equal(state.result, false, "the page still offers EXKANJI.ROM");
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

    // Any step of the pick's own that fails, here the offer's (the hook
    // makes the browser refuse its address once), ends in words that quote
    // the browser, the error kept in the console; the next pick converts.
    it("a pick whose own step fails", async () => {
      await afterGoodConversion();
      await session.tab.evaluate(() => {
        const create = URL.createObjectURL;
        URL.createObjectURL = () => {
          URL.createObjectURL = create;
          throw new TypeError("no address for this blob");
        };
      });
      const state = await pick(session.tab, randomImage(5000, "failing.rom"));
      refused(state, ["could not convert failing.rom", '"no address for this blob"']);
      await convertsAsNatively(session, randomImage(6000));
    });

    it("two files dropped at once", async () => {
      await afterGoodConversion();
      await stash(session.tab, [randomImage(5000, "one.rom"), randomImage(5000, "two.rom")]);
      refused(await dropStashed(session.tab), ["2 files"]);
    });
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
    for (const length of [...regionEnds.map((end) => end + 1), 4096, ringImageLength]) {
      it(`converts an image of ${length} bytes`, () => convertsAsNatively(served, randomImage(length)));
    }

    it("was asked for the page alone, had nothing refused and registered no worker", async () => {
      assert.deepEqual(new Set(server.requests()), new Set(["GET /romtweak.html 200"]));
      assert.deepEqual(await served.tab.evaluate(() => window.refused), []);
      await checkNoWorker(served.tab, served.browser);
    });
  });
}
