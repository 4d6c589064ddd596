// What the page says, in English and in Japanese, and which of the two it
// speaks: the first of the browser's preferred languages that it has.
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

export const language =
  (navigator.languages || [navigator.language])
    .map((tag) => tag.toLowerCase().split("-")[0])
    .find((primary) => Object.hasOwn(texts, primary)) || "en";
export const text = texts[language];
export const numbers = new Intl.NumberFormat(language);
// A text with each {key} filled from `values`.
export const say = (template, values) => template.replace(/\{(\w+)\}/g, (_, key) => values[key]);
