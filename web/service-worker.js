"use strict";
// Keeps the site it is served from, so that the page loads and converts with
// no network. At install it takes the page from the host at ./ and keeps it,
// with the manifest and the icons each under its own address, and fails
// unless every one of them came. Once installed, it takes over every open
// page at once and drops the caches of the workers before it.
//
// It answers ./ and ./index.html, with any query, with one copy of the page.
// While online the page comes from its host first, so that a changed page
// shows at its first load; but only the site's own page counts as the page:
// a 200 whose final address, its query left aside, is one of the page's two
// addresses (a redirect from one to the other is followed, and the copy kept
// carries no redirect), read whole, that carries the site's mark and ends as
// the page ends. Anything else, an error, a redirect elsewhere (a Wi-Fi login
// page), a foreign page or a body cut short, is passed over for the kept
// copy; so is a refused connection at once, and a host that gives no answer
// within 3 seconds. Each copy from the host is kept before it is shown, so
// that going offline right after still finds it. With no copy kept, a
// request goes on as the browser would make it. The manifest and the icons
// come from the cache first. The cache is named for a digest of every kept
// file, which also makes this script change with any of them: a browser
// updates a worker only then. How to publish the site: web/README.md.

const cacheName = "romtweak-@SITE_SHA256@";
const home = new URL("./", self.location).href;
// The page under both its addresses, one copy kept for both.
const pageAddresses = new Set([home, new URL("index.html", home).href]);
// The site's other files: its manifest and its icons.
const keptFiles = [@KEPT_FILES@].map((name) => new URL(name, home).href);
const pageMark = '@PAGE_MARK@';
const patience = 3000;

function withoutQuery(address) {
  const url = new URL(address);
  url.search = "";
  url.hash = "";
  return url.href;
}

// The host's page, as a copy of its own with no redirect in it, or null
// where the host answered with anything but the site's page.
async function pageFromHost(address) {
  const response = await fetch(address, { cache: "no-cache" });
  if (response.status !== 200 || !pageAddresses.has(withoutQuery(response.url))) {
    return null;
  }
  const body = await response.arrayBuffer();
  const text = new TextDecoder().decode(body);
  if (!text.includes(pageMark) || !text.trimEnd().endsWith("</html>")) {
    return null;
  }
  return new Response(body, { status: 200, headers: response.headers });
}

async function keepPage(page) {
  const cache = await caches.open(cacheName);
  await cache.put(home, page.clone());
  return page;
}

self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const page = await pageFromHost(home);
    if (page === null) {
      throw new Error("the host's answer at the site's address is not the site's page");
    }
    await keepPage(page);
    const cache = await caches.open(cacheName);
    await cache.addAll(keptFiles.map((address) => new Request(address, { cache: "no-cache" })));
    await self.skipWaiting();
  })());
});

// The new worker takes over at once, from every open page, and drops the
// caches of the ones before.
self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== cacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  const address = withoutQuery(event.request.url);
  if (event.request.method !== "GET") {
    return;
  }
  if (keptFiles.includes(address)) {
    event.respondWith(caches.open(cacheName).then((cache) => cache.match(address))
      .then((copy) => copy ?? fetch(event.request)));
    return;
  }
  if (!pageAddresses.has(address)) {
    return;
  }
  const fresh = pageFromHost(event.request.url)
    .then((page) => (page === null ? null : keepPage(page)));
  event.waitUntil(fresh.catch(() => undefined));
  // With no copy kept (its cache cleared), the browser asks the host itself,
  // and follows any redirect as it would without a worker.
  const kept = () => caches.open(cacheName).then((cache) => cache.match(home))
    .then((copy) => copy ?? fetch(event.request));
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(resolve, patience);
  }).then(kept);
  const answer = Promise.race([fresh.then((page) => page ?? kept()), late]).catch(kept);
  event.respondWith(answer.finally(() => clearTimeout(timer)));
});
