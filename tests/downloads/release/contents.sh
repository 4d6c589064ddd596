#!/usr/bin/env bash
# Usage: contents.sh FILES
# Checks each download in FILES (a release's files/ folder, as
# packaging/release.sh makes it) against the list of what it must hold, no
# more and no less: the papers beside each program, and none in the .deb,
# which Debian documents its own way, nor in the site's zip but its notices.
# The page is a file alone, with nothing in it to list.
set -euo pipefail
files=$1
version=$(sh "$(dirname "$0")/../../../packaging/project_version.sh")
papers="LICENSE README.ja.md README.md THIRD-PARTY-NOTICES.md"
deb_doc=./usr/share/doc/romtweak
deb="./usr/bin/romtweak $deb_doc/changelog.gz $deb_doc/copyright ./usr/share/man/man1/romtweak.1.gz"
site="apple-touch-icon.png icon-192.png icon-512.png index.html manifest.webmanifest service-worker.js"

# One download a line: its name, then every file it must hold. Each row of
# packaging/platforms.txt offers its downloads; what each holds follows from
# its kind.
# shellcheck source=packaging/platforms.sh
. "$(dirname "$0")/../../../packaging/platforms.sh"
expected_contents=()
for made in $(offered_downloads "$version"); do
    name=${made##*/}
    case $name in
        *-site.zip) expected_contents+=("$name THIRD-PARTY-NOTICES.md $site") ;;
        *.zip) expected_contents+=("$name $papers romtweak.exe") ;;
        *.tar.gz) expected_contents+=("$name $papers romtweak romtweak.1") ;;
        *.deb) expected_contents+=("$name $deb") ;;
        *.html) ;;
        *)
            echo "FAIL: $name, which packaging/platforms.txt offers, is of no kind this check knows" >&2
            exit 1
            ;;
    esac
done

# The files a download holds, one a line, under its top folder if it has
# one, folders left out.
held() {
    case $1 in
        *.zip) /usr/bin/python3 -c 'import sys, zipfile
print("\n".join(name for name in zipfile.ZipFile(sys.argv[1]).namelist() if not name.endswith("/")))' "$1" ;;
        *.tar.gz) tar -tzf "$1" | grep -v '/$' ;;
        *.deb) dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' ;;
    esac | sed "s|^$(basename "$1" | sed 's/\.\(zip\|tar\.gz\)$//')/||" | LC_ALL=C sort
}

failures=0
for contents in "${expected_contents[@]}"; do
    read -r -a words <<<"$contents"
    name=${words[0]}
    expected=$(printf '%s\n' "${words[@]:1}" | LC_ALL=C sort)
    if [ "$(held "$files/$name")" = "$expected" ]; then
        echo "ok: $name holds $(printf '%s\n' "$expected" | wc -l) files, as it must"
    else
        echo "FAIL: $name does not hold what it must:" >&2
        diff <(printf '%s\n' "$expected") <(held "$files/$name") >&2 || true
        failures=$((failures + 1))
    fi
done
[ "$failures" = 0 ]
