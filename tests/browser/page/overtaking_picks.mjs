// Picks that overtake each other: an earlier pick's work, however slow, never
// shows under a later one.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe } from "node:test";
import { convertNatively } from "../harness/native_program.mjs";
import { browserName, emptyFolder, randomImage } from "../harness/scratch.mjs";
import { it } from "../harness/suite_hooks.mjs";
import {
  MiB, answer, checkChecksums, checkSaved, convertsAsNatively, dropStashed, openTab, pick, shown, stash,
} from "../page_actions.mjs";
import { collectDuringReads, holdHashers, holdReads, watchStreamsRead } from "./hooks.mjs";

export default function overtakingPicks(session) {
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

  // A browser fires no change for the file that its input already holds: the
  // input must let go of each file it was given, so that the same file
  // chosen again, after a failure (a stick pulled out and put back) or after
  // a success, is a new pick. Chromium's chooser, opened by the keyboard,
  // is given the same file each time; the other drivers' pick fires a change
  // whatever the input holds, and open no second chooser, so there the
  // input's own state tells.
  it("takes the same file picked again, after a failure and after a success", async () => {
    const tab = await openTab(session.browser);
    try {
      const image = randomImage(5000);
      const bytes = fs.readFileSync(image);
      const expected = fs.readFileSync(convertNatively(image));
      const choose = () => answer(tab, async () => {
        if (browserName === "chromium") {
          await tab.evaluate(() => document.getElementById("image").focus());
          await tab.chooseByKeyboard(" ", [image]);
        } else {
          await tab.pick("#image", image);
        }
      });
      // The input, once the page has taken its file, must hold none.
      const checkLetGo = async (after) => {
        const holds = await tab.evaluate(() => {
          const input = document.getElementById("image");
          return { value: input.value, files: input.files.length };
        });
        assert.deepEqual(holds, { value: "", files: 0 },
          `after ${after}, the input still holds ${JSON.stringify(holds)}`);
      };

      // The file is taken out while its head's read is held.
      await holdReads(tab, "KANJI1.ROM", 0);
      const failed = choose();
      await tab.waitFor(() => window.held > 0);
      fs.rmSync(image);
      await tab.evaluate(() => window.release());
      const { failure } = await failed;
      assert.ok(failure?.includes("could not be read"), `the page said ${JSON.stringify(failure)}`);
      await checkLetGo("the failed pick");

      fs.writeFileSync(image, bytes);
      for (const after of ["the failure", "a success"]) {
        const state = await choose();
        assert.equal(state.failure, null, `picked again after ${after}, the page said «${state.failure}»`);
        await checkLetGo(`the pick that followed ${after}`);
        const file = await session.browser.savedImage(() => tab.click("#save"), expected.length);
        checkSaved(file, expected);
        emptyFolder(session.browser.downloads);
      }
    } finally {
      await tab.close();
      emptyFolder(session.browser.downloads);
    }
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

  it("offers only the last of two picked images", async () => {
    const first = await pick(session.tab, randomImage(5000));
    await convertsAsNatively(session, randomImage(6000));
    assert.notEqual((await shown(session.tab)).href, first.href);
  });

  // A read of an earlier pick that ends after a later pick must leave
  // nothing of the earlier file on the page: neither its image nor its
  // checksums, under the later file's name; and the later pick cancels it,
  // letting the file go, without waiting for it to end.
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
          await watchStreamsRead(tab);
          await tab.pick("#image", first);
          await tab.waitFor(() => window.held > 0);
          const second = randomImage(6000, "second.rom");
          const native = convertNatively(second);
          assert.equal((await pick(tab, second)).failure, null);
          await checkChecksums(tab, second, native);
          assert.deepEqual(await tab.evaluate(() => [...window.streamsRead].map(({ name }) => name)), [],
            "the earlier file's reads still open under the later file's checksums");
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
}
