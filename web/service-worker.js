"use strict";
// Keeps the page of the site it is served from, so that the page loads and
// converts with no network. While online the page comes from its host first,
// so that a changed page shows at its first load; a refused connection falls
// back to the kept copy at once, a slow one after a few seconds. Each copy
// from the host is kept before it is shown, so that going offline right after
// still finds it. The cache is named for the page's SHA-256, which also makes
// this script change with the page: a browser updates a worker only then.

const cacheName = "romtweak-@PAGE_SHA256@";
const home = new URL("./", self.location).href;
// The page under both its addresses, one copy kept for both.
const pageAddresses = new Set([home, new URL("index.html", home).href]);
const patience = 3000;

function fromHost(address) {
  return fetch(address, { cache: "no-cache" }).then(async (response) => {
    if (response.ok) {
      const cache = await caches.open(cacheName);
      await cache.put(home, response.clone());
    }
    return response;
  });
}

self.addEventListener("install", (event) => {
  event.waitUntil(fromHost(home).then((response) => {
    if (!response.ok) {
      throw new Error(`the page could not be kept: ${response.status}`);
    }
    return self.skipWaiting();
  }));
});

// The new worker takes over at once, from every open page, and drops the
// pages that earlier ones kept.
self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== cacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  const address = new URL(event.request.url);
  address.search = "";
  if (event.request.method !== "GET" || !pageAddresses.has(address.href)) {
    return;
  }
  const fresh = fromHost(event.request.url);
  event.waitUntil(fresh.catch(() => undefined));
  const kept = () => caches.open(cacheName).then((cache) => cache.match(home))
    .then((copy) => copy ?? fresh);
  const late = new Promise((resolve) => {
    setTimeout(resolve, patience);
  }).then(kept);
  event.respondWith(Promise.race([fresh, late]).catch(kept));
});
