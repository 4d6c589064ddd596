# Makes the one-file page: page.css, page.js and the WebAssembly module (in
# base64), and hash-wasm's four digests with their licence notices, put inline
# into page.html, under a Content-Security-Policy that runs these exact inline
# blocks and nothing else, and forbids every request.
# Run as cmake -DMODULE=... -DSOURCE_DIR=... -DPAGE=... -DHASH_WASM=...
# [-DSITE_URL=...] -P inline_page.cmake, or included with FOR_SITE set by
# make_site.cmake: the site's page also links its manifest and icons, and its
# policy lets it load them and its worker from its own host.

# CMake has no base64 of its own: three bytes (six hex digits) at a time.
function(base64_of_hex hex result)
    set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
    string(LENGTH "${hex}" hex_length)
    set(encoded "")
    set(offset 0)
    while(offset LESS hex_length)
        string(SUBSTRING "${hex}" ${offset} 6 group)
        string(LENGTH "${group}" group_length)
        math(EXPR kept_digits "${group_length} / 2 + 1")
        string(SUBSTRING "${group}000000" 0 6 group)
        math(EXPR value "0x${group}")
        set(digit 0)
        foreach(shift 18 12 6 0)
            if(digit LESS kept_digits)
                math(EXPR index "(${value} >> ${shift}) & 63")
                string(SUBSTRING "${alphabet}" ${index} 1 character)
            else()
                set(character "=")
            endif()
            string(APPEND encoded "${character}")
            math(EXPR digit "${digit} + 1")
        endforeach()
        math(EXPR offset "${offset} + 6")
    endwhile()
    set(${result} "${encoded}" PARENT_SCOPE)
endfunction()

# The source of a Content-Security-Policy that allows exactly this block.
function(allow_only block result)
    string(SHA256 digest "${block}")
    base64_of_hex("${digest}" digest_base64)
    set(${result} "'sha256-${digest_base64}'" PARENT_SCOPE)
endfunction()

file(READ "${MODULE}" module_hex HEX)
base64_of_hex("${module_hex}" module_base64)
file(READ "${SOURCE_DIR}/page.css" style)
file(READ "${SOURCE_DIR}/page.js" script)
string(REPLACE "@RULE_MODULE@" "${module_base64}" script "${script}")
allow_only("${style}" style_source)
allow_only("${script}" script_source)

# The library's own block, each file of it as its package ships it, after
# the licence that covers it all and the notices of the C sources compiled
# into these four digests (each the comment that opens its source), kept
# whole as line comments.
file(READ "${HASH_WASM}/LICENSE" notices)
foreach(digest crc32 md5 sha1 sha256)
    file(READ "${HASH_WASM}/src/${digest}.c" source)
    string(FIND "${source}" "\n#" notice_end)
    string(SUBSTRING "${source}" 0 ${notice_end} notice)
    string(APPEND notices "\nsrc/${digest}.c:\n${notice}\n")
endforeach()
string(REGEX REPLACE "\n$" "" notices "${notices}")
string(REPLACE "\n" "\n// " notices "// ${notices}")
set(library "// hash-wasm, for the page's digests.\n${notices}\n")
foreach(digest crc32 md5 sha1 sha256)
    file(READ "${HASH_WASM}/dist/${digest}.umd.min.js" part)
    string(APPEND library "${part}\n")
endforeach()
allow_only("${library}" library_source)

set(policy "default-src 'none'; script-src ${library_source} ${script_source} 'wasm-unsafe-eval'")
string(APPEND policy "; style-src ${style_source}; img-src data:")
# The digests' workers start from a Blob of the page's own script.
if(FOR_SITE)
    # Chromium takes the manifest's icons under the page's img-src.
    string(APPEND policy " 'self'; manifest-src 'self'; worker-src 'self' blob:")
else()
    string(APPEND policy "; worker-src blob:")
endif()
string(APPEND policy "; base-uri 'none'; form-action 'none'")

# The page's icon, held in the page as a data: URL, so that a browser asks
# no host for one.
file(READ "${SOURCE_DIR}/icon.svg" icon)
string(STRIP "${icon}" icon)
if(icon MATCHES "[\"%]")
    message(FATAL_ERROR "icon.svg must quote with ' and hold no % to sit in a data: URL")
endif()
# What a URL may not hold as it stands, percent-encoded.
foreach(character_code "#;%23" "<;%3C" ">;%3E" " ;%20" "\n;%0A")
    list(GET character_code 0 character)
    list(GET character_code 1 code)
    string(REPLACE "${character}" "${code}" icon "${icon}")
endforeach()

# Without its script the page cannot convert; it says where it can.
set(needs_script "<p>This page needs JavaScript to convert.")
set(needs_script_ja "<p lang=\"ja\">このページで変換するには JavaScript が必要です。")
if(FOR_SITE)
    set(site_links "${site_page_mark}
<link rel=\"manifest\" href=\"manifest.webmanifest\">
<link rel=\"apple-touch-icon\" href=\"apple-touch-icon.png\">
<meta name=\"apple-mobile-web-app-title\" content=\"romtweak\">
")
    set(noscript "${needs_script} Turn JavaScript on in this browser's settings, or open the page in another browser.</p>
${needs_script_ja}ブラウザの設定で JavaScript を有効にするか、別のブラウザで開いてください。</p>")
else()
    # The download names the published site, where there is one.
    set(site_links "")
    if(SITE_URL)
        set(site_link "<a href=\"${SITE_URL}\">${SITE_URL}</a>")
        set(on_iphone "open ${site_link} in Safari")
        set(on_iphone_ja "Safari で ${site_link} を開いてください")
    else()
        set(on_iphone "open it from a web host")
        set(on_iphone_ja "ウェブサーバー上のページを開いてください")
    endif()
    set(noscript "${needs_script} Open it in a web browser. On an iPhone or iPad, ${on_iphone}: a page saved in Files opens there only as a preview, which runs no script.</p>
${needs_script_ja}ウェブブラウザで開いてください。iPhone や iPad では、${on_iphone_ja}。「ファイル」に保存したページはプレビューとして開かれ、スクリプトが動きません。</p>")
endif()

file(READ "${SOURCE_DIR}/page.html" page)
string(REPLACE "@POLICY@" "${policy}" page "${page}")
string(REPLACE "@ICON@" "data:image/svg+xml,${icon}" page "${page}")
string(REPLACE "@SITE_LINKS@\n" "${site_links}" page "${page}")
string(REPLACE "@NOSCRIPT@" "${noscript}" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
# Last, so that nothing in the library is taken for a placeholder.
string(REPLACE "@LIBRARY@" "${library}" page "${page}")
file(WRITE "${PAGE}" "${page}")
