// The page on a phone's and a desktop's screen, light and dark.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { randomImage } from "../harness/scratch.mjs";
import { checkFits } from "../harness/screenshots.mjs";
import { it } from "../harness/suite_hooks.mjs";
import { audit, openBrowser, openTab, phone, pick, shownChecksums } from "../page_actions.mjs";

export default function screens(session) {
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
}
