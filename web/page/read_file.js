// Reading the picked file: a piece of it whole, checked against the length
// it claims, or all of it a slice at a time for the ring of workers.

// The streams being read. Chromium lets a garbage collection take a file's
// stream that nothing else holds while a read of it is pending, and that read
// then never ends: the page would wait for it forever.
const streamsBeingRead = new Set();

// The bytes that `blob` really holds, read into `into`, a buffer one byte
// longer than the blob, or null where the file holds more than it claimed.
// Read through a stream: WebKit's arrayBuffer() of a file cut short since it
// was picked makes up the missing bytes, where its stream ends at the file's
// true end.
export async function readWhole(blob, into = new ArrayBuffer(blob.size + 1)) {
  const stream = blob.stream();
  streamsBeingRead.add(stream);
  try {
    return await readStream(stream, blob.size, into);
  } finally {
    streamsBeingRead.delete(stream);
  }
}

// A byte stream (not WebKit's) reads straight into the buffer, and hands it
// back over the same memory in the view it gives.
async function readStream(stream, size, into) {
  let byteReader = null;
  try {
    byteReader = stream.getReader({ mode: "byob" });
  } catch {
    // Not a byte stream: its chunks are copied in below.
  }
  let buffer = into;
  let length = 0;
  if (byteReader !== null) {
    for (;;) {
      const { done, value } = await byteReader.read(new Uint8Array(buffer, length));
      buffer = value?.buffer ?? buffer;
      if (done) {
        return new Uint8Array(buffer, 0, length);
      }
      length += value.length;
      if (length > size) {
        await byteReader.cancel();
        return null;
      }
    }
  }
  const reader = stream.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) {
      return new Uint8Array(buffer, 0, length);
    }
    if (value.length > size - length) {
      await reader.cancel();
      return null;
    }
    new Uint8Array(buffer, length).set(value);
    length += value.length;
  }
}

// The picked file's bytes a slice at a time, each into the buffer given, one
// byte longer than the slice: fewer bytes only at the file's end. A byte
// stream (Chromium's, Firefox's) is read as one stream of the whole file,
// straight into each buffer: in Chromium a stream of each slice reads a
// fourth as fast. A stream that is not one (WebKit's) queues the whole file
// ahead of its reads, so there each slice is a stream of its own.
export function sliceReader(file) {
  const stream = file.stream();
  let byteReader = null;
  try {
    byteReader = stream.getReader({ mode: "byob" });
  } catch {
    stream.cancel().catch(() => {});
    let position = 0;
    return {
      fill: async (into, length) => {
        const bytes = await readWhole(file.slice(position, position + length), into);
        position += bytes?.length ?? 0;
        return bytes;
      },
      cancel: () => {},
    };
  }
  streamsBeingRead.add(stream);
  let ended = false;
  return {
    fill: async (into, length) => {
      let buffer = into;
      let filled = 0;
      while (filled < length && !ended) {
        const { done, value } = await byteReader.read(new Uint8Array(buffer, filled, length - filled));
        buffer = value?.buffer ?? buffer;
        ended = done;
        filled += done ? 0 : value.length;
      }
      return new Uint8Array(buffer, 0, filled);
    },
    cancel: () => {
      byteReader.cancel().catch(() => {});
      streamsBeingRead.delete(stream);
    },
  };
}
