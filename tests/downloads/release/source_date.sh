#!/usr/bin/env bash
# Usage: source_date.sh
# The date and commit that packaging/source_date.sh gives each form of a
# source, in a repository of its own made here with a known commit time:
# a clone, the source as git archive gives it (the code host's source
# archives), that archive unpacked inside another work tree, a plain copy,
# and any of them under SOURCE_DATE_EPOCH.
set -euo pipefail
source=$(cd "$(dirname "$0")/../../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
export GIT_AUTHOR_NAME=romtweak GIT_AUTHOR_EMAIL=romtweak@example.invalid
export GIT_COMMITTER_NAME=romtweak GIT_COMMITTER_EMAIL=romtweak@example.invalid
export GIT_AUTHOR_DATE=@1750000000 GIT_COMMITTER_DATE=@1750000000
unset SOURCE_DATE_EPOCH

# The stamp as a checkout holds it, not yet filled in: this source may itself
# be an archive, whose stamp names its own commit.
# shellcheck disable=SC2016 # git's placeholder, which no shell expands
unfilled_stamp='$Format:%ct %H$'
repository=$scratch/repository
mkdir -p "$repository/packaging"
cp "$source/.gitattributes" "$repository/"
cp "$source/packaging/source_date.sh" "$repository/packaging/"
echo "$unfilled_stamp" >"$repository/packaging/archive_commit"
git -C "$repository" init --quiet
git -C "$repository" add .
git -C "$repository" commit --quiet -m "a commit of known time"
commit=$(git -C "$repository" rev-parse HEAD)

mkdir "$scratch/archive"
git -C "$repository" archive HEAD | tar -C "$scratch/archive" -xf -
# An archive unpacked in a folder that some other repository tracks.
mkdir -p "$scratch/other-work-tree/romtweak"
git -C "$scratch/other-work-tree" init --quiet
GIT_COMMITTER_DATE=@1700000000 git -C "$scratch/other-work-tree" commit --quiet --allow-empty \
    -m "another commit"
git -C "$repository" archive HEAD | tar -C "$scratch/other-work-tree/romtweak" -xf -
mkdir -p "$scratch/plain-copy/packaging"
cp "$source/packaging/source_date.sh" "$scratch/plain-copy/packaging/"
echo "$unfilled_stamp" >"$scratch/plain-copy/packaging/archive_commit"

# gives NAME FOLDER EXPECTED_DATE EXPECTED_COMMIT [VARIABLE=VALUE...]: what
# FOLDER's script prints; "refused" for a script that must fail, silent.
gives() {
    local name=$1 folder=$2 date=$3 expected_commit=$4 got_date got_commit status=0
    shift 4
    got_date=$(env "$@" sh "$folder/packaging/source_date.sh" 2>/dev/null) || status=$?
    got_commit=$(env "$@" sh "$folder/packaging/source_date.sh" commit 2>/dev/null) || true
    if [ "$date" = refused ]; then
        if [ "$status" = 0 ] || [ -n "$got_date" ]; then
            echo "FAIL: $name: gave '$got_date' (status $status), where no date is known" >&2
            failures=$((failures + 1))
            return
        fi
    elif [ "$got_date $got_commit" != "$date $expected_commit" ]; then
        echo "FAIL: $name: gave '$got_date $got_commit', not '$date $expected_commit'" >&2
        failures=$((failures + 1))
        return
    fi
    echo "ok: $name"
}

gives "a clone" "$repository" 1750000000 "$commit"
gives "git archive's source" "$scratch/archive" 1750000000 "$commit"
gives "git archive's source inside another work tree" "$scratch/other-work-tree/romtweak" \
    1750000000 "$commit"
gives "a plain copy" "$scratch/plain-copy" refused ""
gives "a clone, with SOURCE_DATE_EPOCH" "$repository" 1760000000 "$commit" \
    SOURCE_DATE_EPOCH=1760000000
gives "a plain copy, with SOURCE_DATE_EPOCH" "$scratch/plain-copy" 1760000000 "" \
    SOURCE_DATE_EPOCH=1760000000
exit $((failures > 0))
