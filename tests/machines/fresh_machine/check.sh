#!/usr/bin/env bash
# Usage: check.sh RELEASE (bookworm or trixie)
# Proves the README's Quick start on a machine that has never seen the
# project: a minimal Debian root of RELEASE made with mmdebstrap from that
# release's own archive, whatever release this machine runs, holding the
# source's commit as git archive gives it (as the code host's source archives
# do: no .git) at /root/romtweak and a generated image at
# /root/roms/KANJI1.ROM. In it, with a plain environment:
#   1. the static program from the tar.gz converts, with nothing installed;
#   2. the Quick start's first block, run in /root/roms, converts, and leaves
#      the tests' packages uninstalled;
#   3. the .deb installs with apt-get and its romtweak converts;
#   4. the Quick start's second block, run in /root/romtweak, passes.
# Every conversion must equal the one made here by the tested program.
#
# Needs root, mmdebstrap, and the downloads of this machine's row of
# packaging/platforms.txt in its preset's folder (build-linux-package/). Each release's bootstrapped root
# is cached as a tarball under /var/tmp for a day. Where ROMTWEAK_EVIDENCE
# names a folder, what the root's run kept of its tests is copied into
# RELEASE/ there before the root is removed.
set -euo pipefail
release=${1:-}
case $release in
    bookworm | trixie) ;;
    *)
        echo "usage: $0 bookworm|trixie" >&2
        exit 2
        ;;
esac
source=$(cd "$(dirname "$0")/../../.." && pwd)
. "$source/tests/machines/debian_root.sh"
if [ -e "$fresh_machine_marker" ]; then
    echo "fresh-machine check ($release): already inside a fresh machine; a root of its own is not made here"
    exit 0
fi
. "$source/packaging/platforms.sh"
native=$(this_machine)
downloads=$source/build-$native
reference=$downloads/romtweak
version=$(sh "$source/packaging/project_version.sh")
static_download=$(platform_downloads_of "$native" "$version" | grep '\.tar\.gz$' || true)
deb_download=$(platform_downloads_of "$native" "$version" | grep '\.deb$' || true)
if [ -z "$static_download" ] || [ -z "$deb_download" ]; then
    echo "fresh-machine check ($release): the row $native of packaging/platforms.txt offers no tar.gz" \
        "or no .deb to try" >&2
    exit 1
fi
for needed in "$reference" "$downloads/$static_download" "$downloads/$deb_download"; do
    if [ ! -e "$needed" ]; then
        echo "fresh-machine check ($release): $needed is missing; run cmake --workflow --preset $native" >&2
        exit 1
    fi
done

expected=$(mktemp -d)
# What the root's own run kept of its tests (.ci/run keeps it in
# build-evidence/), taken out before the root is gone, where ROMTWEAK_EVIDENCE
# names a folder for it.
keep_root_evidence() {
    local kept=$root/root/romtweak/build-evidence
    if [ -n "${ROMTWEAK_EVIDENCE:-}" ] && [ -n "$root" ] && [ -d "$kept" ]; then
        mkdir -p "$ROMTWEAK_EVIDENCE/$release"
        cp -R "$kept/." "$ROMTWEAK_EVIDENCE/$release/" ||
            echo "fresh-machine check ($release): its evidence could not all be kept" >&2
    fi
}
trap 'keep_root_evidence; close_root; rm -rf "$expected"' EXIT
tarball=$(cached_root "$release" "$(dpkg --print-architecture)")
open_root "$tarball"
# npm reaches its registry from the root only through the certificates this
# machine trusts.
host_certificates=/etc/ssl/certs/ca-certificates.crt
root_environment=()
if [ -s "$host_certificates" ]; then
    cp "$host_certificates" "$root/etc/romtweak-host-certificates.crt"
    root_environment+=(NODE_EXTRA_CA_CERTS=/etc/romtweak-host-certificates.crt)
fi
touch "$root$fresh_machine_marker"
# The root's only user is root: sudo there just runs its arguments.
cat >"$root/usr/local/bin/sudo" <<'EOF'
#!/bin/sh
exec env "$@"
EOF
chmod 755 "$root/usr/local/bin/sudo"

# The source as the code host's archives give it (no .git), where this
# source is a git checkout: the README's commands must work from those.
. "$source/tests/downloads/clean_copy.sh"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    archive_copy "$source" "$root/root/romtweak"
else
    clean_copy "$source" "$root/root/romtweak"
fi
image=$root/root/roms/KANJI1.ROM
mkdir -p "$root/root/roms"
head -c $((256 * 1024 + 4093)) /dev/urandom >"$image"
(cd "$expected" && cp "$image" KANJI1.ROM && "$reference")

converts_right() {
    if ! cmp "$root$1/EXKANJI.ROM" "$expected/EXKANJI.ROM"; then
        echo "fresh-machine check ($release): $2 converted wrongly" >&2
        exit 1
    fi
    echo "== fresh machine ($release): $2 converts right"
}

# The Quick start's blocks, taken from the README itself, each one command:
# a line that ends in a backslash goes on in the next.
blocks=$(awk '
    /^## / { in_section = ($0 == "## Quick start") }
    in_section && /^```/ {
        if (in_block && command != "") print command
        in_block = !in_block; command = ""; next
    }
    in_section && in_block {
        line = $0
        continued = sub(/\\$/, "", line)
        command = command line
        if (!continued) { print command; command = "" }
    }
' "$source/README.md")
if [ "$(printf '%s\n' "$blocks" | grep -c .)" != 2 ]; then
    echo "fresh-machine check ($release): the Quick start should hold two blocks of one command:" >&2
    printf '%s\n' "$blocks" >&2
    exit 1
fi
block1=$(printf '%s\n' "$blocks" | sed -n 1p)
block2=$(printf '%s\n' "$blocks" | sed -n 2p)

echo "== fresh machine ($release): the static program, with nothing installed"
mkdir -p "$root/root/static"
tar -C "$root/root/static" -xzf "$downloads/$static_download"
cp "$image" "$root/root/static/KANJI1.ROM"
in_root /root/static "./${static_download%.tar.gz}/romtweak"
converts_right /root/static "the tar.gz's program"

echo "== fresh machine ($release): Quick start, block 1: $block1"
in_root /root/roms "$block1"
converts_right /root/roms "the Quick start's build"
for package in libgtest-dev python3 clang wine; do
    if installed_in_root "$package"; then
        echo "fresh-machine check ($release): block 1 installed $package" >&2
        exit 1
    fi
done
echo "== fresh machine ($release): block 1 left libgtest-dev, python3, clang and wine uninstalled"

echo "== fresh machine ($release): the .deb"
cp "$downloads/$deb_download" "$root/root/"
in_root /root "sudo apt-get install -y ./$deb_download"
mkdir -p "$root/root/deb"
cp "$image" "$root/root/deb/KANJI1.ROM"
in_root /root/deb romtweak
converts_right /root/deb "the .deb's romtweak"

echo "== fresh machine ($release): Quick start, block 2: $block2"
in_root /root/romtweak "$block2"
echo "== fresh machine ($release): the Quick start holds"
