// The console program built from the same source, for this machine: what
// the page's saves must equal.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { nativeProgram } from "./builds.mjs";
import { scratchFolder } from "./scratch.mjs";

// What the console program makes of `image`, run in a folder of its own.
export function convertNatively(image) {
  const folder = scratchFolder();
  fs.copyFileSync(image, path.join(folder, "KANJI1.ROM"));
  const run = spawnSync(nativeProgram, [], { cwd: folder, encoding: "utf8" });
  assert.equal(run.status, 0, `the console program failed: ${run.stderr}`);
  return path.join(folder, "EXKANJI.ROM");
}
