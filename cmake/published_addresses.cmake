# Where a release is published, read from the environment when configuring
# (cmake --workflow takes no -D): ROMTWEAK_SITE_URL, the site's https address
# ending in /, which the single-file page names for iPhones and iPads, and
# ROMTWEAK_HOMEPAGE, the project's https address, which the .deb and the man
# page name. Unset, nothing names either. Each lands in HTML, in roff and in
# CMake's lists as it stands, so any character special to one of them is
# refused rather than escaped.
set(address_punctuation "._~:/?#@!$()*+,=%-")
foreach(address ROMTWEAK_SITE_URL ROMTWEAK_HOMEPAGE)
    set(${address} "$ENV{${address}}")
    if(${address} STREQUAL "")
        continue()
    endif()
    if(NOT ${address} MATCHES "^https://[A-Za-z0-9][A-Za-z0-9${address_punctuation}]*$")
        message(FATAL_ERROR "${address} is \"${${address}}\": it must be an https:// address "
                            "of letters, digits and ${address_punctuation} alone")
    endif()
endforeach()
if(ROMTWEAK_SITE_URL AND NOT ROMTWEAK_SITE_URL MATCHES "/$")
    message(FATAL_ERROR "ROMTWEAK_SITE_URL is \"${ROMTWEAK_SITE_URL}\": "
                        "the site's address must end in /")
endif()
