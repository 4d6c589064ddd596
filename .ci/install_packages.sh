#!/usr/bin/env bash
# Installs, as root on Debian 12 or 13, every package that building, testing
# and releasing every download needs: .ci/run and the release workflow call it.
set -euo pipefail

# Wine needs i386; the ARM .debs' Depends come from the ARM C libraries.
dpkg --add-architecture i386
dpkg --add-architecture arm64
dpkg --add-architecture armhf
apt-get update
# The font each language's screenshots need, where its script has none in
# the others: Japanese, IPA Gothic.
language_fonts=(fonts-ipafont-gothic)
# A Node.js from elsewhere brings its own npm, which Debian's npm would fight.
node_packages=(nodejs)
if ! command -v npm >/dev/null; then
    node_packages+=(npm)
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    g++ make cmake libgtest-dev python3 util-linux git ca-certificates \
    python3-fusepy fuse3 dpkg-dev lintian man-db groff-base zip file \
    g++-mingw-w64-i686 wine wine32:i386 \
    g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user libc6:arm64 libc6:armhf \
    qemu-user-static binfmt-support arch-test \
    clang libclang-rt-dev clang-format clang-tidy mmdebstrap \
    lld wasi-libc libc++-dev-wasm32 libclang-rt-dev-wasm32 \
    chromium firefox-esr webkit2gtk-driver xvfb xauth locales fontconfig "${language_fonts[@]}" \
    libarchive-zip-perl librsvg2-bin default-jre-headless \
    shellcheck python3-yaml \
    xdotool imagemagick python3-pefile cmark-gfm fonts-dejavu-core fonts-liberation \
    "${node_packages[@]}"
