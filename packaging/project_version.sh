#!/bin/sh
# Prints the project's version, as project(romtweak VERSION ...) in
# CMakeLists.txt gives it.
set -eu
cmake_lists=$(dirname "$0")/../CMakeLists.txt
version=$(sed -n 's/^project(romtweak VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$cmake_lists")
if [ -z "$version" ]; then
    echo "$cmake_lists: no project(romtweak VERSION ...) line" >&2
    exit 1
fi
echo "$version"
