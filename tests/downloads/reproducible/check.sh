#!/usr/bin/env bash
# Makes every download twice, from two clones of one commit in two folders,
# one after the other, under a different umask and time zone and (run as
# root) as another user, and fails unless both give the same bytes. Both
# take ROMTWEAK_SITE_URL and ROMTWEAK_HOMEPAGE from the environment, as a
# release does. Where the source is a git checkout, the x86-64 Linux
# downloads are made a third time, from the commit as git archive gives it
# (the code host's source archives, with no .git), and must be the same too.
set -euo pipefail
source=$(cd "$(dirname "$0")/../../.." && pwd)
scratch=$(mktemp -d /tmp/romtweak-reproducible.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# Open to all, so that the user nobody can build in it.
chmod 755 "$scratch"

. "$source/tests/downloads/clean_copy.sh"

# make_downloads FOLDER UMASK TZ [COMMAND PREFIX...]
make_downloads() {
    local folder=$1 mask=$2 zone=$3
    shift 3
    # The zone is the build's own, its subshell's alone.
    # shellcheck disable=SC2030
    (cd "$folder" && umask "$mask" && export TZ="$zone" &&
        for preset in linux-package linux-aarch64 linux-armhf windows; do
            "$@" cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null &&
                "$@" cmake --build --preset "$preset" >/dev/null &&
                "$@" cpack --preset "$preset" >/dev/null || return 1
        done &&
        for preset in linux-package linux-aarch64 linux-armhf; do
            "$@" cmake --build --preset "$preset-deb" >/dev/null || return 1
        done &&
        "$@" cmake --preset web -DBUILD_TESTING=OFF >/dev/null &&
        "$@" cmake --build --preset web-download >/dev/null)
}

downloads() {
    (cd "$1" && ls build-*/*.tar.gz build-*/*.deb build-*/*.zip build-*/*.html build-*/*.sha256)
}

# Every download the project offers, each with its SHA-256: one that no
# build above made would otherwise go uncompared without a word.
. "$source/packaging/downloads.sh"
each_offered() {
    local pattern
    for pattern in "${offered_downloads[@]}"; do
        (cd "$1" && compgen -G "$pattern" >/dev/null && compgen -G "$pattern.sha256" >/dev/null) || {
            echo "no $pattern, or no SHA-256 beside it, was made in $1" >&2
            return 1
        }
    done
}

first=$scratch/first
second=$scratch/the-second-clone
clean_copy "$source" "$first"
make_downloads "$first" 022 UTC
clean_copy "$source" "$second"
if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$second"
    make_downloads "$second" 077 Asia/Tokyo \
        setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$second"
else
    make_downloads "$second" 077 Asia/Tokyo
fi

if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    archive=$scratch/from-the-source-archive
    archive_copy "$source" "$archive"
    # shellcheck disable=SC2031
    (cd "$archive" && umask 022 && export TZ=UTC &&
        cmake --preset linux-package -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build --preset linux-package >/dev/null &&
        cpack --preset linux-package >/dev/null &&
        cmake --build --preset linux-package-deb >/dev/null)
    made=$(cd "$archive" && ls build-linux-package/*.tar.gz build-linux-package/*.deb)
    for name in $made; do
        if cmp -s "$first/$name" "$archive/$name"; then
            echo "same bytes from the source archive: $name"
        else
            echo "DIFFERENT from the source archive: $name" >&2
            exit 1
        fi
    done
fi

each_offered "$first"
if [ "$(downloads "$first")" != "$(downloads "$second")" ]; then
    echo "the two builds made different sets of downloads" >&2
    exit 1
fi
status=0
for name in $(downloads "$first"); do
    if cmp -s "$first/$name" "$second/$name"; then
        echo "same bytes: $name"
    else
        echo "DIFFERENT:  $name" >&2
        status=1
    fi
done
exit $status
