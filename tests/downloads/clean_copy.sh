# shellcheck shell=bash
# Sourced by the checks that build the project somewhere else.
# clean_copy SOURCE FOLDER: a clone of SOURCE's commit into FOLDER, or, for a
# source without git, its files as they are, less any build.
clean_copy() {
    if git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git clone --quiet --no-local "$1" "$2"
    else
        mkdir -p "$2"
        tar -C "$1" --exclude='./build*' -cf - . | tar -C "$2" -xf -
    fi
}

# archive_copy SOURCE FOLDER: SOURCE's commit into FOLDER as the code host's
# source archives give it, by git archive: no .git, and the commit's time and
# name in packaging/archive_commit. Fails for a source without git.
archive_copy() {
    mkdir -p "$2" && git -C "$1" archive HEAD | tar -C "$2" -xf -
}
