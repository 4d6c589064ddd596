// The markup of both pages, the download and the site's, by the Nu Html
// Checker (vnu.jar, pinned by package-lock.json, run by the system's Java).
// Every message fails but two kinds that are wrong here: the inline blocks
// do run under the pages' policy, which names each by its SHA-256 (the
// checker computes no hashes), and the headings it finds empty are filled by
// the page's script.
//
//   node markup_test.mjs
//
// ROMTWEAK_PAGE names the page, ROMTWEAK_SITE the site's folder, JAVA the
// Java to run the checker with (java on PATH unless told).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { describe, it } from "node:test";

const checker = new URL("node_modules/vnu-jar/build/dist/vnu.jar", import.meta.url).pathname;
const wrongHere = [
  /^Inline (script|style) violates Content Security Policy \(meta tag\)/,
  /^Empty heading\.$/,
];

function messages(file) {
  const run = spawnSync(process.env.JAVA ?? "java", ["-jar", checker, "--format", "json", file],
    { encoding: "utf8" });
  assert.ok(run.status === 0 || run.status === 1, `the checker failed: ${run.error ?? run.stderr}`);
  return JSON.parse(run.stderr).messages
    .filter((message) => !wrongHere.some((pattern) => pattern.test(message.message)))
    .map((message) => `${message.type}${message.subType ? ` (${message.subType})` : ""}, `
      + `line ${message.lastLine}: ${message.message}`);
}

describe("the pages' markup", () => {
  for (const page of [process.env.ROMTWEAK_PAGE, path.join(process.env.ROMTWEAK_SITE, "index.html")]) {
    it(`of ${path.basename(page)} has nothing the checker finds wrong`, () => {
      assert.deepEqual(messages(page), []);
    });
  }
});
