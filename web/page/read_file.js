// Reading the picked file: a piece of it whole, checked against the length
// it claims, or all of it a slice at a time for the ring of workers. Every
// read is under the pick's signal: its abort cancels the reader at once,
// letting the file go, and the read rejects with the abort's reason.
import { abortable } from "./abortable.js";

// A file that could not be read as it was picked, to its end: a read
// failed, or the file held fewer or more bytes than it claimed.
export class CutShortError extends Error {
  constructor(cause) {
    super("the file could not be read to its end as it was picked", { cause });
    this.name = "CutShortError";
  }
}

// The streams being read. Chromium lets a garbage collection take a file's
// stream that nothing else holds while a read of it is pending, and that read
// then never ends: the page would wait for it forever.
const streamsBeingRead = new Set();

// `reader` cancelled as soon as `signal` aborts, until the returned function
// is called.
function cancelledOnAbort(reader, signal) {
  const cancel = () => {
    reader.cancel(signal.reason).catch(() => {});
  };
  signal.addEventListener("abort", cancel, { once: true });
  return () => signal.removeEventListener("abort", cancel);
}

// One read of `reader` (into `view`, for a byte reader): its chunk, the
// abort's reason once the pick is stopped, or a CutShortError where the
// read fails.
async function readOnce(reader, view, signal) {
  try {
    return await abortable(view === undefined ? reader.read() : reader.read(view), signal);
  } catch (error) {
    signal.throwIfAborted();
    throw new CutShortError(error);
  }
}

// The bytes that `blob` holds, read into `into`, a buffer one byte longer
// than the blob; a CutShortError where they are fewer or more than it
// claims. Read through a stream: WebKit's arrayBuffer() of a file cut short
// since it was picked makes up the missing bytes, where its stream ends at
// the file's true end.
export async function readWhole(blob, { into = new ArrayBuffer(blob.size + 1), signal }) {
  signal.throwIfAborted();
  let stream;
  try {
    stream = blob.stream();
  } catch (error) {
    throw new CutShortError(error);
  }
  streamsBeingRead.add(stream);
  try {
    return await readStream(stream, blob.size, into, signal);
  } finally {
    streamsBeingRead.delete(stream);
  }
}

// A byte stream (not WebKit's) reads straight into the buffer, and hands it
// back over the same memory in the view it gives; another's chunks are
// copied in.
async function readStream(stream, size, into, signal) {
  let byteReader = null;
  try {
    byteReader = stream.getReader({ mode: "byob" });
  } catch {
    // Not a byte stream.
  }
  const reader = byteReader ?? stream.getReader();
  const stopCancelling = cancelledOnAbort(reader, signal);
  try {
    let buffer = into;
    let length = 0;
    for (;;) {
      const { done, value } = await readOnce(reader,
        byteReader === null ? undefined : new Uint8Array(buffer, length), signal);
      if (byteReader !== null) {
        buffer = value?.buffer ?? buffer;
      }
      if (done) {
        if (length !== size) {
          throw new CutShortError();
        }
        return new Uint8Array(buffer, 0, length);
      }
      if (value.length > size - length) {
        reader.cancel().catch(() => {});
        throw new CutShortError();
      }
      if (byteReader === null) {
        new Uint8Array(buffer, length).set(value);
      }
      length += value.length;
    }
  } finally {
    stopCancelling();
  }
}

// The picked file's bytes a slice at a time, each into the buffer given, one
// byte longer than the slice, and then a check that the file ends where it
// claimed to: a CutShortError where it does not. A byte stream (Chromium's,
// Firefox's) is read as one stream of the whole file, straight into each
// buffer: in Chromium a stream of each slice reads far slower
// (bench/figures.md, "One stream of the whole file"). A stream that is not
// one (WebKit's) queues the whole file ahead of its reads, and may hold the
// page still while it starts, so there each slice is a stream of its own.
export function sliceReader(file, signal) {
  if (!readsBytes(file)) {
    let position = 0;
    return {
      fill: async (into, length) => {
        const bytes = await readWhole(file.slice(position, position + length), { into, signal });
        position += length;
        return bytes;
      },
      // A slice past the file's end claims no bytes, and may hold none.
      finish: () => readWhole(file.slice(position, position + 1), { signal }),
      cancel: () => {},
    };
  }
  let stream;
  let byteReader;
  try {
    stream = file.stream();
    byteReader = stream.getReader({ mode: "byob" });
  } catch (error) {
    throw new CutShortError(error);
  }
  streamsBeingRead.add(stream);
  const stopCancelling = cancelledOnAbort(byteReader, signal);
  return {
    fill: async (into, length) => {
      let buffer = into;
      let filled = 0;
      while (filled < length) {
        const { done, value } = await readOnce(byteReader, new Uint8Array(buffer, filled, length - filled), signal);
        buffer = value?.buffer ?? buffer;
        if (done) {
          throw new CutShortError();
        }
        filled += value.length;
      }
      return new Uint8Array(buffer, 0, filled);
    },
    finish: async () => {
      const { done } = await readOnce(byteReader, new Uint8Array(1), signal);
      if (!done) {
        throw new CutShortError();
      }
    },
    cancel: () => {
      stopCancelling();
      byteReader.cancel().catch(() => {});
      streamsBeingRead.delete(stream);
    },
  };
}

// Whether `file`'s streams are byte streams, asked of an empty slice's, which
// reads nothing.
function readsBytes(file) {
  try {
    file.slice(0, 0).stream().getReader({ mode: "byob" }).cancel().catch(() => {});
    return true;
  } catch {
    return false;
  }
}
