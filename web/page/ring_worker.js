// A worker of the ring (ring.js), started from a Blob of hash-wasm's block
// and this script's bundle, so that nothing is fetched. It owns the hashers
// that the page's setup names; each slice it is given, it hashes with every
// one of them and gives back, transferred; at the end, it gives their
// values. A failure is said once, and ends the worker.
import { createHasher } from "./checksums.js";

let hashers = [];
let headLength = 0;
let work = Promise.resolve();

async function handle(message) {
  if (message.kind === "setup") {
    headLength = message.headLength;
    hashers = await Promise.all(message.hashers.map(async ({ name, side }) => ({
      name, side, hasher: await createHasher(name),
    })));
    for (const { side, hasher } of hashers) {
      if (side === 1) {
        hasher.update(message.rewritten);
      }
    }
  } else if (message.kind === "slice") {
    const bytes = new Uint8Array(message.buffer, 0, message.length);
    const pastHead = bytes.subarray(Math.max(headLength - message.start, 0));
    for (const { side, hasher } of hashers) {
      hasher.update(side === 0 ? bytes : pastHead);
    }
    postMessage(message, [message.buffer]);
  } else if (message.kind === "end") {
    postMessage({ kind: "values", values: hashers.map(({ name, side, hasher }) =>
      ({ name, side, value: hasher.digest("hex") })) });
  }
}

// One message at a time, in the order they came.
self.addEventListener("message", (event) => {
  const message = event.data;
  work = work.then(() => handle(message)).catch((error) => {
    postMessage({ kind: "failed", reason: error?.message || String(error) });
    close();
  });
});
postMessage({ kind: "started" });
