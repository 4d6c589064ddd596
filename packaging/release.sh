#!/usr/bin/env bash
# Usage: packaging/release.sh TAG OUT
# Makes the release TAG (v and the project's version) of this source: builds
# every download in its preset's own folder with the preset's tests, so that
# no file whose tests failed is released, and gathers into the new or empty
# folder OUT:
#   OUT/files/         the downloads, each with its NAME.sha256, and SHA256SUMS
#   OUT/site/          the site's files, to publish as they are
#   OUT/release-notes.md
# ROMTWEAK_SITE_URL and ROMTWEAK_HOMEPAGE, where set, are the addresses the
# downloads name (see packaging/README.md). Every date in the downloads is the one
# packaging/source_date.sh gives: SOURCE_DATE_EPOCH's where that is set, else
# the commit's, from git or from a source archive.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
if [ $# != 2 ]; then
    echo "usage: $0 TAG OUT" >&2
    exit 2
fi
tag=$1
out=$2
version=$(sh "$source/packaging/project_version.sh")

# Refused before anything is built.
if [ "$tag" != "v$version" ]; then
    echo "release: the tag '$tag' is not v$version, for version $version in CMakeLists.txt" >&2
    exit 1
fi
if [ -e "$out" ] && { [ ! -d "$out" ] || [ -n "$(ls -A "$out")" ]; }; then
    echo "release: $out exists and is not an empty folder" >&2
    exit 1
fi
if ! SOURCE_DATE_EPOCH=$(sh "$source/packaging/source_date.sh" 2>/dev/null); then
    echo "release: $source has no commit to date the downloads by; set SOURCE_DATE_EPOCH" >&2
    exit 1
fi
if [[ ! $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]]; then
    echo "release: SOURCE_DATE_EPOCH is '$SOURCE_DATE_EPOCH', not a count of seconds" >&2
    exit 1
fi
# shellcheck source=packaging/platforms.sh
. "$source/packaging/platforms.sh"
# A .deb for another architecture is released only where a Debian root of
# that architecture proves it (tests/machines/arm_roots/check.sh).
for preset in $(foreign_debs); do
    if [ "${platform_root[$preset]}" = - ]; then
        echo "release: the row $preset of packaging/platforms.txt makes a .deb for" \
            "${platform_deb[$preset]}, which no Debian root proves: name in its root column" \
            "a Debian release that has ${platform_deb[$preset]}, or take the .deb out" >&2
        exit 1
    fi
done
export SOURCE_DATE_EPOCH
commit=$(sh "$source/packaging/source_date.sh" commit 2>/dev/null) || commit=

cd "$source"
# Each platform's workflow: its build, its tests, then its downloads.
for preset in "${platforms[@]}"; do
    cmake --workflow --preset "$preset"
done

mkdir -p "$out/files" "$out/site"
out=$(cd "$out" && pwd)
names=()
site_zip=
for made in $(offered_downloads "$version"); do
    if [ ! -f "$made" ] || [ ! -f "$made.sha256" ]; then
        echo "release: packaging/platforms.txt offers $made, but its row's workflow did not" \
            "make it with its SHA-256 beside it" >&2
        exit 1
    fi
    name=$(basename "$made")
    (cd "$(dirname "$made")" && sha256sum --check --quiet "$name.sha256")
    cp "$made" "$made.sha256" "$out/files/"
    names+=("$name")
    case $name in *-site.zip) site_zip=$made ;; esac
done
mapfile -t names < <(printf '%s\n' "${names[@]}" | LC_ALL=C sort)
(cd "$out/files" && sha256sum "${names[@]}" >SHA256SUMS)

# The README must name exactly what is released.
readme_names=$(awk '/^## / { in_section = ($0 == "## Downloads") } in_section' README.md |
    grep -oE 'romtweak[-_][0-9A-Za-z._-]*\.(zip|tar\.gz|deb|html)' | LC_ALL=C sort -u)
if [ "$readme_names" != "$(printf '%s\n' "${names[@]}")" ]; then
    echo "release: the README's Downloads name other files than those released:" >&2
    diff <(echo "$readme_names") <(printf '%s\n' "${names[@]}") >&2 || true
    exit 1
fi

if [ -z "$site_zip" ]; then
    echo "release: no row of packaging/platforms.txt offers the site's zip, NAME-site.zip" >&2
    exit 1
fi
# shellcheck source=/dev/null
built_on=$(. /etc/os-release && echo "$PRETTY_NAME")
# The repository's owner and name, from its home page's address.
if [ -n "${ROMTWEAK_HOMEPAGE:-}" ]; then
    repository=$(echo "$ROMTWEAK_HOMEPAGE" | sed -E 's|^https://[^/]+/||; s|/+$||')
else
    repository=OWNER/REPOSITORY
fi
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$source/$site_zip")
cp -R "$unpacked/$(basename "$site_zip" .zip)/." "$out/site/"

{
    echo "# romtweak $version"
    echo
    echo "Built from the source of $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')" \
        "(SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)."
    echo
    if [ -n "${ROMTWEAK_SITE_URL:-}" ]; then
        echo "On an iPhone or iPad, open $ROMTWEAK_SITE_URL in Safari, then Share > Add to Home Screen."
    else
        echo "This release names no site's address: $(basename "$site_zip") is the folder to" \
            "publish on a web host over https, for iPhones and iPads."
    fi
    echo
    echo "## The downloads and their SHA-256"
    echo
    for name in "${names[@]}"; do
        echo "- \`$name\`"
        echo "  \`$(cut -d ' ' -f 1 "$out/files/$name.sha256")\`"
    done
    echo
    echo "## Checking a download"
    echo
    echo "Put \`SHA256SUMS\` beside the files you took and run"
    echo "\`sha256sum -c --ignore-missing SHA256SUMS\`: each file must say \`OK\`. On Windows,"
    echo "\`certutil -hashfile romtweak-$version-win32.zip SHA256\` prints the SHA-256 to compare"
    echo "with the one above."
    echo
    echo "Each file is attested: the code host signed that this repository's release workflow"
    echo "built it from the tag's commit. With the GitHub CLI:"
    echo
    echo '```'
    echo "gh attestation verify FILE --repo $repository"
    echo '```'
    echo
    echo "\`romtweak-$version.intoto.jsonl\` holds the attestation; with"
    echo "\`--bundle romtweak-$version.intoto.jsonl\` the check reads it from there."
    echo
    echo "## Building them again"
    echo
    echo "The downloads are reproducible: in a clone or the source archive of commit"
    echo "${commit:-(not named by this source)}, on"
    echo "$built_on, this gives the same bytes:"
    echo
    echo '```'
    echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ROMTWEAK_SITE_URL=${ROMTWEAK_SITE_URL:-}" \
        "ROMTWEAK_HOMEPAGE=${ROMTWEAK_HOMEPAGE:-} bash packaging/release.sh $tag OUT"
    echo '```'
} >"$out/release-notes.md"

echo "== release $tag in $out"
(cd "$out" && find files site -type f -printf '%s\t%p\n' | LC_ALL=C sort -k 2)
