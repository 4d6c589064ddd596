// The engine a suite runs in, named on its command line, and the suite's
// scratch folder: a folder of each case's own in it, images of random bytes,
// and a folder emptied.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { browserNames } from "../browsers.mjs";

export const browserName = process.argv[2];
assert.ok(browserNames.includes(browserName), `say one of ${browserNames}`);

// Removed by the suite once it is done.
export const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `romtweak-page-${browserName}-`));

// A new folder in it, of the case's own.
let made = 0;
export function scratchFolder() {
  const folder = path.join(scratch, `case-${++made}`);
  fs.mkdirSync(folder);
  return folder;
}

export function randomImage(length, name = "KANJI1.ROM") {
  const file = path.join(scratchFolder(), name);
  fs.writeFileSync(file, randomBytes(length));
  return file;
}

export function emptyFolder(folder) {
  for (const name of fs.readdirSync(folder)) {
    fs.rmSync(path.join(folder, name), { recursive: true, force: true });
  }
}
