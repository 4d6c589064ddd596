#!/usr/bin/env bash
# Proves each .deb made for another architecture (the ARM ones) on Debian of
# its own architecture: for each such row of packaging/platforms.txt in turn,
# a minimal root of the row's Debian release and architecture made with
# mmdebstrap (its programs run through the row's qemu by the kernel's
# binfmt_misc), in which the .deb installs with apt-get, its romtweak
# converts a generated image exactly as the tested native program does, and
# apt-get remove takes every file of it away again.
#
# Needs root, mmdebstrap, Debian's qemu-user-static and binfmt-support, the
# program of this machine's row and each foreign row's .deb in its preset's
# folder (their workflows). Each root is cached as a tarball under /var/tmp
# for a day.
set -euo pipefail
source=$(cd "$(dirname "$0")/../../.." && pwd)
. "$source/tests/machines/debian_root.sh"
. "$source/packaging/platforms.sh"
if [ -e "$fresh_machine_marker" ]; then
    echo "ARM roots' check: inside a fresh machine, which makes no root of its own"
    exit 0
fi
native=$(this_machine)
reference=$source/build-$native/romtweak
if [ ! -x "$reference" ]; then
    echo "ARM roots' check: $reference is missing; run cmake --workflow --preset $native" >&2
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
mapfile -t proven < <(foreign_debs)
for preset in "${proven[@]}"; do
    emulator=${platform_emulator[$preset]}
    if [ ! -e "$binfmt/$emulator" ]; then
        if command -v update-binfmts >/dev/null && update-binfmts --display "$emulator" >/dev/null 2>&1; then
            update-binfmts --enable "$emulator"
        elif [ -s "/usr/lib/binfmt.d/$emulator.conf" ]; then
            grep -v '^#' "/usr/lib/binfmt.d/$emulator.conf" >"$binfmt/register"
        fi
    fi
    if ! grep -qx enabled "$binfmt/$emulator" 2>/dev/null ||
        ! grep -q '^flags: .*F' "$binfmt/$emulator"; then
        echo "ARM roots' check: no enabled binfmt_misc handler with the F flag for $emulator" \
            "(the row $preset of packaging/platforms.txt);" \
            "install qemu-user-static and binfmt-support" >&2
        exit 1
    fi
done

expected=$(mktemp -d)
trap 'close_root; rm -rf "$expected"' EXIT
head -c $((256 * 1024 + 4093)) /dev/urandom >"$expected/KANJI1.ROM"
(cd "$expected" && "$reference")

version=$(sh "$source/packaging/project_version.sh")
# Each row's .deb, in its preset's folder: each root tries the others' too.
deb_of() {
    echo "$source/build-$1/romtweak_${version}_${platform_deb[$1]}.deb"
}
for preset in "${proven[@]}"; do
    if [ ! -e "$(deb_of "$preset")" ]; then
        echo "ARM roots' check: no $(basename "$(deb_of "$preset")") in build-$preset;" \
            "run cmake --workflow --preset $preset" >&2
        exit 1
    fi
done
for preset in "${proven[@]}"; do
    architecture=${platform_deb[$preset]}
    release=${platform_root[$preset]}
    package=$(basename "$(deb_of "$preset")")
    echo "== ARM roots ($architecture): a root of $release"
    tarball=$(cached_root "$release" "$architecture")
    open_root "$tarball"
    in_root / "dpkg --print-architecture" | grep -qx "$architecture"
    # The kernel's word, as qemu gives it here; a 32-bit Raspberry Pi OS on a
    # 64-bit Pi says aarch64. The README picks a .deb by dpkg's word instead:
    # each other architecture's .deb must be refused here, by dpkg's reason.
    echo "== ARM roots ($architecture): uname -m says $(in_root / "uname -m") here"
    for other in "${proven[@]}"; do
        [ "$other" != "$preset" ] || continue
        other_package=$(basename "$(deb_of "$other")")
        cp "$(deb_of "$other")" "$root/root/"
        said=$(in_root /root "dpkg --install ./$other_package" 2>&1 || true)
        reason=$(grep "does not match system ($architecture)" <<<"$said" || true)
        if [ -z "$reason" ]; then
            echo "ARM roots' check ($architecture): dpkg did not refuse $other_package" \
                "for its architecture; it said: $said" >&2
            exit 1
        fi
        echo "== ARM roots ($architecture): $other_package refused, as dpkg says:$reason"
    done

    echo "== ARM roots ($architecture): apt-get install ./$package"
    cp "$(deb_of "$preset")" "$root/root/"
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
