# Sourced by the scripts that gather or compare the downloads: every download
# the project offers, as a pattern under the source folder, in the preset
# folder that makes it. Beside each lies its SHA-256, as NAME.sha256.
# shellcheck shell=bash disable=SC2034
offered_downloads=(
    build-windows/romtweak-*-win32.zip
    build-linux-package/romtweak-*-linux-x86_64.tar.gz build-linux-package/romtweak_*_amd64.deb
    build-linux-aarch64/romtweak-*-linux-aarch64.tar.gz build-linux-aarch64/romtweak_*_arm64.deb
    build-linux-armhf/romtweak-*-linux-armhf.tar.gz build-linux-armhf/romtweak_*_armhf.deb
    build-web/romtweak-*[0-9].html build-web/romtweak-*-site.zip
)
