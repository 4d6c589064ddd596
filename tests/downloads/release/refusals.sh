#!/usr/bin/env bash
# Usage: refusals.sh
# What a release refuses before anything is built: a tag that is not v and
# the project's version, an output folder in use, a source with no date to
# give its downloads; and what configuring refuses of the addresses the
# downloads name. Each refusal must end in status 1 with a message that says
# why, and leave nothing made.
set -euo pipefail
source=$(cd "$(dirname "$0")/../../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
version=$(sh "$source/packaging/project_version.sh")
failures=0

# refused NAME EXPECTED_MESSAGE COMMAND...: COMMAND must fail with status 1
# and say EXPECTED_MESSAGE (an extended regular expression) on standard error,
# taken as one line, since CMake wraps its messages.
refused() {
    local name=$1 message=$2 status=0
    shift 2
    "$@" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
    if [ "$status" != 1 ] || ! tr -s ' \n' '  ' <"$scratch/stderr" | grep -qE -- "$message"; then
        echo "FAIL: $name: status $status, said:" >&2
        cat "$scratch/stderr" >&2
        failures=$((failures + 1))
    else
        echo "ok: $name: $(head -n 1 "$scratch/stderr")"
    fi
}

release() {
    bash "$source/packaging/release.sh" "$@"
}

# A tag must be v and the version exactly, in one line that names both.
for tag in v9.9.9 "$version" "v${version%.*}" "" "v$version " "V$version"; do
    refused "tag '$tag'" "^release: the tag '$tag' is not v$version, .*$version" \
        release "$tag" "$scratch/out"
    if [ -e "$scratch/out" ]; then
        echo "FAIL: tag '$tag': made $scratch/out" >&2
        failures=$((failures + 1))
    fi
done
if [ "$(wc -l <"$scratch/stderr")" != 1 ]; then
    echo "FAIL: a refused tag takes more than one line" >&2
    failures=$((failures + 1))
fi

# An output folder that holds anything, or is a file, is left as it is.
mkdir "$scratch/used"
echo kept >"$scratch/used/earlier-release.txt"
echo kept >"$scratch/a-file"
for out in "$scratch/used" "$scratch/a-file"; do
    refused "output $out" "^release: $out exists and is not an empty folder" \
        release "v$version" "$out"
done
if [ "$(cat "$scratch/used/earlier-release.txt" "$scratch/a-file")" != "$(printf 'kept\nkept')" ]; then
    echo "FAIL: a refused output folder was changed" >&2
    failures=$((failures + 1))
fi

# No date to build by: a source with no git and no SOURCE_DATE_EPOCH, or a
# SOURCE_DATE_EPOCH that is not a count of seconds.
mkdir "$scratch/no-git"
cp "$source/CMakeLists.txt" "$scratch/no-git/"
cp -R "$source/packaging" "$scratch/no-git/"
# A copy of a checkout, whose stamp no git archive filled in (this source may
# itself be an archive, with its stamp filled).
# shellcheck disable=SC2016 # git's placeholder, which no shell expands
echo '$Format:%ct %H$' >"$scratch/no-git/packaging/archive_commit"
refused "a source with no git" "has no commit to date the downloads by; set SOURCE_DATE_EPOCH" \
    env -u SOURCE_DATE_EPOCH bash "$scratch/no-git/packaging/release.sh" "v$version" "$scratch/out"
refused "SOURCE_DATE_EPOCH=yesterday" "SOURCE_DATE_EPOCH is 'yesterday', not a count of seconds" \
    env SOURCE_DATE_EPOCH=yesterday bash "$source/packaging/release.sh" "v$version" "$scratch/out"

# A .deb for another architecture that no Debian root would prove: the row
# of packaging/platforms.txt with its root column emptied.
mkdir "$scratch/unproven"
cp "$source/CMakeLists.txt" "$scratch/unproven/"
cp -R "$source/packaging" "$scratch/unproven/"
. "$source/packaging/platforms.sh"
unproven=$(foreign_debs | head -n 1)
awk -v row="$unproven" '$1 == row { $7 = "-" } { print }' "$source/packaging/platforms.txt" \
    >"$scratch/unproven/packaging/platforms.txt"
refused "the row $unproven with no root" \
    "^release: the row $unproven of packaging/platforms.txt makes a .deb for ${platform_deb[$unproven]}, which no Debian root proves" \
    env SOURCE_DATE_EPOCH=1 bash "$scratch/unproven/packaging/release.sh" "v$version" "$scratch/out"
if [ -e "$scratch/out" ]; then
    echo "FAIL: the row $unproven with no root: made $scratch/out" >&2
    failures=$((failures + 1))
fi

# configure VARIABLE VALUE: configures the tool alone with VARIABLE=VALUE in
# the environment, into a build folder of its own.
configure() {
    rm -rf "$scratch/build"
    env -u ROMTWEAK_SITE_URL -u ROMTWEAK_HOMEPAGE "$1=$2" \
        cmake -S "$source" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release
}
address_cases=(
    "ROMTWEAK_SITE_URL|http://example.invalid/romtweak/|must be an https:// address"
    "ROMTWEAK_SITE_URL|https://example.invalid/romtweak|must end in /"
    "ROMTWEAK_SITE_URL|example.invalid/romtweak/|must be an https:// address"
    "ROMTWEAK_SITE_URL|javascript:alert(1)//https://x/|must be an https:// address"
    "ROMTWEAK_SITE_URL|https://example.invalid/\"><script>alert(1)</script>/|must be an https://"
    "ROMTWEAK_SITE_URL|https://example.invalid/a'b/|must be an https:// address"
    "ROMTWEAK_SITE_URL|https://example.invalid/a&b/|must be an https:// address"
    "ROMTWEAK_SITE_URL|https://example.invalid/a b/|must be an https:// address"
    "ROMTWEAK_SITE_URL|https://example.invalid/a;b/|must be an https:// address"
    "ROMTWEAK_HOMEPAGE|http://example.invalid/romtweak|must be an https:// address"
    "ROMTWEAK_HOMEPAGE|https://example.invalid/\\fBbold|must be an https:// address"
    "ROMTWEAK_HOMEPAGE|https://example.invalid/<romtweak>|must be an https:// address"
    "ROMTWEAK_HOMEPAGE|https://|must be an https:// address"
)
for address_case in "${address_cases[@]}"; do
    IFS='|' read -r variable value message <<<"$address_case"
    refused "$variable=$value" "$variable is .*$message" configure "$variable" "$value"
done
# Good addresses are taken, the site's only with its final /.
for good in "ROMTWEAK_SITE_URL=https://example.invalid/romtweak/" \
    "ROMTWEAK_HOMEPAGE=https://example.invalid/rom-tweak_1.0" "ROMTWEAK_HOMEPAGE=https://example.invalid/romtweak/"; do
    if configure "${good%%=*}" "${good#*=}" >"$scratch/stdout" 2>&1; then
        echo "ok: $good is taken"
    else
        echo "FAIL: $good was refused:" >&2
        cat "$scratch/stdout" >&2
        failures=$((failures + 1))
    fi
done

if [ "$failures" != 0 ]; then
    echo "$failures refusal cases failed" >&2
    exit 1
fi
