#!/bin/sh
# Usage: man_page_renders.sh PAGE [HOMEPAGE]
# Renders the man page as man does where it runs only the preprocessors that
# the page's first line asks for (MANROFFSEQ empty, as lintian renders it),
# with this system's own man and groff. Fails on any warning of groff's,
# unless the table of shift regions is drawn: its head and each of its four
# rows on a line of their own, and unless HOMEPAGE, if given, is shown whole.
set -eu
page=$1
homepage=${2:-}
render() {
    LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man "$@" -l "$page"
}
warnings=$(render --warnings -E UTF-8 -Tutf8 -Z 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    printf '%s: groff warns:\n%s\n' "$page" "$warnings" >&2
    exit 1
fi
text=$(render | tr -s ' ')
head_lines=$(printf '%s\n' "$text" | grep -cx ' Region Input positions Bytes' || true)
row_lines=$(printf '%s\n' "$text" | grep -cx ' [1-4] 0x[0-9A-F]* to 0x[0-9A-F]* [0-9]*' || true)
if [ "$head_lines" != 1 ] || [ "$row_lines" != 4 ]; then
    printf '%s: the table of shift regions is not drawn:\n%s\n' "$page" "$text" >&2
    exit 1
fi
# Shown whole: not followed by more of an address, whether groff brackets it
# (1.22) or not (1.23).
shown_whole() {
    printf '%s\n' "$text" | awk -v address="$homepage" '
        {
            rest = $0
            while ((at = index(rest, address)) > 0) {
                after = substr(rest, at + length(address), 1)
                if (after !~ /[A-Za-z0-9._~:\/?#@!$()*+,=%-]/) found = 1
                rest = substr(rest, at + 1)
            }
        }
        END { exit !found }'
}
if [ -n "$homepage" ] && ! shown_whole; then
    printf '%s: the home page %s is not shown whole:\n%s\n' "$page" "$homepage" "$text" >&2
    exit 1
fi
