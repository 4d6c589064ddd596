# Makes the site: the folder to put on a web host, from which the page
# installs to a phone's home screen and converts offline. It holds the page
# as index.html (page.html with the site's head, made by inline_page.cmake),
# its manifest, its icons drawn from icon.svg, and the worker that keeps the
# page for offline use, which names the page's SHA-256 so that a browser,
# which updates a worker only when its script changes, takes each new page.
# Run as cmake -DMODULE=... -DSOURCE_DIR=... -DHASH_WASM=... -DSITE=...
# -DRSVG_CONVERT=... -P make_site.cmake.

file(REMOVE_RECURSE "${SITE}")
file(MAKE_DIRECTORY "${SITE}")

set(PAGE "${SITE}/index.html")
set(FOR_SITE ON)
include("${CMAKE_CURRENT_LIST_DIR}/inline_page.cmake")

file(SHA256 "${PAGE}" page_digest)
file(READ "${SOURCE_DIR}/service-worker.js" worker)
string(REPLACE "@PAGE_SHA256@" "${page_digest}" worker "${worker}")
file(WRITE "${SITE}/service-worker.js" "${worker}")
file(COPY_FILE "${SOURCE_DIR}/manifest.webmanifest" "${SITE}/manifest.webmanifest")

# iOS fills an icon's transparent corners in black: its own is opaque.
foreach(icon "icon-192.png;192;none" "icon-512.png;512;none" "apple-touch-icon.png;180;#ffffff")
    list(GET icon 0 name)
    list(GET icon 1 size)
    list(GET icon 2 background)
    execute_process(
        COMMAND "${RSVG_CONVERT}" --width=${size} --height=${size} --background-color=${background}
                --output=${SITE}/${name} "${SOURCE_DIR}/icon.svg"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
