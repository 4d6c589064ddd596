// Which characters of a text no font on this machine has: a browser draws
// each as an empty box, so a screenshot of a language whose script has no
// font shows boxes in place of its words. Every browser here finds its fonts
// through fontconfig, whose fonts fc-list lists with the characters of each.
import { spawnSync } from "node:child_process";

let ranges;
function fontRanges() {
  if (ranges === undefined) {
    const listed = spawnSync("fc-list", ["--format=%{charset}\\n"], { encoding: "utf8" });
    if (listed.status !== 0) {
      throw new Error(`fc-list could not list the fonts: ${listed.stderr || listed.error}`);
    }
    ranges = listed.stdout.split(/\s+/).filter(Boolean).map((range) => {
      const [first, last = first] = range.split("-").map((code) => Number.parseInt(code, 16));
      return [first, last];
    });
  }
  return ranges;
}

export function charactersNoFontHas(text) {
  const lacking = new Set();
  for (const character of text) {
    const code = character.codePointAt(0);
    if (/\S/u.test(character) && !fontRanges().some(([first, last]) => first <= code && code <= last)) {
      lacking.add(character);
    }
  }
  return [...lacking].join("");
}
