#!/usr/bin/env bash
# Usage: .ci/keep_evidence.sh FOLDER SINCE
# Copies into FOLDER what the builds here kept of their tests since the file
# SINCE was made, each under its build's name, for a person to read once the
# run and its machine are gone: CTest's logs and JUnit file
# (Testing/Temporary/), the browser suites' reports (reports/: each suite's
# TAP, and its failing cases a line each), and the screenshots
# (screenshots*/, with failures/ in them: each failing page case's tab as it
# stood at the failure, and the page's words). What an earlier run left there
# is not this run's, and stays behind.
set -euo pipefail
cd "$(dirname "$0")/.."
since=$2
[ -e "$since" ] || {
    echo "$since: no such file, to tell this run's files from older ones" >&2
    exit 1
}
mkdir -p "$1"
folder=$(cd "$1" && pwd)
for build in build*/; do
    build=${build%/}
    [ "$PWD/$build" != "$folder" ] || continue
    for kept in Testing/Temporary reports "$build"/screenshots*; do
        kept=${kept#"$build"/}
        if [ -d "$build/$kept" ]; then
            mkdir -p "$folder/$build"
            (cd "$build" && find "$kept" -type f -newer "$since" -exec cp --parents -p -t "$folder/$build/" {} +)
        fi
    done
done
