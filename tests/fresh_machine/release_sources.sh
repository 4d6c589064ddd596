# Sourced by the checks that bootstrap a Debian root of a given release.
#
# release_sources RELEASE prints one "deb URI SUITE main" line for each Debian
# archive this machine's apt takes its packages from (its mirror, its security
# mirror), with the suites named for RELEASE rather than for the release this
# machine runs. Nothing when this machine names no Debian suite: mmdebstrap
# then takes its own default mirror.
release_sources() {
    local release=$1 host_release
    host_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$host_release" ] || return 0
    {
        for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            if [ -s "$list" ]; then
                sed -n 's/^deb\([ \t]\+\[[^]]*\]\)\?[ \t]\+\([^ \t]\+\)[ \t]\+\([^ \t]\+\).*/\2 \3/p' "$list"
            fi
        done
        for file in /etc/apt/sources.list.d/*.sources; do
            if [ -s "$file" ]; then
                # One "URI SUITE" line for each pair of an enabled deb822 stanza.
                awk '
                    function stanza_end(    u, s, i, j) {
                        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
                            split(uris, u, " "); split(suites, s, " ")
                            for (i in u) for (j in s) print u[i], s[j]
                        }
                        types = uris = suites = enabled = ""
                    }
                    /^[ \t]*$/ { stanza_end(); next }
                    { value = $0; sub(/^[^:]*:[ \t]*/, "", value) }
                    /^Types:/ { types = value }
                    /^URIs:/ { uris = value }
                    /^Suites:/ { suites = value }
                    /^Enabled:/ { enabled = value }
                    END { stanza_end() }
                ' "$file"
            fi
        done
    } | awk -v host="$host_release" -v release="$release" '
        index($2, host) == 1 {
            rest = substr($2, length(host) + 1)
            if (rest == "" || rest == "-updates" || rest == "-security")
                print "deb " $1 " " release rest " main"
        }' | sort -u
}
