// A picked or dropped file, from the pick to the offer of EXKANJI.ROM and
// its checksums. Only the image's first bytes are read into the page and
// rewritten by the rule; the saved file takes the rest straight from the
// picked one, so an image of any length converts in the same small memory.
import { computeChecksums } from "./compute_checksums.js";
import { isCurrent, nextPick } from "./current_pick.js";
import { picked } from "./elements.js";
import { numbers, say, text } from "./language.js";
import { readWhole } from "./read_file.js";
import { clear, fail } from "./report.js";
import { stopRing } from "./ring.js";
import { loadRule } from "./rule.js";
import { offer } from "./saving.js";

// A new pick or drop: the earlier one's work stops and what it showed goes.
export function startOver() {
  const pick = nextPick();
  stopRing();
  clear();
  return pick;
}

export async function convert(file) {
  const pick = startOver();
  picked.textContent = say(text.picked, { name: file.name, size: numbers.format(file.size) });
  picked.hidden = false;
  let rule;
  try {
    rule = await loadRule();
  } catch {
    fail(text.noWebAssembly);
    return;
  }
  const headLength = Math.min(file.size, rule.headCapacity);
  let head;
  try {
    // A file shorter than the head is read whole, so that a folder or a
    // vanished file fails here even when it claims no bytes.
    head = await readWhole(headLength === file.size ? file : file.slice(0, headLength));
  } catch {
    head = null;
  }
  if (!isCurrent(pick)) {
    return;
  }
  if (head === null || head.length !== headLength) {
    fail(say(text.unreadable, { name: file.name }));
    return;
  }
  const rewritten = rule.rewriteHead(head);
  // An image no longer than the head was read whole: its save reads nothing
  // more of the picked file.
  const pickedWhole = headLength === file.size;
  const converted = new File(pickedWhole ? [rewritten] : [rewritten, file.slice(headLength)],
    "EXKANJI.ROM", { type: "application/octet-stream" });
  offer(converted, say(pickedWhole ? text.keepWhole : text.keep,
    { size: numbers.format(converted.size), count: numbers.format(rule.headCapacity) }));
  await computeChecksums(file, pick, headLength, rewritten);
}
