// Dropping a file on the page, and its words for dropping where there is a
// pointer to drop with.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe } from "node:test";
import { convertNatively } from "../harness/native_program.mjs";
import { browserName, emptyFolder, randomImage } from "../harness/scratch.mjs";
import { screenshot } from "../harness/screenshots.mjs";
import { it } from "../harness/suite_hooks.mjs";
import {
  KiB, checkSaved, dropStashed, openBrowser, openTab, phone, shownChecksums, stash,
} from "../page_actions.mjs";

export default function dropping(session) {
  it("a dropped file converts as a picked one", async () => {
    const image = randomImage(256 * KiB);
    const expected = fs.readFileSync(convertNatively(image));
    await stash(session.tab, [image]);
    assert.equal((await dropStashed(session.tab)).failure, null);
    const file = await session.browser.savedImage(() => session.tab.click("#save"), expected.length);
    checkSaved(file, expected);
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
}
