#!/usr/bin/env bash
# Usage: failing_suite_ends.sh ENGINE
# A suite that fails must still end by itself, soon after its last case,
# and leave nothing running: the site's cases of what its host answers, run
# in ENGINE against a copy of the site whose page has lost its mark and its
# end (their hook's wait for the worker then fails, and every case with it),
# must fail, exit within 10 minutes, far inside CTest's limit for a suite,
# and leave no process of their own.
# ROMTWEAK_SITE names the built site, as for the suite itself.
set -euo pipefail
engine=${1:?usage: failing_suite_ends.sh chromium|firefox|webkit}
here=$(cd "$(dirname "$0")" && pwd)
broken=$(mktemp -d)
trap 'rm -rf "$broken"' EXIT
cp -R "${ROMTWEAK_SITE:?name the built site in ROMTWEAK_SITE}/." "$broken/"
sed -i -e 's|<meta name="romtweak-page" content="site">||' -e '$ s|</html>$||' "$broken/index.html"
if grep -q 'name="romtweak-page"' "$broken/index.html" || [ "$(tail -n 1 "$broken/index.html")" = "</html>" ]; then
    echo "the site's page kept its mark or its end: mend this check" >&2
    exit 1
fi

# Every process the suite starts, and none other, carries this mark.
mark=$$-$RANDOM
status=0
(cd "$here" && ROMTWEAK_FAILING_SUITE_RUN=$mark ROMTWEAK_SITE=$broken \
    timeout 600 node --test-name-pattern="keeps its page whatever its host answers" \
    site_test.mjs "$engine") >"$broken.log" 2>&1 || status=$?
left=()
# A process that ends meanwhile, or one not ours to read, is passed over.
for environ in /proc/[0-9]*/environ; do
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qx "ROMTWEAK_FAILING_SUITE_RUN=$mark"; then
        pid=${environ#/proc/}
        left+=("${pid%/environ} $({ tr '\0' ' ' <"/proc/${pid%/environ}/cmdline"; } 2>/dev/null)")
    fi
done
grep -E '^# (pass|fail|cancelled)' "$broken.log" || true
# Failed as the broken site makes it fail, not for a reason of its own.
failed_as_meant=true
grep -q "before the cases, while letting the site's worker take control" "$broken.log" ||
    failed_as_meant=false
if ! $failed_as_meant; then
    echo "the site's cases did not fail at their wait for the worker; what they printed:" >&2
    tail -n 40 "$broken.log" >&2
fi
rm -f "$broken.log"
$failed_as_meant || exit 1
case $status in
0)
    echo "the site's cases passed against a site with no mark and no end" >&2
    exit 1
    ;;
124)
    echo "the failing suite did not end by itself within 10 minutes" >&2
    exit 1
    ;;
esac
if [ ${#left[@]} -gt 0 ]; then
    echo "the failing suite left these running:" >&2
    printf '  %s\n' "${left[@]}" >&2
    exit 1
fi
echo "the site's cases failed against a broken site (status $status), and ended by itself"
