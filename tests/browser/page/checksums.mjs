// The checksums: computed on the page's own thread or in the ring of workers,
// their failures said, and their values shown and copied.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe } from "node:test";
import { checksums as listed } from "../../../web/page/checksums.js";
import {
  fewestWorkers, mostWorkers, ringFrom, ringSliceLength, slicesBeyondWorkers,
} from "../../../web/page/ring_sizes.js";
import { pageUrl } from "../harness/builds.mjs";
import { referenceChecksums } from "../harness/console_checksums.mjs";
import { convertNatively } from "../harness/native_program.mjs";
import { browserName, emptyFolder, randomImage } from "../harness/scratch.mjs";
import { it } from "../harness/suite_hooks.mjs";
import {
  MiB, answer, checkChecksums, checkSaved, convertsAsNatively, openTab, pick, ringImageLength, shown,
  shownChecksums, stash,
} from "../page_actions.mjs";
import { holdReads, watchStreamsRead } from "./hooks.mjs";

export default function checksums(session) {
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

  // By the page itself, a slice at a time (its second held), or by its ring
  // of workers for a long image, which reads the file as one stream (held).
  // Either is cut short to 5 MiB.
  for (const { length, heldFrom } of [
    { length: Math.min(10 * MiB, ringFrom - 1), heldFrom: 2 }, { length: ringImageLength, heldFrom: 1 },
  ]) {
    it(`withdraws its offer and shows no checksum when a file of ${length} bytes is cut short while hashed`, async () => {
      const tab = await openTab(session.browser);
      try {
        const image = randomImage(length, "cut.rom");
        await holdReads(tab, "cut.rom", heldFrom);
        assert.equal((await pick(tab, image)).result, true, "the page offered no EXKANJI.ROM for the picked image");
        await tab.waitFor(() => window.held > 0);
        fs.truncateSync(image, 5 * MiB);
        await answer(tab, () => tab.evaluate(() => window.release()));
        const state = await shown(tab);
        assert.equal(state.result, false, "the page still offers EXKANJI.ROM");
        assert.equal(state.href, null);
        assert.match(state.failure, /^cut\.rom could not be read to its end/);
        assert.deepEqual(await shownChecksums(tab, { failing: true }), []);
        assert.equal(await tab.evaluate(() => document.getElementById("checksums").hidden), true,
          "the checksums' part of the page still shows");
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
    await tab.waitForAnswer(() => !document.getElementById("checksum-failure").hidden
      || document.querySelectorAll("#checksum-sides section").length === 2);
    const state = await tab.evaluate(() => ({
      said: document.getElementById("checksum-failure").textContent,
      values: document.querySelectorAll("#checksums code").length,
      progress: !document.getElementById("checksum-progress-row").hidden,
      raised: window.raised,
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
          assert.deepEqual(state, { said: state.said, values: 0, progress: false, raised: [] });
          const file = await session.browser.savedImage(() => tab.click("#save"), expected.length);
          checkSaved(file, expected);
          emptyFolder(session.browser.downloads);
          // The next file's checksums stand alone, with nothing said of the last.
          await convertsAsNatively({ browser: session.browser, tab }, randomImage(6000));
          const left = await tab.evaluate(() => {
            const line = document.getElementById("checksum-failure");
            return line.hidden ? null : line.textContent;
          });
          assert.equal(left, null, "the last file's checksums' failure still shows beside the next file's");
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
    const ringLength = ringImageLength;

    // Counts the workers the page starts and ends, and keeps in
    // window.owned the hashers that each is set up with; with `stopAt`, the
    // first is stopped once it has been sent that many messages, as a worker
    // that dies would be, its error event dispatched.
    function watchWorkers(tab, stopAt = null) {
      return tab.evaluate((stopAfter) => {
        const Started = window.Worker;
        window.workers = { started: 0, ended: 0 };
        window.owned = [];
        window.Worker = class extends Started {
          constructor(...options) {
            super(...options);
            const first = window.workers.started++ === 0;
            let sent = 0;
            const send = this.postMessage.bind(this);
            this.postMessage = (...message) => {
              if (message[0]?.kind === "setup") {
                window.owned.push(message[0].hashers.map(({ name, side }) => `${name} of image ${side}`));
              }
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

    // A worker for each core that the browser says the machine has, within
    // the ring's bounds: each count from the fewest to the most, and a
    // machine of fewer cores and one of more. The hashers are shared out
    // differently on each count; each must be owned by exactly one worker,
    // and every split must give the console's checksums.
    const everyHasher = [0, 1].flatMap((side) => listed.map(({ name }) => `${name} of image ${side}`)).sort();
    const counts = Array.from({ length: mostWorkers - fewestWorkers + 1 }, (_, index) => fewestWorkers + index);
    for (const cores of [1, ...counts, Math.max(16, mostWorkers + 1)]) {
      const workers = Math.min(Math.max(cores, fewestWorkers), mostWorkers);
      it(`and hashes in ${workers} workers on a machine of ${cores} ${cores === 1 ? "core" : "cores"}`, () => inOwnTab(async (tab) => {
        await tab.evaluate((told) => {
          Object.defineProperty(navigator, "hardwareConcurrency", { value: told });
        }, cores);
        await watchWorkers(tab);
        await convertsAsNatively({ browser: session.browser, tab }, randomImage(ringLength));
        assert.deepEqual(await tab.evaluate(() => window.workers), { started: workers, ended: workers });
        const owned = await tab.evaluate(() => window.owned);
        assert.equal(owned.length, workers, "the workers set up");
        assert.ok(owned.every((hashers) => hashers.length > 0), `a worker owns no hasher: ${JSON.stringify(owned)}`);
        assert.deepEqual(owned.flat().sort(), everyHasher,
          `each hasher must be owned by exactly one worker: ${JSON.stringify(owned)}`);
      }));
    }

    // Each step of the progress bar is drawn again, and costs the page's
    // thread: however many slices the image has, the bar moves in at most
    // 101 steps from 0, only ever rising; and it passes through many, none a
    // twentieth of the bar or more, so that a long image shows it moving.
    it("and moves its progress bar by hundredths", () => inOwnTab(async (tab) => {
      await tab.evaluate(() => {
        const progress = document.getElementById("checksum-progress");
        window.steps = [];
        new MutationObserver(() => window.steps.push(progress.value))
          .observe(progress, { attributes: true, attributeFilter: ["value"] });
      });
      await convertsAsNatively({ browser: session.browser, tab }, randomImage(150 * ringSliceLength + 5));
      const steps = await tab.evaluate(() => window.steps);
      const rises = steps.slice(1).map((value, index) => value - steps[index]);
      assert.ok(steps[0] === 0 && steps.length <= 101 && rises.every((rise) => rise > 0 && rise < 1 / 20),
        `the bar moved to ${steps.join(", ")}`);
    }));

    // The page's own thread hashes an image shorter than the ring's
    // threshold; the ring, one this long or longer.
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
    // large image, the slices in flight never outgrow the pool's buffers, one
    // for each worker and a few more. The first worker is given no slice
    // until the page has handed it as many as the pool holds, and then one
    // each 50 ms: the page must then wait for a buffer back before it reads
    // on.
    it("and never holds more slices than its pool, however slow its workers", () => inOwnTab(async (tab) => {
      await tab.evaluate((beyondWorkers) => {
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
            if (ring.entered >= ring.workers.length + beyondWorkers && !delivering) {
              delivering = true;
              deliverNext();
            }
          }
        };
      }, slicesBeyondWorkers);
      await convertsAsNatively({ browser: session.browser, tab }, randomImage(ringLength));
      const { entered, returned, most, workers } = await tab.evaluate(() => ({
        ...window.ring, workers: window.ring.workers.length,
      }));
      assert.equal(entered, Math.ceil(ringLength / ringSliceLength));
      assert.equal(returned, entered);
      assert.equal(most, workers + slicesBeyondWorkers,
        `the page had ${most} slices in flight at once in ${workers} workers`);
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
        assert.deepEqual(state, { said: state.said, values: 0, progress: false, raised: [] });
        const file = await session.browser.savedImage(() => tab.click("#save"), expected.length);
        checkSaved(file, expected);
      }));
    }

    it("and ends the earlier workers when a later file is picked", () => inOwnTab(async (tab) => {
      await watchWorkers(tab);
      const earlier = randomImage(ringLength, "earlier.rom");
      // Every read of it after the head is held, so that the later pick
      // comes while the workers wait for their next slice.
      await holdReads(tab, "earlier.rom", 1);
      await watchStreamsRead(tab);
      const later = randomImage(6000, "later.rom");
      const native = convertNatively(later);
      await stash(tab, [later]);
      await pick(tab, earlier);
      await tab.waitFor(() => window.held > 0);
      // The later file dropped, and what is left of the earlier pick's work
      // looked at in the same task, before the page can do anything else:
      // the later pick itself ends the workers and lets the file go. (WebKit
      // may start the later file's reads within the drop.)
      const atDrop = await tab.evaluate(() => {
        const carried = new DataTransfer();
        carried.items.add(document.getElementById("stash").files[0]);
        document.querySelector("main").dispatchEvent(
          new DragEvent("drop", { dataTransfer: carried, bubbles: true, cancelable: true }));
        return {
          ...window.workers,
          reading: [...window.streamsRead].map(({ name }) => name).filter((name) => name === "earlier.rom"),
        };
      });
      assert.equal(atDrop.ended, atDrop.started,
        `${atDrop.started - atDrop.ended} of the earlier pick's ${atDrop.started} workers still ran as the later file was dropped`);
      assert.deepEqual(atDrop.reading, [], "the earlier file's reads still open as the later file was dropped");
      await checkChecksums(tab, later, native);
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
        assert.deepEqual(layout, Array(2 * listed.length).fill({ lines: 1, beside: true }), `at ${width} pixels`);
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
        referenceChecksums(native)["SHA-1"], "what was pasted after copying the SHA-1 of EXKANJI.ROM");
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
}
