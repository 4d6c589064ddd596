#!/usr/bin/env bash
# Usage: .ci/install_packages.sh [GROUP...]
# Installs, as root on Debian 12 or 13, the packages of each named group, or
# of every group when none is named: .ci/run and the release workflow take
# them all. The guides name the group that each task needs.
#   tool       what building the tool needs
#   tests      the native suites (the default preset's workflow)
#   checks     the fast checks, the sanitizers and the fuzzer
#   web        building the page (the web preset without its tests)
#   web-tests  the page's suites in three browsers (the web preset with them)
#   platforms  every row of packaging/platforms.txt: its cross compiler,
#              emulator and libraries, its architecture added to dpkg
#   roots      the fresh Debian roots and the ARM roots
#   release    Debian's checker of the .debs, which a release runs
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A groups
groups[tool]="g++ cmake make"
groups[tests]="libgtest-dev python3 python3-fusepy fuse3 util-linux git ca-certificates
    man-db groff-base"
groups[checks]="clang libclang-rt-dev clang-format clang-tidy shellcheck python3-yaml nodejs"
groups[web]="clang lld wasi-libc libc++-dev-wasm32 libclang-rt-dev-wasm32 librsvg2-bin nodejs zip"
# The font each language's screenshots need, where its script has none in
# the others: Japanese, IPA Gothic.
groups[web-tests]="chromium firefox-esr webkit2gtk-driver xvfb xauth locales fontconfig
    fonts-ipafont-gothic fonts-dejavu-core fonts-liberation default-jre-headless cmark-gfm
    libarchive-zip-perl"
groups[roots]="mmdebstrap qemu-user-static binfmt-support arch-test"
groups[release]="lintian"
. packaging/platforms.sh
for preset in "${platforms[@]}"; do
    if [ "${platform_packages[$preset]}" != - ]; then
        groups[platforms]+=" ${platform_packages[$preset]//,/ }"
    fi
done
order=(tool tests checks web web-tests platforms roots release)

if [ $# = 0 ]; then
    set -- "${order[@]}"
fi
packages=()
for group in "$@"; do
    if [ -z "${groups[$group]+set}" ]; then
        echo "install_packages.sh: no group $group; the groups are ${order[*]}" >&2
        exit 2
    fi
    # shellcheck disable=SC2206 # a group is its packages, split at blanks
    packages+=(${groups[$group]})
done

# A package of another architecture (wine32:i386, libc6:arm64) needs that
# architecture added to dpkg first.
for package in "${packages[@]}"; do
    case $package in
        *:*) dpkg --add-architecture "${package#*:}" ;;
    esac
done
# A Node.js from elsewhere brings its own npm, which Debian's npm would fight.
if [[ " ${packages[*]} " == *" nodejs "* ]] && ! command -v npm >/dev/null; then
    packages+=(npm)
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"
