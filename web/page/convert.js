// A picked or dropped file, from the pick to the offer of EXKANJI.ROM and
// its checksums. Only the image's first bytes are read into the page and
// rewritten by the rule; the saved file takes the rest straight from the
// picked one, so an image of any length converts in the same small memory.
import { abortable } from "./abortable.js";
import { computeChecksums } from "./compute_checksums.js";
import { picked } from "./elements.js";
import { numbers, say, text } from "./language.js";
import { CutShortError, readWhole } from "./read_file.js";
import { clear, fail } from "./report.js";
import { loadRule } from "./rule.js";
import { offer } from "./saving.js";

// Each pick's work runs under its own signal, which the next pick aborts:
// that ends its workers and cancels its reads at once, and every step of
// it rejects with the abort's reason, so that a slow read of an earlier file
// cannot overwrite what a later one gave.
let pick = new AbortController();

// A new pick or drop: the earlier one's work stops and what it showed goes.
// The new pick's signal.
export function startOver() {
  pick.abort();
  pick = new AbortController();
  clear();
  return pick.signal;
}

export async function convert(file) {
  const signal = startOver();
  try {
    await convertUnder(file, signal);
  } catch (error) {
    // The one place where a stopped pick's work is passed over.
    if (error === signal.reason) {
      return;
    }
    if (signal.aborted) {
      // A later pick owns the page, which says nothing of this one: the
      // fault goes to the browser as an uncaught error of its own.
      queueMicrotask(() => {
        throw error;
      });
      return;
    }
    // Whatever failed, the pick ends in words, never in silence.
    console.error(error);
    clear();
    fail(say(text.notConverted, { name: file.name, reason: error?.message || String(error) }));
  }
}

async function convertUnder(file, signal) {
  picked.textContent = say(text.picked, { name: file.name, size: numbers.format(file.size) });
  picked.hidden = false;
  let rule;
  try {
    rule = await abortable(loadRule(), signal);
  } catch {
    signal.throwIfAborted();
    fail(text.noWebAssembly);
    return;
  }
  const headLength = Math.min(file.size, rule.headCapacity);
  let head;
  try {
    // A file shorter than the head is read whole, so that a folder or a
    // vanished file fails here even when it claims no bytes.
    head = await readWhole(headLength === file.size ? file : file.slice(0, headLength), { signal });
  } catch (error) {
    if (!(error instanceof CutShortError)) {
      throw error;
    }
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
    { size: numbers.format(converted.size), count: numbers.format(rule.headCapacity) }), signal);
  await computeChecksums(file, signal, headLength, rewritten);
}
