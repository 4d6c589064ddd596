// The checksums of the picked image and of EXKANJI.ROM, each computed
// in one more pass over the picked file: by the ring of workers for a
// long image, and otherwise by hashers on the page's own thread, fed a
// slice at a time, each let go before the next.
import { abortable } from "./abortable.js";
import { showChecksums } from "./checksum_list.js";
import { checksums, createHasher } from "./checksums.js";
import { checksumFailure, checksumProgress, checksumProgressRow, checksumSection, checksumSides }
  from "./elements.js";
import { say, text } from "./language.js";
import { CutShortError, readWhole } from "./read_file.js";
import { clear, fail } from "./report.js";
import { hashInRing, startRing } from "./ring.js";
import { ringFrom } from "./ring_sizes.js";
import { yieldToPage } from "./yield_to_page.js";

const sliceLength = 4 * 1024 * 1024;

// One image's hashers, one for each checksum, fed in turn a piece at a
// time, with a yield whenever 10 ms have passed since the last: the page is
// never busy for long at a stretch, and a long image is not slowed, nor its
// memory filled, by a yield after every piece.
const pieceLength = 512 * 1024;
const yieldEvery = 10;
let lastYield = 0;
async function hashers(signal) {
  const made = await abortable(Promise.all(checksums.map(({ name }) => createHasher(name))), signal);
  return {
    update: async (bytes) => {
      for (let start = 0; start < bytes.length; start += pieceLength) {
        const piece = bytes.subarray(start, start + pieceLength);
        for (const hasher of made) {
          hasher.update(piece);
          if (performance.now() - lastYield >= yieldEvery) {
            await yieldToPage(signal);
            lastYield = performance.now();
          }
        }
      }
    },
    values: () => made.map((hasher) => hasher.digest("hex")),
  };
}

// The checksums of the picked file and of EXKANJI.ROM, which is the rewritten
// head followed by the picked file's own bytes past it. A file that cannot be
// read to its end withdraws the offer, since its image can no longer be saved
// whole. A hasher that cannot be made or fails (a phone short of memory)
// leaves the offer standing, which does not depend on it, and says why.
// Rejects with the abort's reason where the pick was stopped.
export async function computeChecksums(file, signal, headLength, rewritten) {
  checksumProgress.value = 0;
  checksumProgressRow.hidden = false;
  checksumSection.hidden = false;
  let values;
  try {
    values = await hashBoth(file, signal, headLength, rewritten);
  } catch (error) {
    signal.throwIfAborted();
    if (error instanceof CutShortError) {
      clear();
      fail(say(text.cutShort, { name: file.name }));
    } else {
      checksumProgressRow.hidden = true;
      checksumSides.replaceChildren();
      checksumFailure.textContent = say(text.checksumsFailed, { reason: error?.message || String(error) });
      checksumFailure.hidden = false;
    }
    return;
  }
  showChecksums(file.name, ...values);
}

// Where the checksums are computed: in the ring for a long image, unless no
// worker can start there, and otherwise on the page's own thread.
async function hashBoth(file, signal, headLength, rewritten) {
  const ring = file.size >= ringFrom ? await startRing(signal) : null;
  return ring === null ? hashOnPage(file, signal, headLength, rewritten)
    : hashInRing(ring, file, signal, headLength, rewritten);
}

// Both images' checksums, hashed on the page's own thread.
async function hashOnPage(file, signal, headLength, rewritten) {
  const [input, output] = await Promise.all([hashers(signal), hashers(signal)]);
  await output.update(rewritten);
  // One buffer for every slice, so that a long file is hashed in the same
  // memory as a short one.
  let buffer = new ArrayBuffer(Math.min(sliceLength, file.size) + 1);
  for (let start = 0; start < file.size; start += sliceLength) {
    const end = Math.min(start + sliceLength, file.size);
    const bytes = await readWhole(file.slice(start, end), { into: buffer, signal });
    buffer = bytes.buffer;
    await input.update(bytes);
    if (end > headLength) {
      await output.update(bytes.subarray(Math.max(headLength - start, 0)));
    }
    checksumProgress.value = end / file.size;
  }
  return [input.values(), output.values()];
}
