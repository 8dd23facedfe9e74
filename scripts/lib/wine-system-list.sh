# Sourced by scripts/windows-installer-test.sh: what a wine prefix holds, listed, so that
# an install and its uninstall can be compared with the system before them. Needs
# WINEPREFIX, $drive_c (its drive C:) and $work (a folder for the lists).
#
#   system_list NAME            every path of drive C: ($work/NAME.files) and every entry
#                               of the registry, empty keys too ($work/NAME.registry)
#   system_added A B KIND       the lines of list B that list A lacks (KIND: files, registry)
#   system_check_removed BEFORE INSTALLED IN_USE AFTER
#                               AFTER must hold exactly what BEFORE held, and what was
#                               made while the program was installed (what IN_USE holds
#                               and INSTALLED does not: the user's files); prints what is
#                               left over or missing and fails if anything is

# Left out of the lists: the temporary files folders (the uninstaller runs from a copy of
# itself there, which Windows deletes at its next start, leaving the empty folder), and
# the keys of wine's device enumeration, which wine writes anew at each start.
system_list_skip_paths=(./windows/temp './users/*/Temp' './users/*/AppData/Local/Temp')
system_list_skip_keys='^\[HKEY_LOCAL_MACHINE\\(System\\CurrentControlSet\\(Control\\Class|Enum)|Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards)(\\|\])'

system_list() {
    local name="$1" skip=() path
    for path in "${system_list_skip_paths[@]}"; do
        skip+=(-path "$path" -o)
    done
    wineserver -w
    (cd "$drive_c" && find . \( "${skip[@]}" -false \) -prune -o -print) | LC_ALL=C sort >"$work/$name.files"
    # regedit writes UTF-16 with CR LF, a long value over several lines ending in "\";
    # here each value becomes one line that starts with its key.
    wine regedit /E "$(winepath -w "$work/$name.reg" | tr -d '\r')" >/dev/null 2>&1
    wineserver -w
    iconv -f UTF-16 -t UTF-8 "$work/$name.reg" | tr -d '\r' |
        awk '{ part = $0; if (joined != "") sub(/^ +/, "", part) }
             part ~ /\\$/ { joined = joined substr(part, 1, length(part) - 1); next }
             { line = joined part; joined = "" }
             line ~ /^\[/ { key = line; print key; next }
             line != "" && line !~ /^Windows Registry Editor/ { print key " " line }' |
        { grep -Ev "$system_list_skip_keys" || true; } | LC_ALL=C sort >"$work/$name.registry"
    rm -f "$work/$name.reg"
}

system_added() {
    LC_ALL=C comm -13 "$work/$1.$3" "$work/$2.$3"
}

system_check_removed() {
    local before="$1" installed="$2" in_use="$3" after="$4" kind clean=0
    for kind in files registry; do
        system_added "$installed" "$in_use" "$kind" | LC_ALL=C sort -u - "$work/$before.$kind" \
            >"$work/expected.$kind"
        if ! LC_ALL=C diff "$work/expected.$kind" "$work/$after.$kind" >"$work/left.$kind"; then
            echo "after the uninstall (> left over, < missing), $kind:"
            grep '^[<>]' "$work/left.$kind" | sed 's/^/  /'
            clean=1
        fi
    done
    return $clean
}
