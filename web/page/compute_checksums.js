// The eight checksums (four digests of the picked image and of EXKANJI.ROM)
// from one more pass over the picked file: by the ring of workers for a
// long image, and otherwise by hashers on the page's own thread, fed a
// slice at a time, each let go before the next.
import { algorithms, createHasher } from "./algorithms.js";
import { showChecksums } from "./checksum_list.js";
import { digestFailure, digestProgress, digestProgressRow, digestSides, digests }
  from "./elements.js";
import { readWhole } from "./read_file.js";
import { clear, fail } from "./report.js";
import { hashInRing, ringFrom } from "./ring.js";
import { say, text } from "./texts.js";
import { isCurrent } from "./turns.js";
import { yieldToPage } from "./yield_to_page.js";

const sliceLength = 4 * 1024 * 1024;

// One side's four hashers, fed in turn a piece at a time, with a yield
// whenever 10 ms have passed since the last: the page is never busy for
// long at a stretch, and a long image is not slowed, nor its memory filled,
// by a yield after every piece.
const pieceLength = 512 * 1024;
const yieldEvery = 10;
let lastYield = 0;
async function hashers() {
  const made = await Promise.all(algorithms.map(({ name }) => createHasher(name)));
  return {
    update: async (bytes) => {
      for (let start = 0; start < bytes.length; start += pieceLength) {
        const piece = bytes.subarray(start, start + pieceLength);
        for (const hasher of made) {
          hasher.update(piece);
          if (performance.now() - lastYield >= yieldEvery) {
            await yieldToPage();
            lastYield = performance.now();
          }
        }
      }
    },
    digests: () => made.map((hasher) => hasher.digest("hex")),
  };
}

// The digests of the picked file and of EXKANJI.ROM, which is the rewritten
// head followed by the picked file's own bytes past it. A later pick stops
// the pass; a file that cannot be read to its end withdraws the offer, since
// its image can no longer be saved whole. A hasher that cannot be made or
// fails (a phone short of memory) leaves the offer standing, which does not
// depend on it, and says why.
export async function showDigests(file, turn, headLength, rewritten) {
  digestProgress.value = 0;
  digestProgressRow.hidden = false;
  digests.hidden = false;
  try {
    await hashAndShow(file, turn, headLength, rewritten);
  } catch (error) {
    if (isCurrent(turn)) {
      digestProgressRow.hidden = true;
      digestSides.replaceChildren();
      digestFailure.textContent = say(text.notDigested, { reason: error?.message || String(error) });
      digestFailure.hidden = false;
    }
  }
}

async function hashAndShow(file, turn, headLength, rewritten) {
  let values = file.size >= ringFrom ? await hashInRing(file, turn, headLength, rewritten) : null;
  // Where no worker could start, the page hashes alone.
  if (values === null) {
    values = await hashOnPage(file, turn, headLength, rewritten);
  }
  if (values === false) {
    clear();
    fail(say(text.cutShort, { name: file.name }));
  } else if (values !== undefined) {
    showChecksums(file.name, ...values);
  }
}

// Both images' digests, hashed on the page's own thread; false where the
// file was cut short, undefined once a later pick has stopped it.
async function hashOnPage(file, turn, headLength, rewritten) {
  const [input, output] = await Promise.all([hashers(), hashers()]);
  if (!isCurrent(turn)) {
    return undefined;
  }
  await output.update(rewritten);
  if (!isCurrent(turn)) {
    return undefined;
  }
  // One buffer for every slice, so that a long file is hashed in the same
  // memory as a short one.
  let buffer = new ArrayBuffer(Math.min(sliceLength, file.size) + 1);
  for (let start = 0; start < file.size; start += sliceLength) {
    const end = Math.min(start + sliceLength, file.size);
    let bytes;
    try {
      bytes = await readWhole(file.slice(start, end), buffer);
    } catch {
      bytes = null;
    }
    buffer = bytes?.buffer ?? new ArrayBuffer(buffer.byteLength);
    if (!isCurrent(turn)) {
      return undefined;
    }
    if (bytes === null || bytes.length !== end - start) {
      return false;
    }
    await input.update(bytes);
    if (end > headLength) {
      await output.update(bytes.subarray(Math.max(headLength - start, 0)));
    }
    // A later pick may have come while the page was let do other work.
    if (!isCurrent(turn)) {
      return undefined;
    }
    digestProgress.value = end / file.size;
  }
  return [input.digests(), output.digests()];
}
