#!/usr/bin/env bash
# Usage: .ci/install_packages.sh [GROUP...]
# Installs, as root on Debian 12 or 13, the packages of each named group, or
# of every group when none is named: .ci/run and the release workflow take
# them all. The guides name the group that each task needs. Where every
# package named is installed already, it does nothing, and it waits for
# another install, its own or apt's, instead of failing.
#   tool       what building the tool needs
#   tests      the native suites (the default preset's workflow)
#   checks     the fast checks, the sanitizers and the fuzzer
#   web        building the page (the web preset without its tests)
#   web-tests  the page's suites in three browsers (the web preset with them)
#   platforms  every row of packaging/platforms.txt: its cross compiler,
#              emulator and libraries, its architecture added to dpkg
#   roots      the fresh Debian roots and the ARM roots
#   release    Debian's checker of the .debs, which a release runs, and
#              diffoscope, which says where two makes of a download differ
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
groups[release]="lintian diffoscope-minimal"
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

# A Node.js from elsewhere brings its own npm, which Debian's npm would fight.
if [[ " ${packages[*]} " == *" nodejs "* ]] && ! command -v npm >/dev/null; then
    packages+=(npm)
fi

# Whether every package named is installed, as dpkg knows it (a package
# that two groups name, once).
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | LC_ALL=C sort -u)
done_if_installed() {
    local states
    states=$(dpkg-query -W -f='${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
    if [ "$(grep -cx installed <<<"$states")" = "${#packages[@]}" ]; then
        echo "install_packages.sh: every package of ${groups_named[*]} is installed"
        exit 0
    fi
}
groups_named=("$@")
done_if_installed

# Another run installing at the same moment is waited for, not fought: one
# install at a time, and apt waits for dpkg's lock where another program
# holds it.
exec 9>/run/lock/romtweak-install_packages.lock
flock 9
done_if_installed
# A package of another architecture (wine32:i386, libc6:arm64) needs that
# architecture added to dpkg first.
for package in "${packages[@]}"; do
    case $package in
        *:*)
            if ! dpkg --print-foreign-architectures | grep -qx "${package#*:}"; then
                dpkg --add-architecture "${package#*:}"
            fi
            ;;
    esac
done
waiting=(-o DPkg::Lock::Timeout=900)
apt-get "${waiting[@]}" update
DEBIAN_FRONTEND=noninteractive apt-get "${waiting[@]}" install -y --no-install-recommends "${packages[@]}"
