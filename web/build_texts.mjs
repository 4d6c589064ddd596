// What web/build.mjs makes of page/texts.js: every language checked against
// English, and the words the page says without its script, as markup.
import { texts } from "./page/texts.js";

// Every language has each text that English has, each {name} in it as the
// English one has, and no other; page.html names only texts that are there.
export function checkTexts(pageMarkup) {
  const fills = (words) => [...words.matchAll(/\{(\w+)\}/g)].map(([, name]) => name).sort().join(", ");
  const english = texts.en;
  for (const [language, said] of Object.entries(texts)) {
    for (const [key, words] of Object.entries(english)) {
      if (!Object.hasOwn(said, key)) {
        throw new Error(`page/texts.js: ${language} lacks the text ${key}`);
      }
      if (fills(said[key]) !== fills(words)) {
        throw new Error(`page/texts.js: ${language}'s ${key} has {${fills(said[key])}}, where English's has {${fills(words)}}`);
      }
    }
    for (const key of Object.keys(said)) {
      if (!Object.hasOwn(english, key)) {
        throw new Error(`page/texts.js: ${language} has a text ${key} that English lacks`);
      }
    }
  }
  for (const [, key] of pageMarkup.matchAll(/data-text="([^"]*)"/g)) {
    if (!Object.hasOwn(english, key)) {
      throw new Error(`page.html shows the text ${key}, which page/texts.js lacks`);
    }
  }
}

const escapeHtml = (words) => words.replace(/[&<>"]/g,
  (character) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[character]);

// A text as markup, each {name} in it filled from `fills`, which are markup.
function markup(words, fills) {
  return words.split(/\{(\w+)\}/).map((piece, index) => {
    if (index % 2 === 0) {
      return escapeHtml(piece);
    }
    if (!Object.hasOwn(fills, piece)) {
      throw new Error(`nothing fills {${piece}} in "${words}"`);
    }
    return fills[piece];
  }).join("");
}

// Without its script the page cannot convert; it says where it can, in each
// of its languages, English first, as the page's own. The download names the
// published site, where there is one.
export function noscript(forSite, siteAddress) {
  const siteUrl = escapeHtml(siteAddress);
  const siteLink = `<a href="${siteUrl}">${siteUrl}</a>`;
  return Object.entries(texts).map(([language, said]) => {
    const words = forSite ? markup(said.noScriptOnSite, {}) : markup(said.noScript, {
      whereOnIphone: siteUrl ? markup(said.siteOnIphone, { site: siteLink }) : markup(said.hostOnIphone, {}),
    });
    return `<p${language === "en" ? "" : ` lang="${language}"`}>${words}</p>`;
  }).join("\n");
}
