// WebKit: WebKitGTK's MiniBrowser, Safari's engine, under WebKitWebDriver
// through selenium-webdriver, in a window on the process's own display
// (display.mjs): a browser and its tabs, as browsers.mjs describes them.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Builder, By, Key } from "selenium-webdriver";
import { ownDisplay } from "./display.mjs";
import { findProgram, freePort, processTree, running } from "./processes.mjs";
import { namingWhat, savedWhileMoving, sleep, waitInTab, whileMoving } from "./waits.mjs";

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
export class WebKitBrowser {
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
    const home = fs.mkdtempSync(path.join(os.tmpdir(), "romtweak-webkit-"));
    const folders = Object.fromEntries(["config", "cache", "data", "state", "runtime"]
      .map((kind) => [kind, path.join(home, kind)]));
    for (const folder of Object.values(folders)) {
      fs.mkdirSync(folder, { mode: 0o700 });
    }
    fs.writeFileSync(path.join(folders.config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    const env = {
      ...process.env,
      DISPLAY: await ownDisplay(),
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

  async waitForAnswer(fn, ...args) {
    await waitInTab(this, fn, args, { answers: true });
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
