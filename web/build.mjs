// Builds the one-file page, and the site. The page is page.html with its
// style, its script (the modules under page/, bundled by esbuild, with the
// conversion rule's WebAssembly module in base64) and hash-wasm's file of
// each checksum shown, with their licence notices, put inline, under a
// Content-Security-Policy that runs these exact inline blocks and nothing
// else, and forbids every request. The site is the folder to put on a web
// host: the same page as index.html with a head of its own, its manifest,
// its icons drawn from icon.svg, and the worker that keeps them for offline
// use. What the page says, the words without its script included, and which
// checksums it shows come from its own modules, page/texts.js and
// page/checksums.js, through build_texts.mjs and build_library.mjs.
//
//   node build.mjs --rule-module=FILE --page-modules=DIR --notices=FILE --page=FILE [--site-url=URL]
//   node build.mjs --rule-module=FILE --page-modules=DIR --notices=FILE --site=DIR --rsvg-convert=PROGRAM
//
// --page-modules names the folder that npm ci filled from package-lock.json;
// --notices the third-party notices that must hold those the page carries.
// The sources are read from this script's own folder.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { library } from "./build_library.mjs";
import { checkTexts, noscript } from "./build_texts.mjs";

const { values: options } = parseArgs({
  options: {
    "rule-module": { type: "string" },
    "page-modules": { type: "string" },
    "notices": { type: "string" },
    "page": { type: "string" },
    "site": { type: "string" },
    "site-url": { type: "string", default: "" },
    "rsvg-convert": { type: "string" },
  },
  strict: true,
});
for (const required of ["rule-module", "page-modules", "notices"]) {
  if (options[required] === undefined) {
    throw new Error(`--${required} is needed`);
  }
}
if ((options.page === undefined) === (options.site === undefined)) {
  throw new Error("name either --page or --site");
}
if (options.site !== undefined && options["rsvg-convert"] === undefined) {
  throw new Error("--site needs --rsvg-convert");
}

const source = path.dirname(fileURLToPath(import.meta.url));
const read = (name) => fs.readFileSync(path.join(source, name), "utf8");
const fromPageModules = createRequire(path.resolve(options["page-modules"], "package.json"));
const hashWasm = path.dirname(fromPageModules.resolve("hash-wasm/package.json"));

// Every version of the site's page carries it, and no other page: neither the
// single-file download nor a host's own pages.
const sitePageMark = '<meta name="romtweak-page" content="site">';

// Fills each @NAME@ of `template` from `fills`, in one pass, so that nothing
// filled in is taken for a placeholder, and `$` in a fill is only a `$`.
function fill(template, fills) {
  return template.replace(/@([A-Z_0-9]+)@/g, (placeholder, name) => {
    if (!Object.hasOwn(fills, name)) {
      throw new Error(`nothing fills ${placeholder}`);
    }
    return fills[name];
  });
}

const sha256 = (bytes) => createHash("sha256").update(bytes);

// The source of a Content-Security-Policy that allows exactly this block.
const allowOnly = (block) => `'sha256-${sha256(block).digest("base64")}'`;

// A bundle of the modules from `entry`, as one classic script, not minified,
// so that whoever wants to see what the page does with their ROM can read
// it in their browser; its Japanese kept as it is written. Paths in the
// bundle's comments are relative to this folder, and `built:NAME` imports
// take `built[NAME]` (esbuild's contents and loader), so that no build's own folder reaches the bytes.
async function bundle(entry, built = {}) {
  const { build } = fromPageModules("esbuild");
  const { outputFiles, metafile } = await build({
    entryPoints: [entry],
    absWorkingDir: source,
    bundle: true,
    format: "iife",
    // As the modules are: the bundle's wrapper is no module.
    banner: { js: '"use strict";' },
    charset: "utf8",
    write: false,
    metafile: true,
    logLevel: "warning",
    plugins: [{
      name: "built",
      setup(builder) {
        builder.onResolve({ filter: /^built:/ }, ({ path: name }) =>
          ({ path: name.slice("built:".length), namespace: "built" }));
        builder.onLoad({ filter: /.*/, namespace: "built" }, ({ path: name }) => {
          if (!Object.hasOwn(built, name)) {
            throw new Error(`the build makes no ${name}`);
          }
          return built[name];
        });
      },
    }],
  });
  refuseImportCircles(metafile);
  return outputFiles[0].text;
}

// Each module owns one concern and builds on those below it: one that
// imports itself back, by any way round, fails the build.
function refuseImportCircles(metafile) {
  const done = new Set();
  const visit = (module, trail) => {
    if (trail.includes(module)) {
      throw new Error(`an import circle: ${[...trail.slice(trail.indexOf(module)), module].join(" -> ")}`);
    }
    if (!done.has(module)) {
      for (const { path: imported } of metafile.inputs[module].imports) {
        visit(imported, [...trail, module]);
      }
      done.add(module);
    }
  };
  Object.keys(metafile.inputs).forEach((module) => visit(module, []));
}

// The page's own script: its modules in one, with the ring's worker bundled
// on its own and taken in as text, and the rule's module in base64.
async function script() {
  const ringWorker = await bundle("page/ring_worker.js");
  return bundle("page/main.js", {
    "ring-worker": { contents: ringWorker, loader: "text" },
    "rule-module": { contents: fs.readFileSync(options["rule-module"]), loader: "base64" },
  });
}

// The page's icon, held in the page as a data: URL, so that a browser asks
// no host for one: what a URL may not hold as it stands, percent-encoded.
function iconAddress() {
  const icon = read("icon.svg").trim();
  if (/["%]/.test(icon)) {
    throw new Error("icon.svg must quote with ' and hold no % to sit in a data: URL");
  }
  const codes = { "#": "%23", "<": "%3C", ">": "%3E", " ": "%20", "\n": "%0A" };
  return `data:image/svg+xml,${icon.replace(/[#<> \n]/g, (character) => codes[character])}`;
}

// The site's page also links its manifest and icons, and its policy lets it
// load them and its worker from its own host.
async function page(forSite) {
  const style = read("page.css");
  const code = await script();
  const checksumLibrary = library(hashWasm, options.notices);
  let policy = `default-src 'none'; script-src ${allowOnly(checksumLibrary)} ${allowOnly(code)} 'wasm-unsafe-eval'`;
  policy += `; style-src ${allowOnly(style)}; img-src data:`;
  // The checksums' workers start from a Blob of the page's own script;
  // Chromium takes the manifest's icons under the page's img-src.
  policy += forSite ? " 'self'; manifest-src 'self'; worker-src 'self' blob:" : "; worker-src blob:";
  policy += "; base-uri 'none'; form-action 'none'";
  const siteLinks = forSite ? `${sitePageMark}
<link rel="manifest" href="manifest.webmanifest">
<link rel="apple-touch-icon" href="apple-touch-icon.png">
<meta name="apple-mobile-web-app-title" content="romtweak">
` : "";
  return fill(read("page.html").replace("@SITE_LINKS@\n", () => siteLinks), {
    POLICY: policy,
    ICON: iconAddress(),
    NOSCRIPT: noscript(forSite, options["site-url"]),
    STYLE: style,
    SCRIPT: code,
    LIBRARY: checksumLibrary,
  });
}

// The site's icons, drawn from icon.svg. iOS fills an icon's transparent
// corners in black: its own is opaque.
const icons = [
  { name: "icon-192.png", size: 192, background: "none" },
  { name: "icon-512.png", size: 512, background: "none" },
  { name: "apple-touch-icon.png", size: 180, background: "#ffffff" },
];

// The worker names a digest of every file it keeps, so that a browser, which
// updates a worker only when its script changes, takes each new version, and
// the mark that only the site's page carries in its head.
async function site(folder) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, "index.html"), await page(true));
  fs.copyFileSync(path.join(source, "manifest.webmanifest"),
    path.join(folder, "manifest.webmanifest"));
  for (const { name, size, background } of icons) {
    execFileSync(options["rsvg-convert"], [`--width=${size}`, `--height=${size}`,
      `--background-color=${background}`, `--output=${path.join(folder, name)}`,
      path.join(source, "icon.svg")], { stdio: "inherit" });
  }
  const keptFiles = ["manifest.webmanifest", ...icons.map(({ name }) => name)];
  const digests = ["index.html", ...keptFiles].map((name) =>
    `${sha256(fs.readFileSync(path.join(folder, name))).digest("hex")}  ${name}\n`).join("");
  fs.writeFileSync(path.join(folder, "service-worker.js"), fill(read("service-worker.js"), {
    SITE_SHA256: sha256(digests).digest("hex"),
    KEPT_FILES: keptFiles.map((name) => `"${name}"`).join(", "),
    PAGE_MARK: sitePageMark,
  }));
}

checkTexts(read("page.html"));
if (options.page !== undefined) {
  fs.writeFileSync(options.page, await page(false));
} else {
  await site(options.site);
}
