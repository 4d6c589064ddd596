# shellcheck shell=bash
# Sourced by the checks that bootstrap a minimal Debian root and work in it:
# the fresh-machine check and the ARM roots' check. Needs root and mmdebstrap.

# Present inside a fresh-machine root, which makes no root of its own.
# shellcheck disable=SC2034 # read by the scripts that source this one
fresh_machine_marker=/etc/romtweak-fresh-machine

# release_sources RELEASE prints one "deb URI SUITE main" line for each Debian
# archive this machine's apt takes its packages from (its mirror, its security
# mirror), with the suites named for RELEASE rather than for the release this
# machine runs. Nothing when this machine names no Debian suite: mmdebstrap
# then takes its own default mirror.
release_sources() {
    local release=$1 host_release
    host_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$host_release" ] || return 0
    # apt's own reading of its sources, in either of their formats.
    # shellcheck disable=SC2016 # apt's fields, not the shell's
    apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE)' |
        awk -v host="$host_release" -v release="$release" '
            $1 == "deb" && index($3, host) == 1 {
                rest = substr($3, length(host) + 1)
                if (rest == "" || rest == "-updates" || rest == "-security")
                    print "deb " $2 " " release rest " main"
            }' | sort -u
}

# cached_root RELEASE ARCHITECTURE prints the path of a tarball of a minimal
# Debian root (mmdebstrap's apt variant) of that release and architecture,
# bootstrapped from that release's own archive when none younger than a day
# lies in /var/tmp. A foreign architecture's programs run through qemu, by the
# kernel's binfmt_misc. Runs side by side bootstrap a root once: the others
# wait for it, and then take its tarball.
cached_root() {
    local release=$1 architecture=$2 cache
    cache=/var/tmp/romtweak-$release-$architecture-apt.tar
    (
        flock 8 || exit
        if [ -z "$(find "$cache" -mmin -1440 2>/dev/null)" ]; then
            bootstrap_root "$release" "$architecture" "$cache" || exit
        fi
    ) 8>"$cache.lock" || return
    echo "$cache"
}

# bootstrap_root RELEASE ARCHITECTURE TARBALL makes the tarball under a name
# of its own and moves it into place once tar reads it whole: a run that
# reads TARBALL meanwhile keeps the one it opened.
bootstrap_root() {
    local release=$1 architecture=$2 cache=$3 sources new
    mapfile -t sources < <(release_sources "$release") || return
    new=$(mktemp "$cache.XXXXXX") || return
    # Each step checked: set -e does not hold in a command substitution.
    if mmdebstrap --quiet --variant=apt --arch="$architecture" --format=tar "$release" \
        "$new" "${sources[@]}" >&2 && tar -tf "$new" >/dev/null && mv "$new" "$cache"; then
        return 0
    fi
    echo "$cache: the root of $release for $architecture could not be bootstrapped whole" >&2
    rm -f "$new"
    return 1
}

# open_root TARBALL unpacks a root into a new folder under /var/tmp, named by
# $root, with the machine's /proc, /dev and /sys and its name servers.
# close_root undoes its mounts and removes it: the caller's exit trap must
# call it.
root=
root_mounts=()
open_root() {
    root=$(mktemp -d /var/tmp/romtweak-root.XXXXXX)
    tar -C "$root" -xf "$1"
    local fs
    for fs in proc dev dev/pts sys; do
        mount --bind "/$fs" "$root/$fs"
        root_mounts+=("$root/$fs")
    done
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}

close_root() {
    [ -n "$root" ] || return 0
    # Whatever the root still runs would keep its mounts busy.
    local process i
    for process in /proc/[0-9]*; do
        if [ "$(readlink "$process/root" 2>/dev/null)" = "$root" ]; then
            kill -9 "${process#/proc/}" 2>/dev/null || true
        fi
    done
    for ((i = ${#root_mounts[@]} - 1; i >= 0; i--)); do
        umount "${root_mounts[i]}" || umount -l "${root_mounts[i]}" || true
    done
    root_mounts=()
    # Never delete through a mount that is still there: it is the host's /dev.
    if findmnt --list --noheadings --output TARGET | grep -q "^$root/"; then
        echo "$root still has mounts; left in place" >&2
    else
        rm -rf --one-file-system "$root"
    fi
    root=
}

# in_root FOLDER COMMAND: as a login shell of the root's machine would run
# it, with a plain environment and the VARIABLE=VALUE words of root_environment.
root_environment=()
in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${root_environment[@]}" \
        /bin/bash -c "cd $1 && $2" </dev/null
}

# installed_in_root PACKAGE: whether dpkg in the root holds PACKAGE installed.
installed_in_root() {
    in_root / "dpkg-query --show --showformat='\${Status}' $1 2>/dev/null" |
        grep -qx 'install ok installed'
}
