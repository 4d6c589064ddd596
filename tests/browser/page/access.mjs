// The page by keyboard alone and through a screen reader.
import assert from "node:assert/strict";
import fs from "node:fs";
import { convertNatively } from "../harness/native_program.mjs";
import { emptyFolder, randomImage } from "../harness/scratch.mjs";
import { it } from "../harness/suite_hooks.mjs";
import { browsersOwn } from "../language_cases.mjs";
import { answer, checkSaved, openTab, pick } from "../page_actions.mjs";

export default function access(session) {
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
      checkSaved(file, expected);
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
      input: browsersOwn.words.pick, live: "polite", alert: "alert", language: browsersOwn.speaks,
    });
  });
}
