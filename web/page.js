"use strict";
// Converts a picked or dropped kanji ROM image with the tool's own conversion
// rule, compiled to WebAssembly and held below in base64, and offers the
// result as EXKANJI.ROM. Only the image's first bytes are read into the page;
// the saved file takes the rest straight from the picked one, so an image of
// any length converts in the same small memory. The digests of both images
// follow from one more pass over the picked file, a slice at a time, by
// hash-wasm (the block before this one). Nothing leaves the browser.

const texts = {
  en: {
    title: "romtweak: convert KANJI1.ROM into EXKANJI.ROM",
    heading: "Convert a kanji ROM image",
    intro: "Pick your kanji ROM image (KANJI1.ROM, or the same file under another name), or drop it on this page. It is converted at once into EXKANJI.ROM, ready to save.",
    introTouch: "Pick your kanji ROM image (KANJI1.ROM, or the same file under another name). It is converted at once into EXKANJI.ROM, ready to save.",
    pick: "Kanji ROM image",
    drop: "or drop the file anywhere on this page",
    private: "Your file never leaves this device: this page sends nothing anywhere, and loads nothing but its own files, from where it came.",
    picked: "{name}: {size} bytes",
    save: "Save EXKANJI.ROM",
    shareSave: "Save EXKANJI.ROM through Share",
    shareHelp: "Save opens the share sheet: choose Save to Files there.",
    notShared: "EXKANJI.ROM could not be handed over to be saved. The browser says: \"{reason}\". Tap Save again, or open this page in Safari, where saving works.",
    cannotSave: "This app cannot save files on this device. Open the same address in Safari and save EXKANJI.ROM there.",
    keep: "EXKANJI.ROM: {size} bytes. Keep the picked file where it is, unchanged, until you have saved: all but its first {count} bytes are read from it only then.",
    keepWhole: "EXKANJI.ROM: {size} bytes. The picked file was read whole when it was picked.",
    unreadable: "{name} could not be read. Pick a file, not a folder, and check that it has not been moved or changed since it was picked; then pick it again. Nothing was converted.",
    folder: "{name} is a folder. Drop the ROM image file itself. Nothing was converted.",
    several: "Drop one file at a time: {count} files were dropped. Nothing was converted.",
    notAFile: "What was dropped is not a file. Drop the ROM image file itself.",
    noWebAssembly: "This browser cannot run the converter: it lacks WebAssembly.",
    digests: "Checksums",
    digesting: "Computing the checksums",
    copy: "Copy",
    copied: "Copied",
    notCopied: "Not copied: select the value",
    copyLabel: "Copy the {digest} of {name}",
    selectToCopy: "To copy a checksum, select it: a tap or a double click selects all of it.",
    cutShort: "{name} could not be read to its end: it was moved or changed after it was picked. EXKANJI.ROM is no longer offered, and no checksum is shown. Pick the file again.",
    notDigested: "The checksums could not be computed. The browser says: \"{reason}\". EXKANJI.ROM is not affected: it can still be saved.",
  },
  ja: {
    title: "romtweak：KANJI1.ROM を EXKANJI.ROM に変換",
    heading: "漢字ROMイメージの変換",
    intro: "漢字ROMのイメージ（KANJI1.ROM、または名前を変えた同じファイル）を選ぶか、このページにドロップしてください。すぐに EXKANJI.ROM に変換され、保存できます。",
    introTouch: "漢字ROMのイメージ（KANJI1.ROM、または名前を変えた同じファイル）を選んでください。すぐに EXKANJI.ROM に変換され、保存できます。",
    pick: "漢字ROMイメージ",
    drop: "または、このページのどこかにファイルをドロップ",
    private: "ファイルがこの端末の外に出ることはありません。このページはどこにも何も送信せず、このページ自身のファイル以外は何も読み込みません。",
    picked: "{name}（{size} バイト）",
    save: "EXKANJI.ROM を保存",
    shareSave: "共有から EXKANJI.ROM を保存",
    shareHelp: "保存を押すと共有シートが開きます。そこで「\"ファイル\"に保存」を選んでください。",
    notShared: "EXKANJI.ROM を保存用に渡せませんでした。ブラウザからの説明：「{reason}」。もう一度保存を押すか、このページを Safari で開いてください。Safari では保存できます。",
    cannotSave: "このアプリからは、この端末にファイルを保存できません。同じアドレスを Safari で開いて、そこで EXKANJI.ROM を保存してください。",
    keep: "EXKANJI.ROM：{size} バイト。保存が終わるまで、選んだファイルを移動・変更しないでください。先頭 {count} バイトより後ろは、保存するときにそのファイルから読み込まれます。",
    keepWhole: "EXKANJI.ROM：{size} バイト。選んだファイルは、選んだときにすべて読み込みました。",
    unreadable: "{name} を読み込めませんでした。フォルダではなくファイルを選んでいるか、選んだ後にファイルを移動・変更していないかを確かめて、もう一度選んでください。何も変換していません。",
    folder: "{name} はフォルダです。ROMイメージのファイルそのものをドロップしてください。何も変換していません。",
    several: "ファイルは 1 つずつドロップしてください（{count} 個ドロップされました）。何も変換していません。",
    notAFile: "ドロップされたものはファイルではありません。ROMイメージのファイルをドロップしてください。",
    noWebAssembly: "このブラウザでは変換できません（WebAssembly が使えません）。",
    digests: "チェックサム",
    digesting: "チェックサムを計算中",
    copy: "コピー",
    copied: "コピーしました",
    notCopied: "コピーできません。値を選択してください",
    copyLabel: "{name} の {digest} をコピー",
    selectToCopy: "チェックサムをコピーするには選択してください（タップまたはダブルクリックで全体を選択できます）。",
    cutShort: "{name} を最後まで読み込めませんでした。選んだ後にファイルが移動・変更されています。EXKANJI.ROM の保存とチェックサムの表示を取り消しました。もう一度ファイルを選んでください。",
    notDigested: "チェックサムを計算できませんでした。ブラウザからの説明：「{reason}」。EXKANJI.ROM には影響がなく、そのまま保存できます。",
  },
};

// The first of the browser's preferred languages that the page speaks.
const language =
  (navigator.languages || [navigator.language])
    .map((tag) => tag.toLowerCase().split("-")[0])
    .find((primary) => Object.hasOwn(texts, primary)) || "en";
const text = texts[language];
const numbers = new Intl.NumberFormat(language);
const say = (template, values) => template.replace(/\{(\w+)\}/g, (_, key) => values[key]);

document.documentElement.lang = language;
document.title = text.title;
for (const element of document.querySelectorAll("[data-text]")) {
  element.textContent = text[element.dataset.text];
}

const rule = WebAssembly.instantiate(
  Uint8Array.from(atob("@RULE_MODULE@"), (character) => character.charCodeAt(0)),
).then(({ instance }) => instance.exports);

const image = document.getElementById("image");
const dropZone = document.getElementById("drop-zone");
const picked = document.getElementById("picked");
const failure = document.getElementById("failure");
const result = document.getElementById("result");
const save = document.getElementById("save");
const keep = document.getElementById("keep");
const saveFailure = document.getElementById("save-failure");
const digests = document.getElementById("digests");
const digestProgress = document.getElementById("digest-progress");
const digestProgressRow = document.getElementById("digest-progress-row");
const digestSides = document.getElementById("digest-sides");
const digestFailure = document.getElementById("digest-failure");

// The digests shown, as ROM lists give them, each made by hash-wasm.
const algorithms = [
  { name: "CRC32", create: () => hashwasm.createCRC32() },
  { name: "MD5", create: () => hashwasm.createMD5() },
  { name: "SHA-1", create: () => hashwasm.createSHA1() },
  { name: "SHA-256", create: () => hashwasm.createSHA256() },
];
// The picked file is hashed a slice at a time, each let go before the next.
const sliceLength = 4 * 1024 * 1024;
// A page served over plain http has no clipboard; its values stay selectable.
const canCopy = window.isSecureContext && navigator.clipboard !== undefined;
document.getElementById("select-to-copy").hidden = canCopy;
// The picker works only with this script, so only this script shows it.
dropZone.hidden = false;

// The site's page (the one whose head links a manifest), served by a web
// host, keeps itself for offline use through its worker; the download never
// tries. Where the browser refuses, the page works as before.
if (document.querySelector("link[rel=manifest]") !== null
    && /^https?:$/.test(location.protocol)) {
  try {
    navigator.serviceWorker.register("service-worker.js").catch(() => {});
  } catch {
    // No service workers here.
  }
}

// Counts the files taken, so that a slow read of an earlier one cannot
// overwrite what a later one gave.
let taken = 0;
let offered = null;
// The converted image, where the save control hands it to the share sheet
// rather than downloading it.
let shared = null;

// iOS and iPadOS give a web app opened from the home screen (standalone) no
// downloads: a download link there saves nothing. A Mac's web app, which
// has no touch points, downloads as a browser does. Asked at each pick, not
// at load, so that what the page sees is what holds when the user acts.
function onHomeScreenOfIos() {
  return navigator.standalone === true && navigator.maxTouchPoints > 1;
}

function canShareFile(file) {
  try {
    return navigator.canShare?.({ files: [file] }) === true;
  } catch {
    return false;
  }
}

function clear() {
  if (offered !== null) {
    URL.revokeObjectURL(offered);
    offered = null;
  }
  // A link that offers nothing has neither.
  save.removeAttribute("href");
  save.removeAttribute("download");
  shared = null;
  save.textContent = text.save;
  for (const element of [picked, failure, result, saveFailure, digests, digestFailure]) {
    element.hidden = true;
  }
  digestSides.replaceChildren();
}

function fail(message) {
  failure.textContent = message;
  failure.hidden = false;
}

// The streams being read. Chromium lets a garbage collection take a file's
// stream that nothing else holds while a read of it is pending, and that read
// then never ends: the page would wait for it forever.
const streamsBeingRead = new Set();

// The bytes that `blob` really holds, read into `into`, a buffer one byte
// longer than the blob, or null where the file holds more than it claimed.
// Read through a stream: WebKit's arrayBuffer() of a file cut short since it
// was picked makes up the missing bytes, where its stream ends at the file's
// true end.
async function readWhole(blob, into = new ArrayBuffer(blob.size + 1)) {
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

async function convert(file) {
  const turn = ++taken;
  stopRing();
  clear();
  picked.textContent = say(text.picked, { name: file.name, size: numbers.format(file.size) });
  picked.hidden = false;
  let exports;
  try {
    exports = await rule;
  } catch {
    fail(text.noWebAssembly);
    return;
  }
  const capacity = exports.head_capacity();
  const headLength = Math.min(file.size, capacity);
  let head;
  try {
    // A file shorter than the head is read whole, so that a folder or a
    // vanished file fails here even when it claims no bytes.
    head = await readWhole(headLength === file.size ? file : file.slice(0, headLength));
  } catch {
    head = null;
  }
  if (turn !== taken) {
    return;
  }
  if (head === null || head.length !== headLength) {
    fail(say(text.unreadable, { name: file.name }));
    return;
  }
  new Uint8Array(exports.memory.buffer, exports.head_bytes(), headLength).set(head);
  const rewrittenLength = exports.rewrite_head(headLength);
  const rewritten = new Uint8Array(
    exports.memory.buffer, exports.rewritten_bytes(), rewrittenLength).slice();
  // An image no longer than the head was read whole: its save reads nothing
  // more of the picked file.
  const pickedWhole = headLength === file.size;
  const converted = new File(pickedWhole ? [rewritten] : [rewritten, file.slice(headLength)],
    "EXKANJI.ROM", { type: "application/octet-stream" });
  offered = URL.createObjectURL(converted);
  save.href = offered;
  save.download = converted.name;
  keep.textContent = say(pickedWhole ? text.keepWhole : text.keep,
    { size: numbers.format(converted.size), count: numbers.format(capacity) });
  if (onHomeScreenOfIos()) {
    if (canShareFile(converted)) {
      shared = converted;
      save.textContent = text.shareSave;
      keep.textContent = `${text.shareHelp} ${keep.textContent}`;
    } else {
      saveFailure.textContent = text.cannotSave;
      saveFailure.hidden = false;
    }
  }
  result.hidden = false;
  await showDigests(file, turn, headLength, rewritten);
}

// Lets the page answer a click or draw itself before the next piece of
// work. The page posts itself a message: unlike a timer's, it is not held
// back in a tab in the background, and unlike a MessageChannel's, WebKit
// does not carry it through another process.
const yieldMessage = "romtweak-yield";
const yieldsWaiting = [];
window.addEventListener("message", (event) => {
  if (event.source === window && event.data === yieldMessage) {
    yieldsWaiting.shift()();
  }
});
function yieldToPage() {
  return new Promise((resolve) => {
    yieldsWaiting.push(resolve);
    window.postMessage(yieldMessage, "*");
  });
}

// One side's four hashers, fed in turn a piece at a time, with a yield
// whenever 10 ms have passed since the last: the page is never busy for
// long at a stretch, and a long image is not slowed, nor its memory filled,
// by a yield after every piece.
const pieceLength = 512 * 1024;
const yieldEvery = 10;
let lastYield = 0;
async function hashers() {
  const made = await Promise.all(algorithms.map((algorithm) => algorithm.create()));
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
// head followed by the picked file's own bytes past it, from one pass over
// the file. A later pick stops the pass; a file that cannot be read to its
// end withdraws the offer, since its image can no longer be saved whole. A
// hasher that cannot be made or fails (a phone short of memory) leaves the
// offer standing, which does not depend on it, and says why.
async function showDigests(file, turn, headLength, rewritten) {
  digestProgress.value = 0;
  digestProgressRow.hidden = false;
  digests.hidden = false;
  try {
    await hashAndShow(file, turn, headLength, rewritten);
  } catch (error) {
    if (turn === taken) {
      digestProgressRow.hidden = true;
      digestSides.replaceChildren();
      digestFailure.textContent = say(text.notDigested, { reason: error?.message || String(error) });
      digestFailure.hidden = false;
    }
  }
}

async function hashAndShow(file, turn, headLength, rewritten) {
  if (file.size >= ringFrom) {
    const values = await hashInRing(file, turn, headLength, rewritten);
    if (values === false) {
      clear();
      fail(say(text.cutShort, { name: file.name }));
    } else if (values !== null && values !== undefined) {
      showValues(file, ...values);
    }
    if (values !== null) {
      return;
    }
  }
  const [input, output] = await Promise.all([hashers(), hashers()]);
  if (turn !== taken) {
    return;
  }
  await output.update(rewritten);
  if (turn !== taken) {
    return;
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
    if (turn !== taken) {
      return;
    }
    if (bytes === null || bytes.length !== end - start) {
      clear();
      fail(say(text.cutShort, { name: file.name }));
      return;
    }
    await input.update(bytes);
    if (end > headLength) {
      await output.update(bytes.subarray(Math.max(headLength - start, 0)));
    }
    // A later pick may have come while the page was let do other work.
    if (turn !== taken) {
      return;
    }
    digestProgress.value = end / file.size;
  }
  showValues(file, input.digests(), output.digests());
}

function showValues(file, inputValues, outputValues) {
  digestProgressRow.hidden = true;
  digestSides.replaceChildren(
    digestList(file.name, inputValues), digestList("EXKANJI.ROM", outputValues));
}

// A long image is hashed in a ring of workers, each owning some of the
// eight hashers: the page reads the file into a fixed pool of buffers, hands
// each slice to the first worker, and each slice a worker gives back to the
// next worker, or after the last back to the pool, each time transferred,
// never copied; so the slices in flight never outgrow the pool, whatever the
// file's length. Below ringFrom bytes, starting the workers would cost more
// than they save.
const ringFrom = 16 * 1024 * 1024;
const ringSliceLength = 1024 * 1024;
const ringPoolSize = 16;
// What each digest costs, roughly, for balancing the workers' shares.
const digestCost = { "CRC32": 1, "MD5": 2, "SHA-1": 2, "SHA-256": 4 };

// The workers' own script, as a function of the page's: it is started from
// a Blob of its source after hash-wasm's, so that nothing is fetched.
function digestWorker() {
  let hashers = [];
  let headLength = 0;
  let work = Promise.resolve();
  async function handle(message) {
    if (message.kind === "setup") {
      headLength = message.headLength;
      hashers = await Promise.all(message.hashers.map(async ({ name, side }) => ({
        name, side, hasher: await hashwasm[`create${name.replace("-", "")}`](),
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
      postMessage({ kind: "digests", values: hashers.map(({ name, side, hasher }) =>
        ({ name, side, value: hasher.digest("hex") })) });
    }
  }
  self.addEventListener("message", (event) => {
    const message = event.data;
    work = work.then(() => handle(message)).catch((error) => {
      postMessage({ kind: "failed", reason: error?.message || String(error) });
      close();
    });
  });
  postMessage({ kind: "started" });
}

// The eight hashers (four digests, for each of the two images) shared out
// among `count` workers, the costliest first, each to the least loaded.
function shareOutHashers(count) {
  const loads = Array.from({ length: count }, () => ({ cost: 0, hashers: [] }));
  const hashersByCost = [0, 1].flatMap((side) => algorithms.map(({ name }) => ({ name, side })))
    .sort((a, b) => digestCost[b.name] - digestCost[a.name]);
  for (const hasher of hashersByCost) {
    const least = loads.reduce((best, load) => (load.cost < best.cost ? load : best));
    least.cost += digestCost[hasher.name];
    least.hashers.push(hasher);
  }
  return loads.map((load) => load.hashers);
}

// The workers of the pick being hashed, ended by the next pick, which also
// wakes the ring's loop, waiting for workers that will not answer, to end.
let ringWorkers = [];
let wakeRing = () => {};
function stopRing() {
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
  const library = document.getElementById("digest-library").textContent;
  let source;
  try {
    source = URL.createObjectURL(new Blob([`${library}\n(${digestWorker})();\n`],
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

// The picked file's bytes a slice at a time, each into the buffer given, one
// byte longer than the slice: fewer bytes only at the file's end. A byte
// stream (Chromium's, Firefox's) is read as one stream of the whole file,
// straight into each buffer: in Chromium a stream of each slice reads a
// fourth as fast. A stream that is not one (WebKit's) queues the whole file
// ahead of its reads, so there each slice is a stream of its own.
function ringReader(file) {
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

// The digests of both images from the ring, as hashers() would give them;
// null where no worker could start. Rejects where a hasher or a worker
// fails, and gives undefined once a later pick has stopped it.
async function hashInRing(file, turn, headLength, rewritten) {
  const count = Math.min(Math.max((navigator.hardwareConcurrency || 2) - 1, 2), 6);
  const workers = await startRing(count);
  if (workers === null || turn !== taken) {
    workers?.forEach((worker) => worker.terminate());
    return workers === null ? null : undefined;
  }
  ringWorkers = workers;
  try {
    return await hashWith(workers, file, turn, headLength, rewritten);
  } finally {
    workers.forEach((worker) => worker.terminate());
    if (ringWorkers === workers) {
      ringWorkers = [];
    }
  }
}

async function hashWith(workers, file, turn, headLength, rewritten) {
  const values = [[], []];
  let digestsDue = workers.length;
  let failed;
  let wake = () => {};
  const free = [];
  let returned = 0;
  // Each hand-over goes through the page: over MessageChannels between the
  // workers, Firefox and WebKit hashed 1 GiB in 1.5 to 2 times as long.
  const onMessage = (from) => (event) => {
    const message = event.data;
    const next = workers[from + 1];
    if (message.kind === "slice") {
      if (next !== undefined) {
        next.postMessage(message, [message.buffer]);
      } else {
        free.push(message.buffer);
        returned += message.length;
        digestProgress.value = returned / file.size;
      }
    } else if (message.kind === "digests") {
      for (const { name, side, value } of message.values) {
        values[side][algorithms.findIndex((algorithm) => algorithm.name === name)] = value;
      }
      next?.postMessage({ kind: "end" });
      --digestsDue;
    } else if (message.kind === "failed") {
      failed ??= new Error(message.reason);
    }
    wake();
  };
  const onError = (event) => {
    event.preventDefault();
    failed ??= new Error(event.message || "a worker stopped");
    wake();
  };
  const owned = shareOutHashers(workers.length);
  workers.forEach((worker, index) => {
    worker.addEventListener("message", onMessage(index));
    worker.addEventListener("error", onError);
    worker.postMessage({ kind: "setup", hashers: owned[index], headLength, rewritten });
  });
  // Until the ring has moved on: a buffer back, the digests, a failure, or
  // a later pick.
  const moved = () => new Promise((resolve) => {
    wake = resolve;
  });
  wakeRing = () => wake();
  const slices = ringReader(file);
  try {
    let made = 0;
    for (let start = 0; start < file.size;) {
      while (free.length === 0 && made === ringPoolSize && failed === undefined && turn === taken) {
        await moved();
      }
      if (turn !== taken) {
        return undefined;
      }
      if (failed !== undefined) {
        throw failed;
      }
      let buffer = free.pop();
      if (buffer === undefined) {
        buffer = new ArrayBuffer(ringSliceLength + 1);
        ++made;
      }
      let bytes;
      try {
        bytes = await slices.fill(buffer, Math.min(ringSliceLength, file.size - start));
      } catch {
        bytes = null;
      }
      if (turn !== taken) {
        return undefined;
      }
      if (bytes === null || bytes.length === 0) {
        return false;
      }
      // Its length taken first: the transfer leaves the view empty.
      const { length } = bytes;
      workers[0].postMessage({ kind: "slice", buffer: bytes.buffer, start, length }, [bytes.buffer]);
      start += length;
    }
    // Nor may the file hold more than it claimed.
    let beyond;
    try {
      beyond = await slices.fill(new ArrayBuffer(2), 1);
    } catch {
      beyond = null;
    }
    if (turn !== taken) {
      return undefined;
    }
    if (beyond === null || beyond.length !== 0) {
      return false;
    }
  } finally {
    slices.cancel();
  }
  workers[0].postMessage({ kind: "end" });
  while (digestsDue > 0 && failed === undefined && turn === taken) {
    await moved();
  }
  if (turn !== taken) {
    return undefined;
  }
  if (failed !== undefined) {
    throw failed;
  }
  return values;
}

// A file's digests, each selectable whole and, where the page may use the
// clipboard, with a button that copies it.
function digestList(name, values) {
  const side = document.createElement("section");
  const heading = document.createElement("h3");
  heading.textContent = name;
  const list = document.createElement("dl");
  algorithms.forEach((algorithm, index) => {
    const term = document.createElement("dt");
    term.textContent = algorithm.name;
    const value = document.createElement("code");
    value.textContent = values[index];
    const description = document.createElement("dd");
    description.append(value);
    if (canCopy) {
      description.append(" ", copyButton(values[index],
        say(text.copyLabel, { digest: algorithm.name, name })));
    }
    list.append(term, description);
  });
  side.append(heading, list);
  return side;
}

function copyButton(value, label) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = text.copy;
  button.setAttribute("aria-label", label);
  button.addEventListener("click", async () => {
    try {
      await navigator.clipboard.writeText(value);
      button.textContent = text.copied;
    } catch {
      button.textContent = text.notCopied;
    }
  });
  return button;
}

// Where the image is shared, the tap itself shares it: the share sheet opens
// only within the user's own action. A sheet closed is no failure.
save.addEventListener("click", (event) => {
  if (shared === null) {
    return;
  }
  event.preventDefault();
  saveFailure.hidden = true;
  const turn = taken;
  navigator.share({ files: [shared] }).catch((error) => {
    if (error?.name !== "AbortError" && turn === taken) {
      saveFailure.textContent = say(text.notShared, { reason: error?.message || String(error) });
      saveFailure.hidden = false;
    }
  });
});

function refuse(message) {
  ++taken;
  stopRing();
  clear();
  fail(message);
}

image.addEventListener("change", () => {
  if (image.files.length === 1) {
    convert(image.files[0]);
  }
});

// A file dropped anywhere is taken; the browser must not open it instead.
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  event.dataTransfer.dropEffect = "copy";
  dropZone.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) {
    dropZone.classList.remove("dragging");
  }
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dropZone.classList.remove("dragging");
  image.value = "";
  const files = event.dataTransfer.files;
  if (files.length !== 1) {
    refuse(files.length === 0 ? text.notAFile : say(text.several, { count: files.length }));
    return;
  }
  const entry = event.dataTransfer.items?.[0]?.webkitGetAsEntry?.();
  if (entry?.isDirectory) {
    refuse(say(text.folder, { name: files[0].name }));
    return;
  }
  convert(files[0]);
});
