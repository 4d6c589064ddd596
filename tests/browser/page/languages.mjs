// The page in each language of language_cases.mjs.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { texts } from "../../../web/page/texts.js";
import { charactersNoFontHas } from "../harness/fonts.mjs";
import { browserName, randomImage } from "../harness/scratch.mjs";
import { checkFits } from "../harness/screenshots.mjs";
import { it } from "../harness/suite_hooks.mjs";
import { languageCases } from "../language_cases.mjs";
import {
  audit, convertsAsNatively, dropStashed, openBrowser, phone, stash,
} from "../page_actions.mjs";

export default function languages(session) {
  // Each row of language_cases.mjs: the page speaks the language that the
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
          // Every text the page shows is the language's own: each element
          // that names its text, and, in another language than English, no
          // words of an English text anywhere on the page.
          const { named, shownWords } = await viewed.tab.evaluate(() => ({
            named: [...document.querySelectorAll("[data-text]")].map((element) =>
              [element.dataset.text, element.textContent]),
            shownWords: document.body.innerText,
          }));
          assert.deepEqual(named, named.map(([key]) => [key, texts[speaks][key]]),
            `the page's texts in ${speaks}, as [text, words]`);
          if (speaks !== "en") {
            const englishWords = Object.entries(texts.en).flatMap(([key, english]) => english.split(/\{\w+\}/)
              .map((piece) => [key, piece.trim()])).filter(([, piece]) => piece.length > 3);
            const left = englishWords.filter(([, piece]) => shownWords.includes(piece));
            assert.deepEqual(left, [], `the page in ${speaks} shows English words`);
          }
          // Else its screenshot shows empty boxes in place of its words.
          const lacking = charactersNoFontHas(Object.values(texts[speaks]).join(""));
          assert.equal(lacking, "", `no font on this machine has these characters of the page's ${speaks} `
            + "texts: add a font package that has them to the web-tests group of .ci/install_packages.sh");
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
}
