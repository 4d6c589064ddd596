// A long image is hashed in a ring of workers (ring_worker.js), each owning
// some of the hashers: the page reads the file into a fixed pool of
// buffers, hands each slice to the first worker, and each slice a worker
// gives back to the next worker, or after the last back to the pool, each
// time transferred, never copied; so the slices in flight never outgrow the
// pool, whatever the file's length. Each hand-over goes through the page:
// over MessageChannels between the workers, Firefox and WebKit took far
// longer (the page's benchmark; bench/figures.md).
import ringWorkerSource from "built:ring-worker";
import { abortable } from "./abortable.js";
import { checksums } from "./checksums.js";
import { checksumLibrary, checksumProgress } from "./elements.js";
import { sliceReader } from "./read_file.js";
import { fewestWorkers, mostWorkers, ringSliceLength, slicesBeyondWorkers } from "./ring_sizes.js";

// The hashers (one for each checksum, of each of the two images) shared out
// among `count` workers, the costliest first, each to the least loaded.
function shareOutHashers(count) {
  const loads = Array.from({ length: count }, () => ({ cost: 0, hashers: [] }));
  const hashersByCost = [0, 1].flatMap((side) => checksums.map(({ name, cost }) =>
    ({ name, side, cost }))).sort((a, b) => b.cost - a.cost);
  for (const { name, side, cost } of hashersByCost) {
    const least = loads.reduce((best, load) => (load.cost < best.cost ? load : best));
    least.cost += cost;
    least.hashers.push({ name, side });
  }
  return loads.map((load) => load.hashers);
}

// The pick's ring: its workers, each once it has started, and `end`, which
// ends them; the pick's abort ends them at once. Null where the page cannot
// start them all (no workers here, or a policy that refuses them).
export async function startRing(signal) {
  let source;
  try {
    source = URL.createObjectURL(new Blob([`${checksumLibrary.textContent}\n${ringWorkerSource}`],
      { type: "text/javascript" }));
  } catch {
    return null;
  }
  const workers = [];
  const end = () => {
    signal.removeEventListener("abort", end);
    workers.forEach((worker) => worker.terminate());
  };
  signal.addEventListener("abort", end);
  try {
    const count = Math.min(Math.max(navigator.hardwareConcurrency || 0, fewestWorkers), mostWorkers);
    for (let index = 0; index < count; ++index) {
      workers.push(new Worker(source));
    }
  } catch {
    end();
    URL.revokeObjectURL(source);
    return null;
  }
  try {
    const started = await abortable(Promise.all(workers.map((worker) => new Promise((resolve) => {
      worker.addEventListener("message", (event) => resolve(event.data.kind === "started"), { once: true });
      worker.addEventListener("error", (event) => {
        event.preventDefault();
        resolve(false);
      }, { once: true });
    }))), signal);
    if (!started.every(Boolean)) {
      end();
      return null;
    }
  } finally {
    URL.revokeObjectURL(source);
  }
  return { workers, end };
}

// The checksums of both images from the ring, as the page's own hashers would
// give them, in the order of `checksums`; its workers ended once they are in.
// Rejects where a hasher or a worker fails, with a CutShortError where the
// file was not read whole, and with the abort's reason where the pick was
// stopped.
export async function hashInRing({ workers, end }, file, signal, headLength, rewritten) {
  try {
    const ring = listenTo(workers, file.size, signal);
    const owned = shareOutHashers(workers.length);
    workers.forEach((worker, index) => {
      worker.postMessage({ kind: "setup", hashers: owned[index], headLength, rewritten });
    });
    await feed(ring, workers, file, signal);
    workers[0].postMessage({ kind: "end" });
    await ring.until(() => ring.valuesDue === 0);
    return ring.values;
  } finally {
    end();
  }
}

// The share of the file hashed, in hundredths: each step of the bar is drawn
// again. In WebKit, drawing in software (as with no graphics card), a step
// for each slice made the ring far slower (the page's benchmark;
// bench/figures.md).
function showProgress(share) {
  const shown = Math.floor(share * 100) / 100;
  if (shown !== checksumProgress.value) {
    checksumProgress.value = shown;
  }
}

// What the page knows of the ring, kept up from its workers' messages: the
// values come in, the buffers back in the pool, the first failure. Each
// hand-over passes a slice on, or after the last worker frees its buffer;
// each worker's values send the end on to the next.
function listenTo(workers, fileSize, signal) {
  let moved = () => {};
  const ring = {
    values: [[], []],
    valuesDue: workers.length,
    failed: undefined,
    free: [],
    // Until `done()`; rejects with the ring's first failure, or the abort's
    // reason where the pick was stopped.
    until: async (done) => {
      while (!done() && ring.failed === undefined) {
        await abortable(new Promise((resolve) => {
          moved = resolve;
        }), signal);
      }
      if (ring.failed !== undefined) {
        throw ring.failed;
      }
    },
  };
  let returned = 0;
  const onMessage = (from) => (event) => {
    const message = event.data;
    const next = workers[from + 1];
    if (message.kind === "slice") {
      if (next !== undefined) {
        next.postMessage(message, [message.buffer]);
      } else {
        ring.free.push(message.buffer);
        returned += message.length;
        showProgress(returned / fileSize);
      }
    } else if (message.kind === "values") {
      for (const { name, side, value } of message.values) {
        ring.values[side][checksums.findIndex((checksum) => checksum.name === name)] = value;
      }
      next?.postMessage({ kind: "end" });
      --ring.valuesDue;
    } else if (message.kind === "failed") {
      ring.failed ??= new Error(message.reason);
    }
    moved();
  };
  const onError = (event) => {
    event.preventDefault();
    ring.failed ??= new Error(event.message || "a worker stopped");
    moved();
  };
  workers.forEach((worker, index) => {
    worker.addEventListener("message", onMessage(index));
    worker.addEventListener("error", onError);
  });
  return ring;
}

// Reads the file into the pool's buffers, each slice handed to the first
// worker, until the whole file is handed over; rejects with a CutShortError
// where it was cut short or holds more than it claimed.
async function feed(ring, workers, file, signal) {
  const [first] = workers;
  const poolSize = workers.length + slicesBeyondWorkers;
  const slices = sliceReader(file, signal);
  try {
    let made = 0;
    for (let start = 0; start < file.size;) {
      await ring.until(() => ring.free.length > 0 || made < poolSize);
      let buffer = ring.free.pop();
      if (buffer === undefined) {
        buffer = new ArrayBuffer(ringSliceLength + 1);
        ++made;
      }
      const bytes = await slices.fill(buffer, Math.min(ringSliceLength, file.size - start));
      // Its length taken first: the transfer leaves the view empty.
      const { length } = bytes;
      first.postMessage({ kind: "slice", buffer: bytes.buffer, start, length }, [bytes.buffer]);
      start += length;
    }
    await slices.finish();
  } finally {
    slices.cancel();
  }
}
