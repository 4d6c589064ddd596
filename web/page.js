"use strict";
// Converts a picked or dropped kanji ROM image with the tool's own conversion
// rule, compiled to WebAssembly and held below in base64, and offers the
// result as EXKANJI.ROM. Only the image's first bytes are read into the page;
// the saved file takes the rest straight from the picked one, so an image of
// any length converts in the same small memory. Nothing leaves the browser.

const texts = {
  en: {
    title: "romtweak: convert KANJI1.ROM into EXKANJI.ROM",
    heading: "Convert a kanji ROM image",
    intro: "Pick your kanji ROM image (KANJI1.ROM, or the same file under another name), or drop it on this page. It is converted at once into EXKANJI.ROM, ready to save.",
    pick: "Kanji ROM image",
    drop: "or drop the file anywhere on this page",
    private: "Your file never leaves this device: this page sends nothing anywhere and loads nothing from anywhere.",
    picked: "{name}: {size} bytes",
    save: "Save EXKANJI.ROM",
    keep: "EXKANJI.ROM: {size} bytes. Keep the picked file where it is, unchanged, until you have saved: all but its first {count} bytes are read from it only then.",
    unreadable: "{name} could not be read. Pick a file, not a folder, and check that it has not been moved or changed since it was picked; then pick it again. Nothing was converted.",
    folder: "{name} is a folder. Drop the ROM image file itself. Nothing was converted.",
    several: "Drop one file at a time: {count} files were dropped. Nothing was converted.",
    notAFile: "What was dropped is not a file. Drop the ROM image file itself.",
    noWebAssembly: "This browser cannot run the converter: it lacks WebAssembly.",
  },
  ja: {
    title: "romtweak：KANJI1.ROM を EXKANJI.ROM に変換",
    heading: "漢字ROMイメージの変換",
    intro: "漢字ROMのイメージ（KANJI1.ROM、または名前を変えた同じファイル）を選ぶか、このページにドロップしてください。すぐに EXKANJI.ROM に変換され、保存できます。",
    pick: "漢字ROMイメージ",
    drop: "または、このページのどこかにファイルをドロップ",
    private: "ファイルがこの端末の外に出ることはありません。このページはどこにも何も送信せず、どこからも何も読み込みません。",
    picked: "{name}（{size} バイト）",
    save: "EXKANJI.ROM を保存",
    keep: "EXKANJI.ROM：{size} バイト。保存が終わるまで、選んだファイルを移動・変更しないでください。先頭 {count} バイトより後ろは、保存するときにそのファイルから読み込まれます。",
    unreadable: "{name} を読み込めませんでした。フォルダではなくファイルを選んでいるか、選んだ後にファイルを移動・変更していないかを確かめて、もう一度選んでください。何も変換していません。",
    folder: "{name} はフォルダです。ROMイメージのファイルそのものをドロップしてください。何も変換していません。",
    several: "ファイルは 1 つずつドロップしてください（{count} 個ドロップされました）。何も変換していません。",
    notAFile: "ドロップされたものはファイルではありません。ROMイメージのファイルをドロップしてください。",
    noWebAssembly: "このブラウザでは変換できません（WebAssembly が使えません）。",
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

// Counts the files taken, so that a slow read of an earlier one cannot
// overwrite what a later one gave.
let taken = 0;
let offered = null;

function clear() {
  if (offered !== null) {
    URL.revokeObjectURL(offered);
    offered = null;
  }
  save.removeAttribute("href");
  for (const element of [picked, failure, result]) {
    element.hidden = true;
  }
}

function fail(message) {
  failure.textContent = message;
  failure.hidden = false;
}

// The bytes that `blob` really holds, or null where the file holds more
// than it claimed. Read through a stream: WebKit's arrayBuffer() of a file cut
// short since it was picked makes up the missing bytes, where its stream ends
// at the file's true end.
async function readWhole(blob) {
  const bytes = new Uint8Array(blob.size);
  let length = 0;
  const reader = blob.stream().getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) {
      return bytes.subarray(0, length);
    }
    if (value.length > bytes.length - length) {
      return null;
    }
    bytes.set(value, length);
    length += value.length;
  }
}

async function convert(file) {
  const turn = ++taken;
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
  const converted = new Blob([rewritten, file.slice(headLength)],
    { type: "application/octet-stream" });
  offered = URL.createObjectURL(converted);
  save.href = offered;
  keep.textContent = say(text.keep,
    { size: numbers.format(converted.size), count: numbers.format(capacity) });
  result.hidden = false;
}

function refuse(message) {
  ++taken;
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
