// A long image is hashed in a ring of workers (ring_worker.js), each owning
// some of the hashers: the page reads the file into a fixed pool of
// buffers, hands each slice to the first worker, and each slice a worker
// gives back to the next worker, or after the last back to the pool, each
// time transferred, never copied; so the slices in flight never outgrow the
// pool, whatever the file's length. Each hand-over goes through the page:
// over MessageChannels between the workers, Firefox and WebKit hashed 1 GiB
// in 1.5 to 2 times as long. Below ringFrom bytes, starting the workers
// would cost more than they save.
import ringWorkerSource from "built:ring-worker";
import { checksums } from "./checksums.js";
import { isCurrent } from "./current_pick.js";
import { checksumLibrary, checksumProgress } from "./elements.js";
import { sliceReader } from "./read_file.js";

export const ringFrom = 16 * 1024 * 1024;
const ringSliceLength = 1024 * 1024;
const ringPoolSize = 16;
// A worker for each core the browser says the machine has: the page's own
// thread, which reads and relays, is mostly waiting. On 4 cores, 4 workers
// hashed 1 GiB in 0.94 of the time of 3 in Chromium, 0.88 in Firefox; on
// 2 cores, 3 workers in 0.88 of the time of 2 in Chromium, while Firefox's
// hashing fills both cores either way. From 6, one worker's SHA-256 sets
// the pace whatever the split.
const fewestWorkers = 3;
const mostWorkers = 6;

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

// The workers of the pick being hashed, ended by the next pick, which also
// wakes the ring's loop, waiting for workers that will not answer, to end.
let ringWorkers = [];
let wakeRing = () => {};
export function stopRing() {
  for (const worker of ringWorkers) {
    worker.terminate();
  }
  ringWorkers = [];
  wakeRing();
}

// `count` workers, each once it has started, or null where the page cannot
// start them all (no workers here, or a policy that refuses them): the page
// then hashes alone.
async function startRing(count) {
  let source;
  try {
    source = URL.createObjectURL(new Blob([`${checksumLibrary.textContent}\n${ringWorkerSource}`],
      { type: "text/javascript" }));
  } catch {
    return null;
  }
  const workers = [];
  try {
    for (let index = 0; index < count; ++index) {
      workers.push(new Worker(source));
    }
  } catch {
    workers.forEach((worker) => worker.terminate());
    URL.revokeObjectURL(source);
    return null;
  }
  const started = await Promise.all(workers.map((worker) => new Promise((resolve) => {
    worker.addEventListener("message", (event) => resolve(event.data.kind === "started"), { once: true });
    worker.addEventListener("error", (event) => {
      event.preventDefault();
      resolve(false);
    }, { once: true });
  })));
  URL.revokeObjectURL(source);
  if (!started.every(Boolean)) {
    workers.forEach((worker) => worker.terminate());
    return null;
  }
  return workers;
}

// The checksums of both images from the ring, as the page's own hashers would
// give them; null where no worker could start. Rejects where a hasher or a
// worker fails, gives false where the file was cut short, and undefined
// once a later pick has stopped it.
export async function hashInRing(file, pick, headLength, rewritten) {
  const count = Math.min(Math.max(navigator.hardwareConcurrency || 0, fewestWorkers), mostWorkers);
  const workers = await startRing(count);
  if (workers === null || !isCurrent(pick)) {
    workers?.forEach((worker) => worker.terminate());
    return workers === null ? null : undefined;
  }
  ringWorkers = workers;
  try {
    return await hashWith(workers, file, pick, headLength, rewritten);
  } finally {
    workers.forEach((worker) => worker.terminate());
    if (ringWorkers === workers) {
      ringWorkers = [];
    }
  }
}

async function hashWith(workers, file, pick, headLength, rewritten) {
  const ring = listenTo(workers, file.size);
  const owned = shareOutHashers(workers.length);
  workers.forEach((worker, index) => {
    worker.postMessage({ kind: "setup", hashers: owned[index], headLength, rewritten });
  });
  const fed = await feed(ring, workers[0], file, pick);
  if (fed !== true) {
    return fed;
  }
  workers[0].postMessage({ kind: "end" });
  return await until(ring, pick, () => ring.valuesDue === 0) ? ring.values : undefined;
}

// The share of the file hashed, in hundredths: each step of the bar is drawn
// again. In WebKit, drawing in software (as with no graphics card), a step
// for each slice of 1 GiB cost 7 s more of the cores' time than steps of
// hundredths, and on 4 cores made the ring 1.4 times as slow.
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
function listenTo(workers, fileSize) {
  const ring = {
    values: [[], []],
    valuesDue: workers.length,
    failed: undefined,
    free: [],
    wake: () => {},
    // Until the ring has moved on: a buffer back, the values, a failure,
    // or a later pick.
    moved: () => new Promise((resolve) => {
      ring.wake = resolve;
    }),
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
    ring.wake();
  };
  const onError = (event) => {
    event.preventDefault();
    ring.failed ??= new Error(event.message || "a worker stopped");
    ring.wake();
  };
  workers.forEach((worker, index) => {
    worker.addEventListener("message", onMessage(index));
    worker.addEventListener("error", onError);
  });
  wakeRing = () => ring.wake();
  return ring;
}

// Waits until `done()`, a failure in the ring, or a later pick: true for
// the first, false for a later pick; throws the failure.
async function until(ring, pick, done) {
  while (!done() && ring.failed === undefined && isCurrent(pick)) {
    await ring.moved();
  }
  if (!isCurrent(pick)) {
    return false;
  }
  if (ring.failed !== undefined) {
    throw ring.failed;
  }
  return true;
}

// Reads the file into the pool's buffers, each slice handed to the first
// worker: true once the whole file is handed over, false where it was cut
// short or holds more than it claimed, undefined once a later pick has
// stopped it.
async function feed(ring, first, file, pick) {
  const slices = sliceReader(file);
  try {
    let made = 0;
    for (let start = 0; start < file.size;) {
      if (!await until(ring, pick, () => ring.free.length > 0 || made < ringPoolSize)) {
        return undefined;
      }
      let buffer = ring.free.pop();
      if (buffer === undefined) {
        buffer = new ArrayBuffer(ringSliceLength + 1);
        ++made;
      }
      const bytes = await filled(slices, buffer, Math.min(ringSliceLength, file.size - start));
      if (!isCurrent(pick)) {
        return undefined;
      }
      if (bytes === null || bytes.length === 0) {
        return false;
      }
      // Its length taken first: the transfer leaves the view empty.
      const { length } = bytes;
      first.postMessage({ kind: "slice", buffer: bytes.buffer, start, length }, [bytes.buffer]);
      start += length;
    }
    // Nor may the file hold more than it claimed.
    const beyond = await filled(slices, new ArrayBuffer(2), 1);
    if (!isCurrent(pick)) {
      return undefined;
    }
    return beyond !== null && beyond.length === 0;
  } finally {
    slices.cancel();
  }
}

// What `slices` read into `buffer`, or null where the read failed.
async function filled(slices, buffer, length) {
  try {
    return await slices.fill(buffer, length);
  } catch {
    return null;
  }
}
