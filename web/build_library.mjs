// The block of hash-wasm that the page carries, for web/build.mjs: the file
// of each checksum that page/checksums.js lists, with the licence and notices
// that cover them, checked against the project's third-party notices.
import fs from "node:fs";
import path from "node:path";
import { checksums, hasherMaker, libraryName } from "./page/checksums.js";

// The library's own block: the file of each checksum shown, as its package
// ships it, after the licence that covers it all and the notices of the C
// sources compiled into them (each the comment that opens its source, once
// however many checksums it makes), kept whole as line comments. A checksum
// that the library does not offer fails the build, naming it; so do notices
// that the third-party notices lack, quoting what to add.
export function library(hashWasm, noticesFile) {
  const offered = (file) => fs.existsSync(path.join(hashWasm, file));
  const licence = fs.readFileSync(path.join(hashWasm, "LICENSE"), "utf8");
  const sources = new Map();
  const parts = checksums.map(({ name }) => {
    const file = libraryName(name);
    const part = `dist/${file}.umd.min.js`;
    if (!offered(part) || !fs.readFileSync(path.join(hashWasm, part), "utf8").includes(hasherMaker(name))) {
      throw new Error(`page/checksums.js names ${name}, which hash-wasm does not offer: it has no ${hasherMaker(name)} in ${part}`);
    }
    const source = cSource(hashWasm, name);
    const code = fs.readFileSync(path.join(hashWasm, source), "utf8");
    sources.set(source, code.slice(0, code.indexOf("\n#")));
    return fs.readFileSync(path.join(hashWasm, part), "utf8");
  });
  checkNotices(licence, sources, noticesFile);
  let notices = licence;
  for (const [name, notice] of sources) {
    notices += `\n${name}:\n${notice}\n`;
  }
  notices = `// ${notices.replace(/\n$/, "").replaceAll("\n", "\n// ")}`;
  return `// hash-wasm, for the page's checksums.\n${notices}\n${parts.map((part) => `${part}\n`).join("")}`;
}

// The C source that a checksum's code is compiled from, as hash-wasm itself
// maps it: its lib/NAME.ts loads the WebAssembly of wasm/SOURCE.wasm.json,
// which src/SOURCE.c makes (SHA-384's is sha512's).
function cSource(hashWasm, name) {
  const maker = `lib/${libraryName(name)}.ts`;
  if (!fs.existsSync(path.join(hashWasm, maker))) {
    throw new Error(`hash-wasm has no ${maker}, whose WebAssembly would say which of its C sources makes ${name}`);
  }
  const loaded = fs.readFileSync(path.join(hashWasm, maker), "utf8").match(/from\s+"\.\.\/wasm\/([\w-]+)\.wasm\.json"/);
  if (!loaded) {
    throw new Error(`hash-wasm's ${maker} loads no ../wasm/SOURCE.wasm.json, by which the build finds the C source `
      + `that makes ${name}: read in hash-wasm's own build which of its src/*.c makes it, and teach `
      + "cSource in web/build_library.mjs to find it there");
  }
  const source = `src/${loaded[1]}.c`;
  if (!fs.existsSync(path.join(hashWasm, source))) {
    throw new Error(`hash-wasm's ${maker} loads wasm/${loaded[1]}.wasm.json, but hash-wasm has no ${source}, `
      + `whose notice the page would carry for ${name}`);
  }
  return source;
}

// The third-party notices hold, in a code block each, the library's licence
// and each source's notice under its name.
function checkNotices(licence, sources, noticesFile) {
  const held = fs.readFileSync(noticesFile, "utf8");
  const block = (words) => `\n\`\`\`\n${words.trimEnd()}\n\`\`\`\n`;
  if (!held.includes(block(licence))) {
    throw new Error(`${noticesFile} lacks hash-wasm's LICENSE, as the page carries it, in a code block`);
  }
  for (const [name, notice] of sources) {
    const entry = `\`${name}\`:\n${block(notice)}`;
    if (!held.includes(entry)) {
      throw new Error(`${noticesFile} lacks the notice of hash-wasm's ${name}, which the page carries: `
        + `add, beside the other sources' notices under hash-wasm's licence:\n\n${entry}`);
    }
  }
}
