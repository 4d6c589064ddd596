// The block of hash-wasm that the page carries, for web/build.mjs: the file
// of each checksum that page/checksums.js lists, with the licence and notices
// that cover them, checked against the project's third-party notices.
import fs from "node:fs";
import path from "node:path";
import { checksums, hasherMaker, libraryName } from "./page/checksums.js";

// The library's own block: the file of each checksum shown, as its package
// ships it, after the licence that covers it all and the notices of the C
// sources compiled into them (each the comment that opens its source), kept
// whole as line comments. A checksum that the library does not offer fails
// the build, naming it; so do notices that the third-party notices lack.
export function library(hashWasm, noticesFile) {
  const offered = (file) => fs.existsSync(path.join(hashWasm, file));
  const licence = fs.readFileSync(path.join(hashWasm, "LICENSE"), "utf8");
  const sources = [];
  const parts = checksums.map(({ name }) => {
    const file = libraryName(name);
    const part = `dist/${file}.umd.min.js`;
    if (!offered(part) || !fs.readFileSync(path.join(hashWasm, part), "utf8").includes(hasherMaker(name))) {
      throw new Error(`page/checksums.js names ${name}, which hash-wasm does not offer: it has no ${hasherMaker(name)} in ${part}`);
    }
    if (!offered(`src/${file}.c`)) {
      throw new Error(`hash-wasm has no src/${file}.c, whose notice the page would carry for ${name}`);
    }
    const code = fs.readFileSync(path.join(hashWasm, "src", `${file}.c`), "utf8");
    sources.push({ source: `src/${file}.c`, notice: code.slice(0, code.indexOf("\n#")) });
    return fs.readFileSync(path.join(hashWasm, part), "utf8");
  });
  checkNotices(licence, sources, noticesFile);
  let notices = licence;
  for (const { source: name, notice } of sources) {
    notices += `\n${name}:\n${notice}\n`;
  }
  notices = `// ${notices.replace(/\n$/, "").replaceAll("\n", "\n// ")}`;
  return `// hash-wasm, for the page's checksums.\n${notices}\n${parts.map((part) => `${part}\n`).join("")}`;
}

// The third-party notices hold, in a code block each, the library's licence
// and each source's notice under its name.
function checkNotices(licence, sources, noticesFile) {
  const held = fs.readFileSync(noticesFile, "utf8");
  const block = (words) => `\n\`\`\`\n${words.trimEnd()}\n\`\`\`\n`;
  if (!held.includes(block(licence))) {
    throw new Error(`${noticesFile} lacks hash-wasm's LICENSE, as the page carries it, in a code block`);
  }
  for (const { source: name, notice } of sources) {
    if (!held.includes(`\`${name}\`:\n${block(notice)}`)) {
      throw new Error(`${noticesFile} lacks the notice of hash-wasm's ${name}, which the page carries: `
        + "its opening comment, in a code block under its name");
    }
  }
}
