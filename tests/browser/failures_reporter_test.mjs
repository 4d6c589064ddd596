// The line that harness/failures_reporter.mjs gives each failing case, which
// a failed CI run lists: the first line of what it said, and for a failed
// assertion what was found and what was expected, whatever label the case
// gave it. The cases run in a child of their own, under the reporter.
//
//   node failures_reporter_test.mjs
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const failing = `
import assert from "node:assert/strict";
import { test } from "node:test";
test("labelled", () => assert.equal("Keep the file", "Keep the picked file", "for 4047 bytes"));
test("unlabelled", () => assert.deepEqual([1, 2], [1, 3]));
test("thrown", () => { throw new Error("the first line\\nthe second"); });
test("passes", () => {});
`;

test("names each failing case with what it found and what was expected", () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "failures-reporter-"));
  try {
    const cases = path.join(folder, "cases.mjs");
    fs.writeFileSync(cases, failing);
    const run = spawnSync(process.execPath, ["--test-reporter=./harness/failures_reporter.mjs", cases],
      { cwd: path.dirname(fileURLToPath(import.meta.url)), encoding: "utf8" });
    assert.equal(run.stderr, "");
    assert.deepEqual(run.stdout.split("\n"), [
      "labelled\tfor 4047 bytes (found 'Keep the file', expected 'Keep the picked file')",
      "unlabelled\tExpected values to be strictly deep-equal: (found [ 1, 2 ], expected [ 1, 3 ])",
      "thrown\tthe first line",
      "",
    ]);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
