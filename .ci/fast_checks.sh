#!/usr/bin/env bash
# Usage: .ci/fast_checks.sh
# The checks that take minutes, which .ci/run makes before any suite, so that
# a slip fails at once, naming its file: the format of every C++ source,
# clang-tidy over every source of each compile database (a new file is
# checked without being listed), every shell script under shellcheck, the
# code host's workflows and their scripts under their validators, and every preset that compiles built, each failing
# on a warning (the presets' CMAKE_COMPILE_WARNING_AS_ERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
# Every build on every core that the run may use: a Makefile builds on one
# unless told.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

echo "== format"
mapfile -t formatted < <(find src tests web -name node_modules -prune -o \
    \( -name '*.cpp' -o -name '*.hpp' \) -print | LC_ALL=C sort)
clang-format --dry-run -Werror "${formatted[@]}"
echo "clang-format: ${#formatted[@]} files as .clang-format has them"

# The project's own sources that a build's compile database compiles, each
# once: not the GoogleTest that a cross build compiles from Debian's sources.
compiled_sources() {
    /usr/bin/python3 - "$source" "$1/compile_commands.json" <<'EOF'
import json, os, sys
source, database = sys.argv[1], sys.argv[2]
for path in sorted({os.path.realpath(os.path.join(entry["directory"], entry["file"]))
                    for entry in json.load(open(database))}):
    relative = os.path.relpath(path, source)
    if not relative.startswith("..") and not relative.startswith("build"):
        print(relative)
EOF
}

# tidy BUILD [CLANG-TIDY ARGUMENTS]: every source of BUILD's database, on
# every core, each file's findings failing it.
tidied=()
tidy() {
    local build=$1 sources
    shift
    mapfile -t sources < <(compiled_sources "$build")
    tidied+=("${sources[@]}")
    if [ ${#sources[@]} = 0 ]; then
        echo "clang-tidy: $build/compile_commands.json lists no source of the project" >&2
        return 1
    fi
    printf '%s\n' "${sources[@]}" |
        xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p "$build" "$@"
    echo "clang-tidy: no findings in $build's ${#sources[@]} sources: ${sources[*]}"
}

echo "== static checks"
for preset in default fuzz web windows; do
    cmake --preset "$preset" >/dev/null
done
tidy build
tidy build-fuzz
# The page's entry points and the rule, as compiled for WebAssembly.
tidy build-web
# The Windows files, with the cross compiler's own headers.
mingw_headers=()
while read -r dir; do
    mingw_headers+=("--extra-arg=-isystem$dir")
done < <(i686-w64-mingw32-g++-posix -xc++ -E -v - </dev/null 2>&1 |
    sed -n '/#include <...>/,/End of/{/^ /p}')
tidy build-windows --extra-arg=--target=i686-w64-mingw32 "${mingw_headers[@]}"
# A source that no build compiles is never checked: it fails here instead.
unchecked=$(comm -23 <(printf '%s\n' "${formatted[@]}" | grep '\.cpp$') \
    <(printf '%s\n' "${tidied[@]}" | LC_ALL=C sort -u))
if [ -n "$unchecked" ]; then
    echo "clang-tidy: no build compiles ${unchecked//$'\n'/, }, so nothing checks it" >&2
    exit 1
fi

echo "== every shell script under shellcheck"
mapfile -t scripts < <({ echo .ci/run; find . -name node_modules -prune -o -path './build*' -prune -o \
    -name '*.sh' -print; } | LC_ALL=C sort)
shellcheck -x --source-path=. "${scripts[@]}"
echo "shellcheck: no findings in ${#scripts[@]} scripts"

echo "== the workflows and their scripts under the validators"
bash tests/workflow_checks/fetch.sh
bash tests/workflow_checks/check.sh

echo "== every preset that compiles, built, a warning failing it"
# Each configure preset of CMakePresets.json, with its build preset of the
# same name; all but release, a user's build, fail on a warning.
mapfile -t presets < <(cmake --list-presets=configure | sed -n 's/^  "\([^"]*\)".*/\1/p')
if [ ${#presets[@]} = 0 ]; then
    echo "fast checks: cmake --list-presets=configure named no preset" >&2
    exit 1
fi
for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done
echo "built: ${presets[*]}"
