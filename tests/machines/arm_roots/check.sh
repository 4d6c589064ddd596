#!/usr/bin/env bash
# Proves the ARM .debs on Debian of their own architectures: for arm64 and
# armhf in turn, a minimal Debian 12 root of that architecture made with
# mmdebstrap (its programs run through qemu by the kernel's binfmt_misc), in
# which the .deb installs with apt-get, its romtweak converts a generated
# image exactly as the tested native program does, and apt-get remove takes
# every file of it away again.
#
# Needs root, mmdebstrap, Debian's qemu-user-static and binfmt-support, the
# native downloads in build-linux-package/ and the ARM ones in
# build-linux-aarch64/ and build-linux-armhf/ (their workflows). Each root is
# cached as a tarball under /var/tmp for a day.
set -euo pipefail
source=$(cd "$(dirname "$0")/../../.." && pwd)
. "$source/tests/machines/debian_root.sh"
if [ -e "$fresh_machine_marker" ]; then
    echo "ARM roots' check: inside a fresh machine, which makes no root of its own"
    exit 0
fi
reference=$source/build-linux-package/romtweak
if [ ! -x "$reference" ]; then
    echo "ARM roots' check: $reference is missing; run cmake --workflow --preset linux-package" >&2
    exit 1
fi

# The kernel must hand each ARM program to qemu, by a handler registered with
# the F flag, so that qemu is found inside a root too. Registered at boot by
# binfmt-support (Debian 12) or systemd-binfmt (Debian 13); here, where the
# system may not have booted them, from their own descriptions.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
fi
for emulator in qemu-aarch64 qemu-arm; do
    if [ ! -e "$binfmt/$emulator" ]; then
        if command -v update-binfmts >/dev/null && update-binfmts --display "$emulator" >/dev/null 2>&1; then
            update-binfmts --enable "$emulator"
        elif [ -s "/usr/lib/binfmt.d/$emulator.conf" ]; then
            grep -v '^#' "/usr/lib/binfmt.d/$emulator.conf" >"$binfmt/register"
        fi
    fi
    if ! grep -qx enabled "$binfmt/$emulator" 2>/dev/null ||
        ! grep -q '^flags: .*F' "$binfmt/$emulator"; then
        echo "ARM roots' check: no enabled binfmt_misc handler with the F flag for $emulator;" \
            "install qemu-user-static and binfmt-support" >&2
        exit 1
    fi
done

expected=$(mktemp -d)
trap 'close_root; rm -rf "$expected"' EXIT
head -c $((256 * 1024 + 4093)) /dev/urandom >"$expected/KANJI1.ROM"
(cd "$expected" && "$reference")

for build in build-linux-aarch64 build-linux-armhf; do
    package=$(cd "$source/$build" && echo romtweak_*.deb)
    if [ ! -e "$source/$build/$package" ]; then
        echo "ARM roots' check: no .deb in $build; run its workflow" >&2
        exit 1
    fi
    architecture=$(dpkg-deb --field "$source/$build/$package" Architecture)
    echo "== ARM roots ($architecture): a Debian 12 root"
    tarball=$(cached_root bookworm "$architecture")
    open_root "$tarball"
    in_root / "dpkg --print-architecture" | grep -qx "$architecture"

    echo "== ARM roots ($architecture): apt-get install ./$package"
    cp "$source/$build/$package" "$root/root/"
    in_root /root "apt-get update -qq && apt-get install -y -qq ./$package"
    files=$(in_root / "dpkg-query --listfiles romtweak")

    mkdir "$root/root/roms"
    cp "$expected/KANJI1.ROM" "$root/root/roms/"
    in_root /root/roms romtweak
    if ! cmp "$root/root/roms/EXKANJI.ROM" "$expected/EXKANJI.ROM"; then
        echo "ARM roots' check ($architecture): the .deb's romtweak converted wrongly" >&2
        exit 1
    fi
    echo "== ARM roots ($architecture): its romtweak converts right"

    in_root /root "apt-get remove -y -qq romtweak"
    # Only folders that other packages share may stay.
    while read -r path; do
        if [ -e "$root$path" ] && { [ ! -d "$root$path" ] || [ "$path" = /usr/share/doc/romtweak ]; }; then
            echo "ARM roots' check ($architecture): apt-get remove left $path" >&2
            exit 1
        fi
    done <<<"$files"
    if installed_in_root romtweak; then
        echo "ARM roots' check ($architecture): romtweak is still installed" >&2
        exit 1
    fi
    echo "== ARM roots ($architecture): apt-get remove left nothing of it"
    close_root
done
