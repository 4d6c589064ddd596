#!/bin/sh
# Usage: source_date.sh [commit]
# Prints the date that every download of this source is stamped with, in
# seconds since 1970: SOURCE_DATE_EPOCH where it is set, else the time of the
# source's git commit, else the time that git archive wrote into
# packaging/archive_commit (as in the code host's source archives). With
# "commit", prints that commit's name instead, from git or the archive.
# Fails, printing nothing, for a source that has neither: a plain copy.
set -eu
source=$(cd "$(dirname "$0")/.." && pwd -P)
what=${1:-date}
if [ "$what" = date ] && [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
    exit 0
fi
# Only a repository of this source's own: an archive unpacked inside some
# other work tree is no commit of that tree.
if [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ]; then
    case $what in
    date) git -C "$source" log -1 --format=%ct ;;
    commit) git -C "$source" rev-parse HEAD ;;
    esac
    exit 0
fi
# Filled in by git archive (export-subst in .gitattributes): "TIME COMMIT".
read -r time commit <"$source/packaging/archive_commit"
case $time in
'' | *[!0-9]*) exit 1 ;;
esac
case $what in
date) echo "$time" ;;
commit) echo "$commit" ;;
esac
