# Sourced by scripts that fetch Debian packages themselves (debootstrap): the Debian
# archive this machine's apt uses, so that no script names a mirror and each works
# wherever apt does.
#
#   apt_debian_uri [APT_DIR]   print the URI of the first Debian archive entry of type
#                              "deb" (a release suite, not -security, -updates or
#                              -backports) in APT_DIR (default /etc/apt): sources.list,
#                              then sources.list.d/*.list and *.sources in name order, as
#                              apt reads them, one-line and deb822 form alike. Fails with
#                              a message when there is none.

apt_debian_uri() {
    local dir="${1:-/etc/apt}" file
    local files=()
    [ -f "$dir/sources.list" ] && files+=("$dir/sources.list")
    for file in "$dir"/sources.list.d/*; do
        case "$file" in
        *.list | *.sources) [ -f "$file" ] && files+=("$file") ;;
        esac
    done
    [ ${#files[@]} -gt 0 ] && awk '
        function release(suite) { return suite !~ /-(security|updates|backports|proposed-updates)$/ && suite !~ /\/updates$/ }
        function found(uri) { sub(/\/+$/, "", uri); print uri; done = 1; exit }
        # The last stanza of the file before (deb822 files need not end in a blank line).
        FNR == 1 { stanza() }
        # deb822: stanzas separated by blank lines.
        FILENAME ~ /\.sources$/ {
            if ($0 ~ /^[ \t]*$/) { stanza(); next }
            if ($0 ~ /^#/) next
            key = tolower($1)
            value = $0; sub(/^[^:]*:[ \t]*/, "", value)
            if (key == "types:") types = value
            else if (key == "uris:") uris = value
            else if (key == "suites:") suites = value
            else if (key == "enabled:") enabled = (tolower(value) != "no")
            next
        }
        # One-line form: deb [options] URI SUITE COMPONENTS...
        $1 == "deb" {
            i = 2
            if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
            if (i + 1 <= NF && release($(i + 1))) found($i)
        }
        function stanza(   n, t, u, s, a, b, c) {
            if (enabled && types != "" && uris != "") {
                n = split(types, t, /[ \t]+/)
                for (a = 1; a <= n; a++) if (t[a] == "deb") {
                    split(uris, u, /[ \t]+/)
                    c = split(suites, s, /[ \t]+/)
                    for (b = 1; b <= c; b++) if (release(s[b])) found(u[1])
                }
            }
            types = uris = suites = ""; enabled = 1
        }
        BEGIN { enabled = 1 }
        END { if (!done) stanza(); if (!done) exit 1 }
    ' "${files[@]}" && return 0
    echo "no Debian archive of type deb in the apt sources of $dir" >&2
    return 1
}
