#!/usr/bin/env bash
# Makes every download twice, from two clones of one commit in two folders,
# one after the other, under a different umask and time zone and (run as
# root) as another user, and fails unless both give the same bytes, with the
# start of diffoscope's report of where they differ. Both
# take ROMTWEAK_SITE_URL and ROMTWEAK_HOMEPAGE from the environment, as a
# release does. Where the source is a git checkout, the x86-64 Linux
# downloads are made a third time, from the commit as git archive gives it
# (the code host's source archives, with no .git), and must be the same too.
set -euo pipefail
source=$(cd "$(dirname "$0")/../../.." && pwd)
scratch=$(mktemp -d -t romtweak-reproducible.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# Open to all, so that the user nobody can build in it.
chmod 755 "$scratch"
if [ "$(id -u)" = 0 ] && ! setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$scratch"; then
    echo "$scratch: the user nobody, who makes the second downloads, cannot enter it: name in TMPDIR" \
        "a folder that every user may enter" >&2
    exit 1
fi

. "$source/tests/downloads/clean_copy.sh"

. "$source/packaging/platforms.sh"
version=$(sh "$source/packaging/project_version.sh")

# make_downloads FOLDER UMASK TZ [COMMAND PREFIX...]: every platform's.
make_downloads() {
    local folder=$1 mask=$2 zone=$3
    shift 3
    # The zone is the build's own, its subshell's alone.
    # shellcheck disable=SC2030
    (cd "$folder" && umask "$mask" && export TZ="$zone" &&
        for preset in "${platforms[@]}"; do
            make_platform_downloads "$preset" "$@" || return 1
        done)
}

# Every download the table offers, each with its SHA-256, one a line: one
# that no build above made would otherwise go uncompared without a word.
downloads() {
    local made
    for made in $(offered_downloads "$version"); do
        if [ ! -f "$1/$made" ] || [ ! -f "$1/$made.sha256" ]; then
            echo "packaging/platforms.txt offers $made, but it was not made in $1 with its SHA-256" >&2
            return 1
        fi
        echo "$made" "$made.sha256"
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

# where_they_differ FILE FILE: the start of diffoscope's report of the two,
# which names the member and the bytes where they part.
where_they_differ() {
    diffoscope --text - "$1" "$2" 2>&1 | head -n 40 >&2 || true
}

if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    archive=$scratch/from-the-source-archive
    archive_copy "$source" "$archive"
    native=$(this_machine)
    # shellcheck disable=SC2031
    (cd "$archive" && umask 022 && export TZ=UTC && make_platform_downloads "$native")
    made=$(platform_downloads_of "$native" "$version" | sed "s|^|build-$native/|")
    for name in $made; do
        if cmp -s "$first/$name" "$archive/$name"; then
            echo "same bytes from the source archive: $name"
        else
            echo "DIFFERENT from the source archive: $name" >&2
            where_they_differ "$first/$name" "$archive/$name"
            exit 1
        fi
    done
fi

first_downloads=$(downloads "$first")
downloads "$second" >/dev/null
status=0
for name in $first_downloads; do
    if cmp -s "$first/$name" "$second/$name"; then
        echo "same bytes: $name"
    else
        echo "DIFFERENT:  $name" >&2
        where_they_differ "$first/$name" "$second/$name"
        status=1
    fi
done
exit $status
