// Headless Chromium and Firefox as the page's tests and benchmark drive them:
// found on PATH (chromium; firefox-esr or firefox) or where CHROMIUM and
// FIREFOX say, each with a profile of its own, saving downloads unasked into
// one folder.
import fs from "node:fs";
import path from "node:path";
import puppeteer from "puppeteer-core";

export const browserNames = ["chromium", "firefox"];

function findProgram(setting, names) {
  if (process.env[setting]) {
    return process.env[setting];
  }
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) {
        return candidate;
      }
    }
  }
  throw new Error(`no ${names.join(" or ")} on PATH; name it in ${setting}`);
}

// A browser that saves into `downloads`, with `language` the one it prefers
// and `scheme` light or dark. Gives { browser, downloads, saves }, where
// saves follows Chromium's saves; Firefox's show as EXKANJI.ROM in
// `downloads`, which it writes under another name until it is done.
export async function launchBrowser(name, { language = "en", scheme = "light", downloads }) {
  // A person's desktop names files in UTF-8; under a bare machine's C locale
  // Chromium cannot open a file with a kanji in its name.
  const env = { ...process.env, LC_ALL: "C.UTF-8" };
  if (name === "chromium") {
    const browser = await puppeteer.launch({
      env,
      headless: true,
      browser: "chrome",
      executablePath: findProgram("CHROMIUM", ["chromium"]),
      args: [
        `--lang=${language}`, `--accept-lang=${language}`,
        "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-sync",
        "--disable-background-networking", "--disable-component-update",
        // Chromium will not start as root with its sandbox.
        ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
      ],
    });
    // Chromium saves each file under its save's id and tells when it is done,
    // so that a save is never taken for another's, nor before it is whole.
    const cdp = await browser.target().createCDPSession();
    const saves = { begun: [], names: new Map(), finished: new Set(), lastMoved: 0 };
    cdp.on("Browser.downloadWillBegin", (event) => {
      saves.begun.push(event.guid);
      saves.names.set(event.guid, event.suggestedFilename);
      saves.lastMoved = Date.now();
    });
    cdp.on("Browser.downloadProgress", (event) => {
      saves.lastMoved = Date.now();
      if (event.state === "completed") {
        saves.finished.add(event.guid);
      }
    });
    await cdp.send("Browser.setDownloadBehavior",
      { behavior: "allowAndName", downloadPath: downloads, eventsEnabled: true });
    return { browser, downloads, saves };
  }
  const browser = await puppeteer.launch({
    env,
    headless: true,
    browser: "firefox",
    executablePath: findProgram("FIREFOX", ["firefox-esr", "firefox"]),
    extraPrefsFirefox: {
      "intl.accept_languages": language,
      "ui.systemUsesDarkTheme": scheme === "dark" ? 1 : 0,
      "browser.download.folderList": 2,
      "browser.download.dir": downloads,
      "browser.download.useDownloadDir": true,
      "browser.download.always_ask_before_handling_new_types": false,
      "browser.download.start_downloads_in_tmp_dir": false,
    },
  });
  return { browser, downloads, saves: null };
}

// A new tab in the browser's colour scheme: Firefox takes it from the
// preference above, Chromium from an emulated media feature.
export async function newTab(browser, name, scheme) {
  const page = await browser.newPage();
  if (name === "chromium") {
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
  }
  return page;
}

// Does `act`, which saves EXKANJI.ROM through the page, and waits for the
// browser to have saved all of it; gives its path.
export async function savedImage(launched, act) {
  const { saves, downloads } = launched;
  const begunBefore = saves?.begun.length;
  let started = Date.now();
  await act();
  const file = path.join(downloads, "EXKANJI.ROM");
  for (let waited = 50; waited < 600_000; waited += 50) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    if (saves) {
      const done = saves.begun.slice(begunBefore).find((id) => saves.finished.has(id));
      if (done !== undefined) {
        const name = saves.names.get(done);
        if (name !== "EXKANJI.ROM") {
          throw new Error(`the page saved ${name}, not EXKANJI.ROM`);
        }
        return path.join(downloads, done);
      }
      // Headless Chromium now and then lets a click on a save link go by, or
      // leaves the save it began standing, until the next click.
      if (Date.now() - Math.max(saves.lastMoved, started) > 3000) {
        started = Date.now();
        await act();
      }
    } else {
      const names = fs.readdirSync(downloads);
      if (!names.some((entry) => entry.endsWith(".part")) && names.includes("EXKANJI.ROM")) {
        return file;
      }
    }
  }
  throw new Error(`no whole EXKANJI.ROM was saved: ${fs.readdirSync(downloads)}`);
}
