#!/bin/sh
# start: a persistent wineserver and a booted prefix, so that each run of a
# Windows program costs a fraction of a second. The prefix's background
# services inherit the streams of whoever boots it and would keep a captured
# test from ever ending, so every stream goes elsewhere.
# stop: ends the wineserver and with it the prefix's services.
set -eu
case "${1:-}" in
start)
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: wine_prefix.sh start|stop" >&2
    exit 2
    ;;
esac
