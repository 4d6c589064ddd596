// The shift regions' first and last positions, read from the rule's own
// table in src/region_shift.hpp, which the rule's unit cases check: the
// lengths that the page's cases cut around its regions follow the table.
import fs from "node:fs";

const headerFile = new URL("../../../src/region_shift.hpp", import.meta.url);
const table = fs.readFileSync(headerFile, "utf8")
  .match(/\bshift_regions = std::to_array<ShiftRegion>\(\{(.*?)\}\);/s);
const number = "(0x[0-9A-Fa-f]+|[0-9]+)";
export const shiftRegions = [...(table?.[1] ?? "").matchAll(
  new RegExp(`\\{\\s*${number}\\s*,\\s*${number}\\s*\\}`, "g"))]
  .map(([, first, last]) => ({ first: Number(first), last: Number(last) }));
if (shiftRegions.length === 0) {
  throw new Error(`${headerFile.pathname} holds no shift_regions = std::to_array<ShiftRegion>({ {first, last}, ... }); `
    + "tests/browser/harness/shift_regions.mjs reads the regions from there");
}

// The image's head, which the rule rewrites: every byte up to the last
// region's end. The page reads it at the pick, and the rest only when saving.
export const headLength = shiftRegions.at(-1).last + 1;
