// The checksums of the picked image and of EXKANJI.ROM, each computed
// in one more pass over the picked file: by the ring of workers for a
// long image, and otherwise by hashers on the page's own thread, fed a
// slice at a time, each let go before the next.
import { showChecksums } from "./checksum_list.js";
import { checksums, createHasher } from "./checksums.js";
import { isCurrent } from "./current_pick.js";
import { checksumFailure, checksumProgress, checksumProgressRow, checksumSection, checksumSides }
  from "./elements.js";
import { say, text } from "./language.js";
import { readWhole } from "./read_file.js";
import { clear, fail } from "./report.js";
import { hashInRing, ringFrom } from "./ring.js";
import { yieldToPage } from "./yield_to_page.js";

const sliceLength = 4 * 1024 * 1024;

// One image's hashers, one for each checksum, fed in turn a piece at a
// time, with a yield whenever 10 ms have passed since the last: the page is
// never busy for long at a stretch, and a long image is not slowed, nor its memory filled,
// by a yield after every piece.
const pieceLength = 512 * 1024;
const yieldEvery = 10;
let lastYield = 0;
async function hashers() {
  const made = await Promise.all(checksums.map(({ name }) => createHasher(name)));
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
    values: () => made.map((hasher) => hasher.digest("hex")),
  };
}

// The checksums of the picked file and of EXKANJI.ROM, which is the rewritten
// head followed by the picked file's own bytes past it. A later pick stops
// the pass; a file that cannot be read to its end withdraws the offer, since
// its image can no longer be saved whole. A hasher that cannot be made or
// fails (a phone short of memory) leaves the offer standing, which does not
// depend on it, and says why.
export async function computeChecksums(file, pick, headLength, rewritten) {
  checksumProgress.value = 0;
  checksumProgressRow.hidden = false;
  checksumSection.hidden = false;
  try {
    await hashAndShow(file, pick, headLength, rewritten);
  } catch (error) {
    if (isCurrent(pick)) {
      checksumProgressRow.hidden = true;
      checksumSides.replaceChildren();
      checksumFailure.textContent = say(text.checksumsFailed, { reason: error?.message || String(error) });
      checksumFailure.hidden = false;
    }
  }
}

async function hashAndShow(file, pick, headLength, rewritten) {
  let values = file.size >= ringFrom ? await hashInRing(file, pick, headLength, rewritten) : null;
  // Where no worker could start, the page hashes alone.
  if (values === null) {
    values = await hashOnPage(file, pick, headLength, rewritten);
  }
  if (values === false) {
    clear();
    fail(say(text.cutShort, { name: file.name }));
  } else if (values !== undefined) {
    showChecksums(file.name, ...values);
  }
}

// Both images' checksums, hashed on the page's own thread; false where the
// file was cut short, undefined once a later pick has stopped it.
async function hashOnPage(file, pick, headLength, rewritten) {
  const [input, output] = await Promise.all([hashers(), hashers()]);
  if (!isCurrent(pick)) {
    return undefined;
  }
  await output.update(rewritten);
  if (!isCurrent(pick)) {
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
    if (!isCurrent(pick)) {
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
    if (!isCurrent(pick)) {
      return undefined;
    }
    checksumProgress.value = end / file.size;
  }
  return [input.values(), output.values()];
}
