#!/usr/bin/env bash
# Usage: .ci/keep_evidence.sh FOLDER
# Copies into FOLDER what the builds here keep of their tests, each under its
# build's name, for a person to read once the run and its machine are gone:
# CTest's logs (Testing/Temporary/), the browser suites' reports (reports/:
# each suite's TAP, and its failing cases a line each), and the screenshots
# (screenshots*/, with failures/ in them: each failing page case's tab as it
# stood at the failure, and the page's words).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p "$1"
folder=$(cd "$1" && pwd)
for build in build*/; do
    build=${build%/}
    [ "$PWD/$build" != "$folder" ] || continue
    for kept in Testing/Temporary reports "$build"/screenshots*; do
        kept=${kept#"$build"/}
        if [ -d "$build/$kept" ]; then
            mkdir -p "$folder/$build/$kept"
            cp -R "$build/$kept/." "$folder/$build/$kept/"
        fi
    done
done
