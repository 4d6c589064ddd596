# Makes the site: the folder to put on a web host, from which the page
# installs to a phone's home screen and converts offline. It holds the page
# as index.html (page.html with the site's head, made by inline_page.cmake),
# its manifest, its icons drawn from icon.svg, and the worker that keeps them
# for offline use. The worker names a digest of every file it keeps, so that
# a browser, which updates a worker only when its script changes, takes each
# new version, and the mark that only the site's page carries in its head.
# Run as cmake -DMODULE=... -DSOURCE_DIR=... -DHASH_WASM=... -DSITE=...
# -DRSVG_CONVERT=... -P make_site.cmake.

file(REMOVE_RECURSE "${SITE}")
file(MAKE_DIRECTORY "${SITE}")

# Every version of the site's page carries it, and no other page: neither the
# single-file download nor a host's own pages.
set(site_page_mark "<meta name=\"romtweak-page\" content=\"site\">")

set(PAGE "${SITE}/index.html")
set(FOR_SITE ON)
include("${CMAKE_CURRENT_LIST_DIR}/inline_page.cmake")

file(COPY_FILE "${SOURCE_DIR}/manifest.webmanifest" "${SITE}/manifest.webmanifest")
# iOS fills an icon's transparent corners in black: its own is opaque.
set(kept_files index.html manifest.webmanifest)
foreach(icon "icon-192.png;192;none" "icon-512.png;512;none" "apple-touch-icon.png;180;#ffffff")
    list(GET icon 0 name)
    list(GET icon 1 size)
    list(GET icon 2 background)
    execute_process(
        COMMAND "${RSVG_CONVERT}" --width=${size} --height=${size} --background-color=${background}
                --output=${SITE}/${name} "${SOURCE_DIR}/icon.svg"
        COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND kept_files ${name})
endforeach()

set(digests "")
foreach(name IN LISTS kept_files)
    file(SHA256 "${SITE}/${name}" digest)
    string(APPEND digests "${digest}  ${name}\n")
endforeach()
string(SHA256 site_digest "${digests}")
list(REMOVE_ITEM kept_files index.html)
list(JOIN kept_files "\", \"" kept_names)
file(READ "${SOURCE_DIR}/service-worker.js" worker)
string(REPLACE "@SITE_SHA256@" "${site_digest}" worker "${worker}")
string(REPLACE "@KEPT_FILES@" "\"${kept_names}\"" worker "${worker}")
string(REPLACE "@PAGE_MARK@" "${site_page_mark}" worker "${worker}")
file(WRITE "${SITE}/service-worker.js" "${worker}")
