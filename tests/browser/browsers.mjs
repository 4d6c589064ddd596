// The page's three engines as its tests and benchmark drive them, behind one
// small interface: headless Chromium and Firefox through puppeteer-core, and
// WebKit (WebKitGTK's MiniBrowser, Safari's engine) through WebKitWebDriver
// and selenium-webdriver. Each is found on PATH (chromium; firefox-esr or
// firefox; WebKitWebDriver) or where CHROMIUM, FIREFOX or WEBKIT_WEBDRIVER
// say, has a profile of its own and saves downloads unasked into one folder.
// WebKit's windows are on a display of the process's own
// (harness/display.mjs). Each driver is a module of harness/, and so are the
// waits and the processes.
//
// A browser: { name, downloads, pid, listsRequests, answersFileChooser,
//   scriptsBeforePage, newTab({ width, height, scripts, touch }),
//   savedImage(act, length), alive(), close() }.
// A tab: { requests, goto(url), everyDocument(fn, ...args), evaluate(fn, ...args),
//   run(source), pick(selector, ...files), click(selector),
//   press(key, { control }),
//   chooseByKeyboard(key, files), waitFor(fn, ...args), which a failure shown
//   on the page ends, waitForAnswer(fn, ...args), for which it may be the answer,
//   resize(width, height),
//   screenshot(file), which takes the whole page's length,
//   installabilityErrors(), Chromium's alone, alive(), close() }.
import { ChromiumFirefoxBrowser } from "./harness/chromium_firefox.mjs";
import { WebKitBrowser } from "./harness/webkit.mjs";
import { browsersOwn } from "./language_cases.mjs";

export { processTree } from "./harness/processes.mjs";

export const browserNames = ["chromium", "firefox", "webkit"];

// A browser that saves into `downloads`, with `prefers` its preferred
// languages (a list such as "fr,ja"), from `locale` in WebKit, whose browser
// takes one language from its locale (language_cases.mjs has both for each
// language case), and `scheme` light or dark. `pointers`, Firefox's alone,
// gives the machine's pointers as the page's media queries see them:
// { primary, all }, each a list of "coarse", "fine" and "hover".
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
  return ChromiumFirefoxBrowser.launch(name, { prefers, scheme, downloads, pointers });
}
