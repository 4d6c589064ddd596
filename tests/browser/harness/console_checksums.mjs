// The checksums that the page shows (web/page/checksums.js), each computed as
// a person checks a file on the console, never by the page's own code: by
// coreutils' tool named for it (md5sum for MD5, sha256sum for SHA-256) or,
// where its tool is named otherwise, by the one named below. A checksum with
// no tool on this machine fails at once, naming it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { checksums } from "../../../web/page/checksums.js";

// crc32 is Debian's libarchive-zip-perl's.
const toolsNamedOtherwise = { CRC32: "crc32" };

const onPath = (program) => (process.env.PATH ?? "").split(path.delimiter)
  .some((folder) => folder !== "" && fs.existsSync(path.join(folder, program)));

export const referenceTools = checksums.map(({ name }) => {
  const tool = toolsNamedOtherwise[name] ?? `${name.replaceAll("-", "").toLowerCase()}sum`;
  if (!onPath(tool)) {
    throw new Error(`no console tool computes the page's checksum ${name}: ${tool} is not on PATH; `
      + "name its tool in tests/browser/harness/console_checksums.mjs");
  }
  return { name, tool };
});

// Each checksum of `file`, by name, as its tool prints it.
export function referenceChecksums(file) {
  return Object.fromEntries(referenceTools.map(({ name, tool }) => {
    const run = spawnSync(tool, [file], { encoding: "utf8" });
    assert.equal(run.status, 0, `${tool} failed: ${run.stderr}`);
    return [name, run.stdout.split(/\s/)[0]];
  }));
}
