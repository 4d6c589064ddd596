// The languages that the page speaks, as its cases try them: each row a
// browser's preferred languages, the language the page must then speak, and
// words it must show in it. A language the page has is one row here at
// least; the first row is the browsers' own, unless a case asks for another.
// WebKit's browser takes one language, from its locale: `locale` is the
// locale that gives a row's preference there, and a row with none (a list,
// or a region that the locale of another row already gives) runs in the
// other engines only.
import { texts } from "../../web/page/texts.js";

export const languageCases = [
  {
    prefers: "en", speaks: "en", locale: "C.UTF-8",
    words: { pick: "Kanji ROM image", save: "Save EXKANJI.ROM", several: "Drop one file at a time", noScript: "This page needs JavaScript to convert." },
  },
  {
    prefers: "ja", speaks: "ja", locale: "ja_JP.UTF-8",
    words: { pick: "漢字ROMイメージ", save: "EXKANJI.ROM を保存", several: "ファイルは 1 つずつ", noScript: "このページで変換するには JavaScript が必要です。" },
  },
  { prefers: "ja-JP", speaks: "ja" },
  // A language that the page lacks, before one that it has; and alone.
  { prefers: "fr,ja", speaks: "ja" },
  { prefers: "de-DE", speaks: "en", locale: "de_DE.UTF-8" },
];

export const [browsersOwn] = languageCases;

for (const language of Object.keys(texts)) {
  if (!languageCases.some(({ speaks, words }) => speaks === language && words !== undefined)) {
    throw new Error(`page/texts.js speaks ${language}, which no row of tests/browser/language_cases.mjs gives with its words`);
  }
}

// Each language that the page speaks, with the words of its first row.
export const spoken = [...new Map(languageCases.filter(({ words }) => words !== undefined)
  .map(({ speaks, words }) => [speaks, words])).entries()];
