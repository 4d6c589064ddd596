#!/usr/bin/env bash
# Usage: fetch.sh
# Fetches the validators that check.sh runs, as package-lock.json pins them,
# whenever the lock is newer than what was fetched.
set -euo pipefail
cd "$(dirname "$0")"
if ! [ node_modules/.package-lock.json -nt package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
    touch node_modules/.package-lock.json
fi
