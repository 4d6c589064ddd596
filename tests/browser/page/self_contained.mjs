// What the page asks of the world: no request but for itself, no worker from
// disk, its policy, and its words without its script.
import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";
import { texts } from "../../../web/page/texts.js";
import { pageMadeWith, pageUrl } from "../harness/builds.mjs";
import { browserName } from "../harness/scratch.mjs";
import { screenshot } from "../harness/screenshots.mjs";
import { it } from "../harness/suite_hooks.mjs";
import { browsersOwn, spoken } from "../language_cases.mjs";
import { checkNoWorker } from "../page_actions.mjs";

export default function selfContained(session) {
  it("made no request but for the page itself", { skip: browserName === "webkit"
      && "WebKit's driver cannot list the requests of a page "
      + "opened from disk; the served cases of conversion.mjs check the server's log" }, () => {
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
          paragraphs: [...document.querySelectorAll("noscript p")]
            .map((paragraph) => [paragraph.closest("[lang]").lang, paragraph.textContent]),
          picker: document.getElementById("image").checkVisibility(),
        }));
        const where = siteAddress ? `open ${siteAddress} in Safari` : "open it from a web host";
        assert.ok(state.said.includes(`${browsersOwn.words.noScript} Open it in a web browser. `
          + `On an iPhone or iPad, ${where}:`), state.said);
        for (const [language, { noScript }] of spoken) {
          assert.ok(state.said.includes(noScript), `the words in ${language} are missing: ${state.said}`);
        }
        // Each language's own words, in a paragraph marked with it.
        const fill = (words, fills) => words.replace(/\{(\w+)\}/g, (_, key) => fills[key]);
        assert.deepEqual(state.paragraphs, Object.entries(texts).map(([language, words]) => [language,
          fill(words.noScript, { whereOnIphone: siteAddress
            ? fill(words.siteOnIphone, { site: siteAddress }) : words.hostOnIphone })]));
        // One link to the site in each language.
        assert.deepEqual(state.links, siteAddress
          ? spoken.map(() => [siteAddress, siteAddress]) : []);
        assert.equal(state.picker, false, "the file picker shows though the script cannot run");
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
}
