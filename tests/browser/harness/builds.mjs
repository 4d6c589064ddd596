// What the web build made, that the suites test, and pages and sites made
// by its own steps. ROMTWEAK_PAGE names the page, ROMTWEAK_SITE the site's
// folder, ROMTWEAK_NATIVE the console program built from the same source,
// ROMTWEAK_SCREENSHOTS the folder the screenshots go to; ROMTWEAK_RULE_MODULE
// and ROMTWEAK_PAGE_MODULES what the build made the page of, to make pages
// and sites by the build's own steps; ROMTWEAK_SITE_URL the site's address
// that the page names, if any. Each that is unset is taken from where the
// web preset builds it, build-web/ in the source, so that a suite or one case
// runs by itself.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { scratchFolder } from "./scratch.mjs";

const webBuild = fileURLToPath(new URL("../../../build-web/", import.meta.url));

function inWebBuild(relative) {
  const file = path.join(webBuild, relative);
  if (!fs.existsSync(file)) {
    throw new Error(`${file} is missing: run cmake --workflow --preset web in the source`);
  }
  return file;
}

// What VARIABLE names, or else the web preset's build of it.
const built = (variable, relative) => process.env[variable] ?? inWebBuild(relative);
export const pageFile = built("ROMTWEAK_PAGE", "romtweak.html");
export const pageUrl = pathToFileURL(pageFile).href;
export const siteFolder = built("ROMTWEAK_SITE", "site");
export const nativeProgram = built("ROMTWEAK_NATIVE", "native/romtweak");
export const screenshotFolder = process.env.ROMTWEAK_SCREENSHOTS ?? path.join(webBuild, "screenshots");
export const ruleModule = built("ROMTWEAK_RULE_MODULE", "web/rule_module.wasm");
const pageModules = built("ROMTWEAK_PAGE_MODULES", "page_modules");
export const siteUrl = process.env.ROMTWEAK_SITE_URL
  ?? fs.readFileSync(inWebBuild("site_url"), "utf8").trim();

// The site's next version, made as the build makes the site, from the page's
// sources with a change of its style; gives its folder.
export function nextSiteVersion() {
  return siteMadeWith((source) => fs.appendFileSync(path.join(source, "page.css"),
    "/* the host's next version */\n"));
}

// A site made by the build's own steps from a copy of the page's sources and
// of those steps, after `change` was made to that copy; its folder.
export function siteMadeWith(change) {
  const source = scratchFolder();
  fs.cpSync(webSource, source, { recursive: true });
  change(source);
  const site = path.join(scratchFolder(), "site");
  build(source, [`--site=${site}`, "--rsvg-convert=rsvg-convert"]);
  return site;
}

// The page as the build makes it from the page's sources, naming
// `siteAddress` as the published site's (none where it is empty); its file.
export function pageMadeWith(siteAddress) {
  const page = path.join(scratchFolder(), "romtweak.html");
  build(webSource, [`--page=${page}`, `--site-url=${siteAddress}`]);
  return page;
}

const webSource = fileURLToPath(new URL("../../../web/", import.meta.url));
const notices = fileURLToPath(new URL("../../../THIRD-PARTY-NOTICES.md", import.meta.url));

function build(source, what) {
  const made = spawnSync(process.execPath, [path.join(source, "build.mjs"),
    `--rule-module=${ruleModule}`, `--page-modules=${pageModules}`, `--notices=${notices}`, ...what],
  { encoding: "utf8" });
  assert.equal(made.status, 0, `the build failed: ${made.stderr}`);
}
