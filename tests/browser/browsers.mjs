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
// and `scheme` light or dark. Gives { browser, downloads, finished }, where
// finished() counts the saves the browser has finished, or is null where
// the file's own name appearing is the sign (Firefox saves under another).
export async function launchBrowser(name, { language = "en", scheme = "light", downloads }) {
  if (name === "chromium") {
    const browser = await puppeteer.launch({
      headless: true,
      browser: "chrome",
      executablePath: findProgram("CHROMIUM", ["chromium"]),
      args: [
        `--lang=${language}`, `--accept-lang=${language}`,
        "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-sync",
        "--disable-background-networking", "--disable-component-update",
        // The bubble that lists saves has no one to look at it here, and now
        // and then leaves a save unfinished.
        "--disable-features=DownloadBubble,DownloadBubbleV2",
        // Chromium will not start as root with its sandbox.
        ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
      ],
    });
    // Chromium writes under the file's own name before it has finished with
    // it: a file removed then fails the save and stops the next ones.
    const cdp = await browser.target().createCDPSession();
    let saves = 0;
    cdp.on("Browser.downloadProgress", (event) => {
      if (event.state !== "inProgress") {
        ++saves;
      }
    });
    await cdp.send("Browser.setDownloadBehavior",
      { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
    return { browser, downloads, finished: () => saves };
  }
  const browser = await puppeteer.launch({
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
  return { browser, downloads, finished: null };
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
// browser to have saved all of it, at least `length` bytes; gives its path.
export async function savedImage(launched, act, length) {
  const before = launched.finished?.();
  await act();
  const file = path.join(launched.downloads, "EXKANJI.ROM");
  for (let waited = 0; waited < 600_000; waited += 50) {
    const names = fs.readdirSync(launched.downloads);
    const partial = names.some((entry) => /\.(part|crdownload)$/.test(entry));
    const finished = before === undefined || launched.finished() > before;
    if (finished && !partial && names.includes("EXKANJI.ROM") && fs.statSync(file).size >= length) {
      return file;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no whole EXKANJI.ROM of ${length} bytes was saved: ${fs.readdirSync(launched.downloads)}`);
}
