// The page's three engines as its tests and benchmark drive them, behind one
// small interface: headless Chromium and Firefox through puppeteer-core, and
// WebKit (WebKitGTK's MiniBrowser, Safari's engine) through WebKitWebDriver
// and selenium-webdriver. Each is found on PATH (chromium; firefox-esr or
// firefox; WebKitWebDriver) or where CHROMIUM, FIREFOX or WEBKIT_WEBDRIVER
// say, has a profile of its own and saves downloads unasked into one folder.
// WebKit needs a display: run under xvfb-run where there is none.
//
// A browser: { name, downloads, pid, listsRequests, answersFileChooser,
//   scriptsBeforePage, newTab({ width, height, scripts, touch }),
//   savedImage(act, length), alive(), close() }.
// A tab: { requests, goto(url), everyDocument(fn, ...args), evaluate(fn, ...args),
//   run(source), pick(selector, ...files), click(selector),
//   press(key, { control }),
//   chooseByKeyboard(key, files), waitFor(fn, ...args), resize(width, height),
//   screenshot(file), which takes the whole page's length,
//   installabilityErrors(), Chromium's alone, alive(), close() }.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";
import { Builder, By, Key } from "selenium-webdriver";
import { browsersOwn } from "./languages.mjs";

export const browserNames = ["chromium", "firefox", "webkit"];

// A wait for the page or a save fails once nothing has moved for 40 s,
// naming its case: the checksums' progress, the count of checksums shown,
// or the bytes of a save. So a case on a long image takes as long as its
// work, and a fault that stops the work fails it in 40 s: clean, on two
// busy cores, the suites stood still for 3.1 s at most, and a fault in the
// ring stalls six cases of a suite. No single call to a browser lasts
// longer than a wait's poll: puppeteer's are given twice a wait, past which
// a call that never answers fails.
const stillFor = 40_000;
const protocolLimit = 2 * stillFor;
const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// What a download folder holds, for a failure's message and to tell a save
// that grows: a file renamed between the listing and its size is left out.
function listing(folder) {
  const files = fs.readdirSync(folder)
    .map((name) => [name, fs.statSync(path.join(folder, name), { throwIfNoEntry: false })])
    .filter(([, stat]) => stat !== undefined);
  return files.length === 0 ? "nothing"
    : files.map(([name, { size }]) => `${name} (${size} bytes)`).join(", ");
}

// A save's file, once `check` gives it, for as long as the download folder's
// files grow or the browser's `reported` progress moves.
async function savedWhileMoving(downloads, reported, check) {
  try {
    return await whileMoving(check, () => `${listing(downloads)}, ${reported()}`);
  } catch (error) {
    throw new Error(`no whole EXKANJI.ROM was saved: ${error.message}`, { cause: error });
  }
}

// What moves while the page works: its checksums' progress and the count of
// those shown. Run in the tab.
function pageProgress() {
  return [document.getElementById("checksum-progress")?.value,
    document.querySelectorAll("#checksum-sides code").length].join(" ");
}

// Polls `check` until it gives anything but undefined, and gives that; fails
// once `progress()` has given the same for `stillFor`, even while a check is
// still under way (a promise in the page that never settles).
async function whileMoving(check, progress) {
  let last = await progress();
  let moved = Date.now();
  const stood = () => new Error(`nothing moved for ${stillFor} ms (it stood at ${last})`);
  for (;;) {
    let timer;
    const result = await Promise.race([check(), new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(stood()), stillFor - (Date.now() - moved));
    })]).finally(() => clearTimeout(timer));
    if (result !== undefined) {
      return result;
    }
    const now = await progress();
    if (now !== last) {
      last = now;
      moved = Date.now();
    } else if (Date.now() - moved > stillFor) {
      throw stood();
    }
    await sleep(50);
  }
}

// The tab's wait for `fn` in the page to give a true value. A page that is
// navigating has no context to run it in for a moment: that is a no yet.
function waitInTab(tab, fn, args) {
  const inPage = async (...call) => {
    try {
      return await tab.evaluate(...call);
    } catch (error) {
      if (/Execution context was destroyed|Cannot find context/.test(error.message)) {
        return undefined;
      }
      throw error;
    }
  };
  return namingWhat(tab, `waited in vain for ${fn}`, whileMoving(
    async () => (await inPage(fn, ...args)) ? true : undefined, () => inPage(pageProgress)));
}

// An act or a wait that fails says what it was, not only how it failed, and
// what the tab showed instead.
async function namingWhat(tab, what, acting) {
  try {
    return await acting;
  } catch (error) {
    let seen;
    try {
      seen = JSON.stringify(await tab.evaluate(() => ({
        address: location.href,
        title: document.title,
        text: document.body?.innerText.replace(/\s+/g, " ").slice(0, 300),
      })));
    } catch (looking) {
      seen = `nothing: ${looking.message}`;
    }
    throw new Error(`${what}: ${error.message}; the tab showed ${seen}`, { cause: error });
  }
}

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

// A browser that saves into `downloads`, with `prefers` its preferred
// languages (a list such as "fr,ja"), from `locale` in WebKit, whose browser
// takes one language from its locale (languages.mjs has both for each
// language case), and `scheme` light or dark. `pointers`, Firefox's alone, gives the machine's
// pointers as the page's media queries see them: { primary, all }, each a
// list of "coarse", "fine" and "hover".
export function launchBrowser(name, { prefers, locale, scheme = "light", downloads, pointers }) {
  if (prefers === undefined) {
    ({ prefers, locale } = browsersOwn);
  }
  if (pointers !== undefined && name !== "firefox") {
    throw new Error(`${name}'s driver cannot emulate the pointers a machine has`);
  }
  if (name === "webkit") {
    if (locale === undefined) {
      throw new Error(`WebKit's browser takes its language from a locale, and none is named for ${prefers}`);
    }
    return WebKitBrowser.launch({ locale, scheme, downloads });
  }
  return PuppeteerBrowser.launch(name, { prefers, scheme, downloads, pointers });
}

// Firefox's capability bits for its pointer preferences.
const pointerBits = { coarse: 1, fine: 2, hover: 4 };
const pointerMask = (capabilities) =>
  capabilities.reduce((mask, capability) => mask | pointerBits[capability], 0);

class PuppeteerBrowser {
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
      return new PuppeteerBrowser(name, browser, scheme, downloads, saves);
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
    return new PuppeteerBrowser(name, browser, scheme, downloads, null);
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
    return new PuppeteerTab(page);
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

class PuppeteerTab {
  requests = [];
  crash = null;

  constructor(page) {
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
    // The suite's own limit: puppeteer's 30 s is too short on a busy machine.
    // The key goes only once the browser intercepts the chooser: puppeteer
    // asks for that without waiting, and a chooser that opens first is never
    // reported (seen once in 2-core CI). Chromium's page handler takes the
    // bringToFront after the interception, so its answer means both are done.
    const [chooser] = await Promise.all([
      this.page.waitForFileChooser({ timeout: stillFor }),
      this.page.bringToFront().then(() => this.press(key))]);
    await chooser.accept(files);
  }

  waitFor(fn, ...args) {
    return waitInTab(this, fn, args);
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

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The process and all its descendants, from /proc.
export function processTree(root) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (/^\d+$/.test(entry)) {
      try {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
        const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
        children.set(parent, [...(children.get(parent) || []), Number(entry)]);
      } catch {
        // Gone between the listing and the read.
      }
    }
  }
  const tree = [];
  const waiting = [root];
  while (waiting.length > 0) {
    const pid = waiting.pop();
    tree.push(pid);
    waiting.push(...(children.get(pid) || []));
  }
  return tree;
}

// A process that has ended is gone, or a zombie that no one has reaped.
function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/s.test(fs.readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

// The environment of `locale` (such as ja_JP.UTF-8), built from Debian's
// locale sources (package locales) into a folder of the browser's own; C.UTF-8
// is every machine's own.
function localeNamed(locale, home) {
  if (locale === "C.UTF-8") {
    return { LC_ALL: locale };
  }
  const folder = path.join(home, "locales");
  fs.mkdirSync(folder);
  const [source, charmap] = locale.split(".");
  const made = spawnSync("localedef", ["-i", source, "-f", charmap, path.join(folder, locale)],
    { encoding: "utf8" });
  if (made.status !== 0) {
    throw new Error(`localedef could not make ${locale}: ${made.stderr || made.error}`);
  }
  return { LOCPATH: folder, LC_ALL: locale };
}

// MiniBrowser under WebKitWebDriver, in a home of its own: it saves into
// `downloads` by the desktop's own setting, takes its language from the
// locale and its scheme from a switch of its own.
class WebKitBrowser {
  listsRequests = false;
  // A key that opens the file chooser opens a dialog that the driver cannot
  // answer.
  answersFileChooser = false;
  // Its driver runs a script in a page only once the page has loaded.
  scriptsBeforePage = false;
  tabs = [];
  active = null;
  firstTabTaken = false;
  // Every process of the browser's seen so far: a window's web processes may
  // outlive it.
  processes = new Set();

  static async launch({ locale, scheme, downloads }) {
    if (!process.env.DISPLAY) {
      throw new Error("WebKit needs a display: run under xvfb-run");
    }
    const home = fs.mkdtempSync(path.join(os.tmpdir(), "romtweak-webkit-"));
    const folders = Object.fromEntries(["config", "cache", "data", "state", "runtime"]
      .map((kind) => [kind, path.join(home, kind)]));
    for (const folder of Object.values(folders)) {
      fs.mkdirSync(folder, { mode: 0o700 });
    }
    fs.writeFileSync(path.join(folders.config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    const env = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: folders.config,
      XDG_CACHE_HOME: folders.cache,
      XDG_DATA_HOME: folders.data,
      XDG_STATE_HOME: folders.state,
      XDG_RUNTIME_DIR: folders.runtime,
      // Each UTF-8, for the kanji in a file's name.
      ...localeNamed(locale, home),
    };
    const port = await freePort();
    const driverProcess = spawn(findProgram("WEBKIT_WEBDRIVER", ["WebKitWebDriver"]),
      [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
    let complaints = "";
    driverProcess.stderr.on("data", (chunk) => {
      complaints += chunk;
    });
    const server = `http://127.0.0.1:${port}`;
    for (let tries = 0; ; ++tries) {
      let answer;
      try {
        answer = (await fetch(`${server}/status`)).ok ? null : "a failed status";
      } catch (error) {
        answer = error;
      }
      if (answer === null) {
        break;
      }
      if (tries > 200 || driverProcess.exitCode !== null) {
        driverProcess.kill();
        throw new Error(`WebKitWebDriver did not start: ${complaints || answer}`);
      }
      await sleep(50);
    }
    const driver = await new Builder().usingServer(server).withCapabilities({
      browserName: "MiniBrowser",
      "webkitgtk:browserOptions": {
        args: ["--automation", ...(scheme === "dark" ? ["--dark-mode"] : [])],
      },
    }).build();
    return new WebKitBrowser(driver, driverProcess, home, downloads);
  }

  constructor(driver, driverProcess, home, downloads) {
    Object.assign(this, { name: "webkit", driver, driverProcess, home, downloads });
    this.pid = driverProcess.pid;
  }

  // The session's first window is the first tab; each later one opens a
  // window of its own, since the driver never gets the picture of a tab
  // that lies behind another.
  async newTab({ width, height, scripts = true } = {}) {
    if (!scripts) {
      throw new Error("WebKit's driver cannot turn a tab's scripts off");
    }
    if (this.firstTabTaken) {
      await this.driver.switchTo().newWindow("window");
    }
    this.firstTabTaken = true;
    const tab = new WebKitTab(this, await this.driver.getWindowHandle(), width, height);
    this.tabs.push(tab);
    this.active = tab;
    this.noteProcesses();
    return tab;
  }

  // The driver tells nothing of saves: MiniBrowser writes the file under its
  // final name as it grows, so a save is whole once it has the image's
  // length. Anything else saved is a fault.
  async savedImage(act, length) {
    await act();
    const file = path.join(this.downloads, "EXKANJI.ROM");
    return savedWhileMoving(this.downloads, () => null, () => {
      const names = fs.readdirSync(this.downloads);
      const other = names.find((name) => name !== "EXKANJI.ROM");
      if (other !== undefined) {
        throw new Error(`the page saved ${other}, not EXKANJI.ROM`);
      }
      return names.length === 1 && fs.statSync(file).size === length ? file : undefined;
    });
  }

  noteProcesses() {
    for (const pid of processTree(this.pid)) {
      this.processes.add(pid);
    }
  }

  // Whether the session still runs: its driver deletes it when a page
  // crashes or hangs.
  async alive() {
    try {
      await this.driver.getAllWindowHandles();
      return true;
    } catch (error) {
      if (error.name === "NoSuchSessionError") {
        return false;
      }
      throw error;
    }
  }

  // Waits for the web processes too before removing the home they write in.
  async close() {
    this.noteProcesses();
    const tree = [...this.processes];
    try {
      await this.driver.quit();
    } finally {
      this.driverProcess.kill();
      for (let waited = 0; tree.some(running) && waited < 10_000; waited += 50) {
        await sleep(50);
      }
      for (const pid of tree.filter(running)) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {
          // Ended since.
        }
      }
      fs.rmSync(this.home, { recursive: true, force: true, maxRetries: 10 });
    }
  }
}

const keys = { Tab: Key.TAB, " ": Key.SPACE, Enter: Key.ENTER };

// Run in a page: resolves once it has drawn a frame, and started the next.
function twoFrames() {
  return new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(resolve));
  });
}

// A window of the session. MiniBrowser's window will not narrow to a phone's
// width, so a tab opened at a width holds its page in a frame of that size,
// inside a page of the test's own, and acts inside that frame.
class WebKitTab {
  requests = null;
  documentScripts = [];

  constructor(browser, handle, width, height) {
    Object.assign(this, { browser, handle, driver: browser.driver });
    this.frameSize = width === undefined ? null : { width, height };
  }

  // The driver acts in one window and frame at a time: this tab's.
  async enter() {
    if (this.browser.active !== this) {
      await this.driver.switchTo().window(this.handle);
      if (this.frameSize !== null) {
        await this.driver.switchTo().frame(this.driver.findElement(By.id("framed")));
      }
      this.browser.active = this;
    }
  }

  // In the frame's page, or in the window's own.
  async outside(act) {
    await this.enter();
    if (this.frameSize === null) {
      return act();
    }
    await this.driver.switchTo().defaultContent();
    try {
      return await act();
    } finally {
      await this.driver.switchTo().frame(this.driver.findElement(By.id("framed")));
    }
  }

  async goto(url) {
    await this.enter();
    if (this.frameSize === null) {
      await this.driver.get(url);
    } else {
      const holder = path.join(this.browser.home, `frame-${this.handle}.html`);
      fs.writeFileSync(holder, "<!DOCTYPE html><meta charset=\"utf-8\">"
        + "<style>body { margin: 0; width: max-content; } iframe { border: 0; display: block; }</style>"
        + `<iframe id="framed" src="${encodeURI(url)}"></iframe>`);
      await this.driver.switchTo().defaultContent();
      await this.driver.get(`file://${holder}`);
      await this.sizeFrame();
      await this.driver.switchTo().frame(this.driver.findElement(By.id("framed")));
    }
    this.browser.noteProcesses();
    for (const [fn, args] of this.documentScripts) {
      await this.evaluate(fn, ...args);
    }
  }

  // The frame at its size, in a window wide and tall enough to show it.
  async sizeFrame() {
    const { width, height } = this.frameSize;
    await this.driver.executeScript((w, h) => {
      Object.assign(document.getElementById("framed"), { width: w, height: h });
    }, width, height);
    await this.fitWindow(width, height);
  }

  // The window made to show at least `width` by `height` of page, or
  // exactly that much in each direction asked.
  async fitWindow(width, height, { exactWidth = false, exactHeight = false } = {}) {
    const window = this.driver.manage().window();
    const rect = await window.getRect();
    const [innerWidth, innerHeight] = await this.driver.executeScript(
      "return [innerWidth, innerHeight]");
    const wider = exactWidth ? width - innerWidth : Math.max(width - innerWidth, 0);
    const taller = exactHeight ? height - innerHeight : Math.max(height - innerHeight, 0);
    if (wider !== 0 || taller !== 0) {
      await window.setRect({ width: rect.width + wider, height: rect.height + taller });
      // Until the page has its new height: under load the window takes it
      // a moment later, and a size read before then sets the next one wrong
      // (a window taller than its frame, whose top WebKit draws black).
      await this.untilHeight((now) => (exactHeight ? now === height : now >= height),
        `the window never came to show ${height} px of page`);
    }
  }

  // Until the page the driver is in (the window's, or the frame's) has a
  // height that `fits`; else fails, saying `what`.
  async untilHeight(fits, what) {
    const innerHeight = () => this.driver.executeScript("return innerHeight");
    try {
      await whileMoving(async () => (fits(await innerHeight()) ? true : undefined), innerHeight);
    } catch (error) {
      throw new Error(`${what}: ${error.message}`, { cause: error });
    }
  }

  // No driver of WebKit puts a script in before the page's own: each runs as
  // soon as the page has loaded.
  async everyDocument(fn, ...args) {
    this.documentScripts.push([fn, args]);
  }

  async evaluate(fn, ...args) {
    await this.enter();
    return this.driver.executeScript(`return (${fn}).apply(null, arguments);`, ...args);
  }

  async run(source) {
    await this.enter();
    return this.driver.executeScript(source);
  }

  // A file input takes the paths typed into it; one per line for several.
  async pick(selector, ...files) {
    await this.enter();
    await this.driver.findElement(By.css(selector)).sendKeys(files.join("\n"));
  }

  async click(selector) {
    await this.enter();
    await namingWhat(this, `could not click ${selector}`,
      this.driver.findElement(By.css(selector)).then((element) => element.click()));
  }

  // A crashed page ends the whole session (the browser's alive() tells).
  alive() {
    return true;
  }

  async press(key, { control = false } = {}) {
    await this.enter();
    const typed = keys[key] ?? key;
    const actions = this.driver.actions();
    await (control
      ? actions.keyDown(Key.CONTROL).sendKeys(typed).keyUp(Key.CONTROL)
      : actions.sendKeys(typed)).perform();
  }

  chooseByKeyboard() {
    throw new Error("WebKit's driver cannot answer a file chooser");
  }

  async waitFor(fn, ...args) {
    await waitInTab(this, fn, args);
  }

  async resize(width, height) {
    await this.outside(async () => {
      if (this.frameSize === null) {
        await this.fitWindow(width, height, { exactWidth: true, exactHeight: true });
      } else {
        this.frameSize = { width, height };
        await this.sizeFrame();
      }
    });
    // WebKit lays the page out anew a moment after it is resized.
    await sleep(300);
  }

  // The window, or the frame, is made as tall as the page for the picture.
  // WebKit draws the top of a frame black in a picture of a window taller
  // than the frame: the window is then made exactly as tall.
  async screenshot(file) {
    const pageHeight = await this.evaluate(() => document.documentElement.scrollHeight);
    if (this.frameSize === null) {
      const [width, height] = await this.evaluate(() => [innerWidth, innerHeight]);
      await this.fitWindow(width, pageHeight, { exactHeight: true });
      // The fit above waited for the height: what is left is the drawing.
      await this.driver.executeScript(twoFrames);
      try {
        fs.writeFileSync(file, await this.driver.takeScreenshot(), "base64");
      } finally {
        await this.fitWindow(width, height, { exactHeight: true });
      }
      return;
    }
    const { width, height } = this.frameSize;
    const picture = await this.outside(async () => {
      this.frameSize = { width, height: Math.max(height, pageHeight) };
      await this.sizeFrame();
      await this.fitWindow(width, this.frameSize.height, { exactHeight: true });
      // Until the frame, and the page that holds it, have drawn themselves
      // anew at the new size.
      await this.driver.switchTo().frame(this.driver.findElement(By.id("framed")));
      await this.drawnAt(this.frameSize.height);
      await this.driver.switchTo().defaultContent();
      await this.driver.executeScript(twoFrames);
      try {
        // WebKit's driver takes a frame's picture whole only through the
        // element around it, here the holder's body.
        return await this.driver.findElement(By.css("body")).takeScreenshot();
      } finally {
        this.frameSize = { width, height };
        await this.sizeFrame();
      }
    });
    fs.writeFileSync(file, picture, "base64");
  }

  // Until the frame's page is `height` high and has drawn itself so: under
  // load, WebKit otherwise takes a picture of a page it has not yet painted,
  // black where the page should be.
  async drawnAt(height) {
    await this.untilHeight((now) => now === height, `the page never came to be ${height} px high`);
    await this.driver.executeScript(twoFrames);
  }

  async close() {
    await this.enter();
    this.browser.noteProcesses();
    await this.driver.close();
    this.browser.tabs = this.browser.tabs.filter((tab) => tab !== this);
    this.browser.active = null;
    const [next] = this.browser.tabs;
    await next?.enter();
  }
}
