// Hooks that the page's cases put into the page through the driver, wrapping
// the browser's own objects from outside: the page carries no test code.

// A file's slice is a Blob with no name: from here on, window.fileOf(blob)
// names the file that a blob is, or is a slice of.
function traceSlices(tab) {
  return tab.evaluate(() => {
    if (window.fileOf !== undefined) {
      return;
    }
    const sources = new WeakMap();
    const slice = File.prototype.slice;
    File.prototype.slice = function (...range) {
      const part = slice.apply(this, range);
      sources.set(part, this.name);
      return part;
    };
    window.fileOf = (blob) => (blob instanceof File ? blob.name : sources.get(blob));
  });
}

// Keeps in window.streamsRead an entry, naming its file, for each stream that
// the page is reading: a reader taken from it, which has neither come to its
// end nor been cancelled.
export async function watchStreamsRead(tab) {
  await traceSlices(tab);
  await tab.evaluate(() => {
    window.streamsRead = new Set();
    const stream = Blob.prototype.stream;
    Blob.prototype.stream = function () {
      const made = stream.call(this);
      const name = window.fileOf(this) ?? "a blob";
      const getReader = made.getReader;
      made.getReader = function (...options) {
        const reader = getReader.apply(this, options);
        const reading = { name };
        window.streamsRead.add(reading);
        const { read, cancel } = reader;
        reader.read = async function (...into) {
          const got = await read.apply(this, into);
          if (got.done) {
            window.streamsRead.delete(reading);
          }
          return got;
        };
        reader.cancel = function (...reason) {
          window.streamsRead.delete(reading);
          return cancel.apply(this, reason);
        };
        return reader;
      };
      return made;
    };
  });
}

// Holds back the page's reads of the file named `name`, from its read
// number `from` on (0 the head's, then the checksums' slices), until
// release() is called in the page; window.held counts the reads held and
// window.resumed those let through since. The hook wraps the page's own reads
// from outside, each slice traced back to its file.
export async function holdReads(tab, name, from) {
  await traceSlices(tab);
  await tab.evaluate((heldName, firstHeld) => {
    const stream = Blob.prototype.stream;
    let reads = 0;
    let release;
    const released = new Promise((resolve) => {
      release = resolve;
    });
    Object.assign(window, { held: 0, resumed: 0, release });
    Blob.prototype.stream = function () {
      const source = window.fileOf(this);
      if (source !== heldName || reads++ < firstHeld) {
        return stream.call(this);
      }
      ++window.held;
      const blob = this;
      let reader = null;
      return new ReadableStream({
        async pull(controller) {
          if (reader === null) {
            await released;
            reader = stream.call(blob).getReader();
          }
          try {
            const { done, value } = await reader.read();
            if (done) {
              ++window.resumed;
              controller.close();
            } else {
              controller.enqueue(value);
            }
          } catch (error) {
            ++window.resumed;
            controller.error(error);
          }
        },
      });
    };
  }, name, from);
}

// Holds back the making of the hashers for the next pick's checksums (its
// two MD5 hashers, one for each image) until release() is called in the
// page, counted as holdReads counts.
export function holdHashers(tab) {
  return tab.evaluate(() => {
    const create = hashwasm.createMD5;
    let calls = 0;
    let release;
    const released = new Promise((resolve) => {
      release = resolve;
    });
    Object.assign(window, { held: 0, resumed: 0, release });
    hashwasm.createMD5 = async (...options) => {
      if (calls++ < 2) {
        ++window.held;
        await released;
        ++window.resumed;
      }
      return create(...options);
    };
  });
}

// Starts a garbage collection as soon as each of the page's reads is under
// way, while nothing but the page can hold the stream read. Chromium alone
// lets a page start one (launched with --expose-gc).
export function collectDuringReads(tab) {
  return tab.evaluate(() => {
    const stream = Blob.prototype.stream;
    Blob.prototype.stream = function () {
      setTimeout(() => gc(), 0);
      return stream.call(this);
    };
  });
}
