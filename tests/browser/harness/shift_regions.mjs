// The shift regions' first and last positions, as the page's own rule (the
// compiled rule module) draws them: the lengths that the page's cases cut
// around its regions follow the rule, however its source writes its table.
// The rule rewrites a head whose every byte differs from the next and none is
// 0x00: each output byte is then its input byte (outside a region), the next
// one (inside), or the 0x00 that ends a region.
import fs from "node:fs";
import { ruleModule } from "./builds.mjs";

const { instance } = await WebAssembly.instantiate(fs.readFileSync(ruleModule));
const rule = instance.exports;
const capacity = rule.head_capacity();
const head = Uint8Array.from({ length: capacity }, (_, position) => (position % 255) + 1);
new Uint8Array(rule.memory.buffer, rule.head_bytes(), capacity).set(head);
const rewrittenLength = rule.rewrite_head(capacity);
const rewritten = new Uint8Array(rule.memory.buffer, rule.rewritten_bytes(), rewrittenLength);

export const shiftRegions = [];
let first = null;
for (const [position, byte] of rewritten.entries()) {
  if (byte === 0) {
    shiftRegions.push({ first: first ?? position, last: position });
    first = null;
  } else if (byte === head[position + 1] && byte !== head[position]) {
    first ??= position;
  } else if (byte !== head[position] || first !== null) {
    throw new Error(`${ruleModule}: its rewrite of the head at ${position} (${byte}) is neither the input's `
      + "byte there, nor the next, nor a region's 0x00: tests/browser/harness/shift_regions.mjs no longer "
      + "reads the rule's regions");
  }
}
if (shiftRegions.length === 0 || rewritten.length !== capacity) {
  throw new Error(`${ruleModule}: its rewrite of a ${capacity}-byte head shows no regions, `
    + `or is ${rewritten.length} bytes long`);
}

// The image's head, which the rule rewrites: every byte up to the last
// region's end. The page reads it at the pick, and the rest only when saving.
export const headLength = shiftRegions.at(-1).last + 1;
