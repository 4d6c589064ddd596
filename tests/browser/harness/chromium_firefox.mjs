// Chromium and Firefox, headless, through puppeteer-core (CDP for Chromium,
// WebDriver BiDi for Firefox): a browser and its tabs, as browsers.mjs
// describes them.
import fs from "node:fs";
import path from "node:path";
import puppeteer from "puppeteer-core";
import { findProgram } from "./processes.mjs";
import { namingWhat, protocolLimit, savedWhileMoving, stillFor, waitInTab } from "./waits.mjs";

// Firefox's capability bits for its pointer preferences.
const pointerBits = { coarse: 1, fine: 2, hover: 4 };
const pointerMask = (capabilities) =>
  capabilities.reduce((mask, capability) => mask | pointerBits[capability], 0);

export class ChromiumFirefoxBrowser {
  listsRequests = true;
  answersFileChooser = true;
  scriptsBeforePage = true;

  static async launch(name, { prefers, scheme, downloads, pointers }) {
    // A person's desktop names files in UTF-8; under a bare machine's C locale
    // Chromium cannot open a file with a kanji in its name.
    const env = { ...process.env, LC_ALL: "C.UTF-8" };
    if (name === "chromium") {
      const browser = await puppeteer.launch({
        env,
        headless: true,
        protocolTimeout: protocolLimit,
        browser: "chrome",
        executablePath: findProgram("CHROMIUM", ["chromium"]),
        args: [
          `--lang=${prefers.split(",")[0]}`, `--accept-lang=${prefers}`,
          "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-sync",
          "--disable-background-networking", "--disable-component-update",
          // Lets a test start a garbage collection in the page, with gc().
          "--js-flags=--expose-gc",
          // Chromium will not start as root with its sandbox.
          ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
        ],
      });
      // Chromium saves each file under its save's id and tells when it is
      // done, so that a save is never taken for another's, nor before it is
      // whole.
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
      return new ChromiumFirefoxBrowser(name, browser, scheme, downloads, saves);
    }
    const browser = await puppeteer.launch({
      env,
      headless: true,
      protocolTimeout: protocolLimit,
      browser: "firefox",
      executablePath: findProgram("FIREFOX", ["firefox-esr", "firefox"]),
      extraPrefsFirefox: {
        "intl.accept_languages": prefers,
        "ui.systemUsesDarkTheme": scheme === "dark" ? 1 : 0,
        "browser.download.folderList": 2,
        "browser.download.dir": downloads,
        "browser.download.useDownloadDir": true,
        "browser.download.always_ask_before_handling_new_types": false,
        "browser.download.start_downloads_in_tmp_dir": false,
        ...(pointers && {
          "ui.primaryPointerCapabilities": pointerMask(pointers.primary),
          "ui.allPointerCapabilities": pointerMask(pointers.all),
        }),
      },
    });
    // Firefox's saves show as EXKANJI.ROM in `downloads`, which it writes
    // under another name until it is done.
    return new ChromiumFirefoxBrowser(name, browser, scheme, downloads, null);
  }

  constructor(name, browser, scheme, downloads, saves) {
    Object.assign(this, { name, browser, scheme, downloads, saves });
    this.pid = browser.process().pid;
  }

  // A new tab in the browser's colour scheme: Firefox takes it from the
  // preference above, Chromium from an emulated media feature. Chromium's
  // alone can be opened with scripts turned off, or as a touch screen.
  async newTab({ width, height, scripts = true, touch = false } = {}) {
    const page = await this.browser.newPage();
    if (this.name === "chromium") {
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: this.scheme }]);
      await page.setJavaScriptEnabled(scripts);
    } else if (!scripts || touch) {
      throw new Error(`${this.name}'s driver cannot turn a tab's scripts off or emulate touch`);
    }
    if (width !== undefined) {
      await page.setViewport({ width, height, hasTouch: touch });
    }
    return new ChromiumFirefoxTab(this.name, page);
  }

  // Does `act`, which saves EXKANJI.ROM through the page, and waits for the
  // browser to have saved all of it; gives its path.
  async savedImage(act) {
    const { saves, downloads } = this;
    const begunBefore = saves?.begun.length;
    let started = Date.now();
    await act();
    const file = path.join(downloads, "EXKANJI.ROM");
    return savedWhileMoving(downloads, () => saves?.lastMoved, async () => {
      if (saves) {
        const done = saves.begun.slice(begunBefore).find((id) => saves.finished.has(id));
        if (done !== undefined) {
          const name = saves.names.get(done);
          if (name !== "EXKANJI.ROM") {
            throw new Error(`the page saved ${name}, not EXKANJI.ROM`);
          }
          return path.join(downloads, done);
        }
        // Headless Chromium now and then lets a click on a save link go by,
        // or leaves the save it began standing, until the next click.
        if (Date.now() - Math.max(saves.lastMoved, started) > 3000) {
          started = Date.now();
          await act();
        }
        return undefined;
      }
      const names = fs.readdirSync(downloads);
      return !names.some((entry) => entry.endsWith(".part")) && names.includes("EXKANJI.ROM")
        ? file : undefined;
    });
  }

  // Whether the browser still runs: false once it crashed or was closed.
  alive() {
    return this.browser.connected;
  }

  close() {
    return this.browser.close();
  }
}

class ChromiumFirefoxTab {
  requests = [];
  crash = null;

  constructor(name, page) {
    this.name = name;
    this.page = page;
    page.on("request", (request) => this.requests.push(request.url()));
    // A renderer that crashed leaves the tab's calls unanswered: each fails
    // at once instead.
    this.crashed = new Promise((resolve, reject) => {
      page.once("error", (error) => {
        this.crash = new Error(`the tab's page crashed: ${error.message}`, { cause: error });
        reject(this.crash);
      });
    });
    this.crashed.catch(() => {});
  }

  // `call`'s answer, or the tab's crash.
  answer(call) {
    return Promise.race([call, this.crashed]);
  }

  // Whether its page still runs: false once it crashed or was closed.
  alive() {
    return this.crash === null && !this.page.isClosed();
  }

  goto(url) {
    return this.answer(this.page.goto(url));
  }

  // Before the page's own scripts.
  everyDocument(fn, ...args) {
    return this.answer(this.page.evaluateOnNewDocument(fn, ...args));
  }

  evaluate(fn, ...args) {
    return this.answer(this.page.evaluate(fn, ...args));
  }

  run(source) {
    return this.answer(this.page.evaluate(source));
  }

  async pick(selector, ...files) {
    await this.answer((async () => (await this.page.$(selector)).uploadFile(...files))());
  }

  click(selector) {
    return namingWhat(this, `could not click ${selector}`, this.answer(this.page.click(selector)));
  }

  press(key, { control = false } = {}) {
    return this.answer((async () => {
      if (control) {
        await this.page.keyboard.down("Control");
      }
      try {
        await this.page.keyboard.press(key);
      } finally {
        if (control) {
          await this.page.keyboard.up("Control");
        }
      }
    })());
  }

  async chooseByKeyboard(key, files) {
    if (this.name === "firefox") {
      const [chooser] = await Promise.all([
        this.page.waitForFileChooser({ timeout: stillFor }),
        this.page.bringToFront().then(() => this.press(key))]);
      await chooser.accept(files);
      return;
    }
    // The key goes only once Chromium has answered that it intercepts the
    // chooser: one that opens first is never reported. Puppeteer asks for
    // that without waiting, and Chromium's renderer answers it, at times
    // after the browser has answered the bringToFront sent behind it and
    // taken the key (seen in its protocol's log). So this tab asks on a
    // session of its own, and waits for the answer.
    const cdp = await this.page.createCDPSession();
    try {
      const opened = new Promise((resolve) => {
        cdp.once("Page.fileChooserOpened", resolve);
      });
      await cdp.send("Page.enable");
      await cdp.send("Page.setInterceptFileChooserDialog", { enabled: true });
      await this.page.bringToFront();
      await this.press(key);
      let timer;
      const { backendNodeId } = await Promise.race([opened, new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error(
          `no file chooser opened in ${stillFor} ms after ${JSON.stringify(key)} was pressed`)), stillFor);
      })]).finally(() => clearTimeout(timer));
      await cdp.send("DOM.setFileInputFiles", { files, backendNodeId });
    } finally {
      await cdp.detach();
    }
  }

  waitFor(fn, ...args) {
    return waitInTab(this, fn, args);
  }

  waitForAnswer(fn, ...args) {
    return waitInTab(this, fn, args, { answers: true });
  }

  resize(width, height) {
    return this.answer(this.page.setViewport({ width, height }));
  }

  screenshot(file) {
    return this.answer(this.page.screenshot({ path: file, fullPage: true }));
  }

  // What keeps Chromium from offering to install the page as an app.
  async installabilityErrors() {
    const cdp = await this.page.createCDPSession();
    try {
      const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
      return installabilityErrors.map(({ errorId, errorArguments }) =>
        [errorId, ...errorArguments.map(({ name, value }) => `${name}=${value}`)].join(" "));
    } finally {
      await cdp.detach();
    }
  }

  close() {
    return this.page.close();
  }
}
