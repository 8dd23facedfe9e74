# Sourced by the scripts that build Debian source packages for Windows (qt-mingw.sh,
# vector-mingw.sh): the packages they need, and the source entry `apt-get source` needs.
#
#   apt_install PACKAGE...   install them quietly (the log is shown when it fails)
#   ensure_deb_src NAME   add a source entry that mirrors the machine's Debian entries
#                         (same URIs, suites and components, type deb-src) when apt has
#                         no source entry at all; NAME starts its messages. Fails with a
#                         message when there is no Debian entry to mirror.

apt_install() {
    export DEBIAN_FRONTEND=noninteractive
    local apt_log
    apt_log="$(mktemp)"
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@"; } \
        >"$apt_log" 2>&1 || { cat "$apt_log" >&2; rm -f "$apt_log"; return 1; }
    rm -f "$apt_log"
}

has_deb_src() {
    grep -qsE '^[[:space:]]*deb-src[[:space:]]|^[[:space:]]*Types:.*deb-src' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}

ensure_deb_src() {
    local who="$1" added f
    has_deb_src && return 0
    added=/etc/apt/sources.list.d/sylvora-deb-src.sources
    : >"$added.new"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822 stanzas of Debian's archive, with their type turned into deb-src.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ {
                 gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
            "$f" >>"$added.new"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^[[:space:]]*deb\([[:space:]].*debian.*\)$/Types: deb-src\n#one-line\1/p' "$f" |
            awk '/^#one-line/ {
                     line = substr($0, 10); opts = "";
                     if (match(line, /\[[^]]*\]/)) { opts = substr(line, RSTART + 1, RLENGTH - 2);
                         line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH) }
                     n = split(line, w, /[[:space:]]+/); i = 1; while (w[i] == "") i++;
                     printf "URIs: %s\nSuites: %s\nComponents:", w[i], w[i + 1];
                     for (j = i + 2; j <= n; j++) if (w[j] != "") printf " %s", w[j];
                     printf "\n";
                     if (opts ~ /signed-by=/) { sub(/.*signed-by=/, "", opts); sub(/[[:space:]].*/, "", opts);
                         printf "Signed-By: %s\n", opts }
                     printf "\n"; next }
                 { print }' >>"$added.new"
    done
    if [ ! -s "$added.new" ]; then
        rm -f "$added.new"
        echo "$who: apt has no Debian entry to mirror as a source entry" >&2
        return 1
    fi
    mv "$added.new" "$added"
    echo "$who: added the source entry $added" >&2
}
