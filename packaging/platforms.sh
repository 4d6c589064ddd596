# Sourced by the scripts that build, gather, check or install for each
# platform: packaging/platforms.txt read into one array of its presets, in
# the table's order, and one associative array a column, by preset.
# shellcheck shell=bash disable=SC2034 # read by the scripts that source this one
platforms=()
# The toolchain's column is CMake's alone (cmake/platform.cmake).
declare -A platform_system platform_architecture platform_emulator platform_deb platform_root \
    platform_packages platform_downloads
# Read in a function of its own, so that the columns' names stay local and
# take no variable of the script that sources this one.
read_platforms() {
    local preset system architecture toolchain emulator deb root packages downloads
    while read -r preset system architecture toolchain emulator deb root packages downloads; do
        case $preset in '' | '#'*) continue ;; esac
        if [ -z "$downloads" ]; then
            echo "packaging/platforms.txt: the row $preset lacks a column" >&2
            return 1
        fi
        platforms+=("$preset")
        platform_system[$preset]=$system
        platform_architecture[$preset]=$architecture
        platform_emulator[$preset]=$emulator
        platform_deb[$preset]=$deb
        platform_root[$preset]=$root
        platform_packages[$preset]=$packages
        platform_downloads[$preset]=$downloads
    done <"$(dirname "${BASH_SOURCE[0]}")/platforms.txt"
}
read_platforms || return 1
unset -f read_platforms

# platform_downloads_of PRESET VERSION: the names of the row's downloads,
# one a line.
platform_downloads_of() {
    local name
    for name in ${platform_downloads[$1]}; do
        echo "${name//VERSION/$2}"
    done
}

# offered_downloads VERSION: every row's downloads, as build-PRESET/NAME,
# one a line.
offered_downloads() {
    local preset name
    for preset in "${platforms[@]}"; do
        for name in $(platform_downloads_of "$preset" "$1"); do
            echo "build-$preset/$name"
        done
    done
}

# make_platform_downloads PRESET [COMMAND PREFIX...]: the row's downloads,
# built without its tests in the preset's own folder.
make_platform_downloads() {
    local preset=$1
    shift
    "$@" cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null &&
        "$@" cmake --build --preset "$preset-downloads" >/dev/null
}

# The rows whose .deb is for another architecture than this machine's:
# proven on a Debian root of their own architecture, under their emulator.
foreign_debs() {
    local preset
    for preset in "${platforms[@]}"; do
        if [ "${platform_deb[$preset]}" != - ] && [ "${platform_emulator[$preset]}" != - ]; then
            echo "$preset"
        fi
    done
}

# this_machine: the row whose program runs here as it is, the Linux one of
# this machine's architecture.
this_machine() {
    local preset
    for preset in "${platforms[@]}"; do
        if [ "${platform_system[$preset]}" = Linux ] && [ "${platform_emulator[$preset]}" = - ] &&
            [ "${platform_architecture[$preset]}" = "$(uname -m)" ]; then
            echo "$preset"
            return
        fi
    done
    for preset in "${platforms[@]}"; do
        if [ "${platform_system[$preset]}" = Linux ] && [ "${platform_architecture[$preset]}" = "$(uname -m)" ]; then
            echo "no row of packaging/platforms.txt runs here as it is: $preset, for Linux $(uname -m)," \
                "runs under ${platform_emulator[$preset]}, as on the x86_64 machines that CI and the" \
                "roots' checks run on; run them on one of those" >&2
            return 1
        fi
    done
    echo "no row of packaging/platforms.txt is for Linux $(uname -m), this machine" >&2
    return 1
}
