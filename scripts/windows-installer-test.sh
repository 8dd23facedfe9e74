#!/usr/bin/env bash
# The Windows installer, end to end under wine: packs build-windows/ with CPack's NSIS
# generator, installs the package silently, checks what it installed, copies the
# installed sample textures to a folder whose name is not ASCII, runs the installed
# sylvora-cli.exe batch there and compares every file in that folder (annotation files
# and the register SYagn.adt) byte for byte with what the Linux build writes for a copy
# of data/samples with the same options; then it draws a preview PNG with the installed
# program (the same bytes as the Linux build's), checks what the program prints for
# such a name. Last it uninstalls as "Add or remove programs" does, and the registry and
# every path of drive C: must be as before the install, with the user's files (scenery,
# Sylvora.ini) unchanged; the same for an install into the default folder under Program
# Files, and a refused install (/PATH=everyone) changes nothing.
#
#   scripts/windows-installer-test.sh    after scripts/windows-test.sh and a Linux build
#   WINDOWS_BUILD=DIR   the cross build (default build-windows/)
#   LINUX_BUILD=DIR     the Linux build whose bin/sylvora-cli gives the expected files
#                       (default build/)
#
# scripts/windows-test.sh runs it in its own wine prefix (SYLVORA_WINE_READY=1); run
# alone it makes a fresh prefix and removes it at the end, also on failure.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wbuild="${WINDOWS_BUILD:-$root/build-windows}"
lbuild="${LINUX_BUILD:-$root/build}"
# shellcheck source=lib/wine-prefix.sh
source "$root/scripts/lib/wine-prefix.sh"
export LC_ALL=C.UTF-8

log() { echo "windows-installer-test: [${SECONDS}s] $*"; }
fail() {
    echo "windows-installer-test: FAILED: $*" >&2
    exit 1
}
# Runs a command with its output in a file; on failure shows the output and stops.
run_logged() {
    local output="$1" what="$2" rc=0
    shift 2
    "$@" >"$output" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ]; then
        cat "$output"
        fail "$what exited with $rc"
    fi
}

linux_cli="$lbuild/bin/sylvora-cli"
[ -x "$linux_cli" ] || fail "no Linux build at $lbuild (scripts/build.sh makes one)"
[ -f "$wbuild/CPackConfig.cmake" ] || fail "no Windows build at $wbuild (scripts/windows-test.sh)"
if ! command -v makensis >/dev/null; then
    log "installing nsis"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends nsis >/dev/null
fi

# --- package ---------------------------------------------------------------------
log "packing the installer"
rm -rf "$wbuild/package"
run_logged "$wbuild/cpack.log" cpack cpack --config "$wbuild/CPackConfig.cmake" -B "$wbuild/package"
installers=("$wbuild"/package/Sylvora-*-win64.exe)
[ -f "${installers[0]}" ] || fail "cpack made no installer in $wbuild/package"
installer="${installers[0]}"

# --- wine ------------------------------------------------------------------------
work="$(mktemp -d "${TMPDIR:-/tmp}/sylvora-installer.XXXXXX")"
cleanup() {
    wine_prefix_end  # only one of its own
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
if [ "${SYLVORA_WINE_READY:-0}" != 1 ]; then
    log "preparing a wine prefix"
    wine_prefix_start "$work/wine.log"
fi
[ -n "${WINEPREFIX:-}" ] || fail "SYLVORA_WINE_READY=1 without a WINEPREFIX"
drive_c="$WINEPREFIX/drive_c"

# shellcheck source=lib/wine-system-list.sh
source "$root/scripts/lib/wine-system-list.sh"

# --- install ---------------------------------------------------------------------
# The whole system is listed before the install, to compare with after the uninstall.
system_list before
# /D must come last and holds no quotes; wine quotes an argument with a space in it,
# so the folder has none.
log "installing $(basename "$installer") silently, with bin on the PATH of all users"
run_logged "$work/install.log" "the installer" wine "$installer" /S /PATH=all '/D=C:\Sylvora'
installed="$drive_c/Sylvora"
system_list installed
log "the install added $(system_added before installed files | grep -c .) paths and these registry entries:"
system_added before installed registry | sed 's/^/  /'
# The PATH of all users (HKLM) or of the current user (HKCU).
path_of() {
    local key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
    [ "$1" = HKLM ] || key='HKCU\Environment'
    wine reg query "$key" /v PATH | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ *//p'
}
system_path="$(path_of HKLM)"
log "the PATH of all users: $system_path"
grep -qF 'C:\Sylvora\bin' <<<"$system_path" || fail "/PATH=all did not put C:\Sylvora\bin on the PATH of all users"
for f in bin/sylvora-cli.exe bin/sylvora-simstub.exe README.md Uninstall.exe; do
    [ -f "$installed/$f" ] || fail "not installed: $f"
done
cmp -s "$root/README.md" "$installed/README.md" || fail "the installed README differs"
for f in "$root"/data/samples/*; do
    cmp -s "$f" "$installed/samples/$(basename "$f")" || fail "sample $(basename "$f") not installed"
done
cli='C:\Sylvora\bin\sylvora-cli.exe'
# The installed programs carry their icon and version details.
SYLVORA_PROGRAMS_DIR='C:\Sylvora\bin' run_logged "$work/resources.out" \
    "windows_resources_test.exe on the installed programs" wine "$wbuild/bin/windows_resources_test.exe"
run_logged "$work/simstub.out" "sylvora-simstub.exe --help" wine 'C:\Sylvora\bin\sylvora-simstub.exe' --help

# --- the same batch on Windows and on Linux ---------------------------------------
# A folder whose name is far from ASCII: names must arrive, be listed, read and written
# as they are.
folder_name='Scénery Ørsted Ωmega 日本'
win_folder="C:\\$folder_name"
win_dir="$drive_c/$folder_name"
linux_dir="$work/linux/$folder_name"
mkdir -p "$win_dir" "$linux_dir"
cp "$installed"/samples/*.bmp "$win_dir"/
cp "$root"/data/samples/*.bmp "$linux_dir"/
options=(--limit none --no-progress)

log "batch with the installed sylvora-cli.exe in $win_folder"
run_logged "$work/win-batch.out" "sylvora-cli.exe batch" wine "$cli" batch "$win_folder" "${options[@]}"
log "batch with the Linux build"
run_logged "$work/linux-batch.out" "the Linux sylvora-cli batch" \
    "$linux_cli" batch "$linux_dir" "${options[@]}"

(cd "$linux_dir" && ls -A | LC_ALL=C sort) >"$work/linux.list"
# Windows cannot lock a folder: there the register's lock is a hidden file beside it.
grep -qx 'SYagn.adt.lock' <(cd "$win_dir" && ls -A) || fail "the Windows batch left no register lock"
(cd "$win_dir" && ls -A | grep -vx 'SYagn.adt.lock' | LC_ALL=C sort) >"$work/win.list"
grep -q 'an\.agn$' "$work/linux.list" || fail "the Linux batch wrote no annotation file"
grep -qx 'SYagn.adt' "$work/linux.list" || fail "the Linux batch wrote no register"
diff -u "$work/linux.list" "$work/win.list" || fail "the two batches wrote different files"
compared=0
while IFS= read -r name; do
    cmp "$linux_dir/$name" "$win_dir/$name" || fail "$name differs"
    compared=$((compared + 1))
done <"$work/linux.list"
log "all $compared files are the same bytes ($(grep -c 'an\.agn$' "$work/linux.list") annotation files, the register, the textures)"

# --- a preview, and what is printed -----------------------------------------------
texture=013001010101010Su.bmp
log "preview PNG with the installed sylvora-cli.exe"
run_logged "$work/win-plant.out" "sylvora-cli.exe plant" \
    wine "$cli" plant "$win_folder\\$texture" -o "$win_folder\\Vorschau $texture.png"
"$linux_cli" plant "$linux_dir/$texture" -o "$work/linux-preview.png" >/dev/null
cmp "$work/linux-preview.png" "$win_dir/Vorschau $texture.png" ||
    fail "the preview differs from the Linux build's"
grep -qF "wrote $win_folder\\Vorschau $texture.png" <(tr -d '\r' <"$work/win-plant.out") ||
    { cat "$work/win-plant.out"; fail "plant did not print the picture's name as given"; }
# All of it read before the first line is taken: a reader that stops early closes the
# pipe, and a Windows program has no SIGPIPE to end it quietly, so it says that its output
# was lost and fails.
inspected="$(wine "$cli" inspect "$win_folder\\$texture" | tr -d '\r')"
first_line="${inspected%%$'\n'*}"
[ "$first_line" = "$win_folder\\$texture" ] ||
    fail "inspect printed '$first_line' for '$win_folder\\$texture'"

# --- the window ----------------------------------------------------------------------
if [ -f "$wbuild/bin/sylvora.exe" ]; then
    [ -f "$installed/bin/sylvora.exe" ] || fail "not installed: bin/sylvora.exe"
    for f in LGPL-3.txt THIRD-PARTY-NOTICES.txt Qt-copyright.txt; do
        [ -f "$installed/licenses/$f" ] || fail "not installed: licenses/$f"
    done
    # The guide that Help contents shows, with its pictures.
    for f in "$root"/docs/*.md "$root"/docs/*.png "$root"/docs/*.svg; do
        cmp -s "$f" "$installed/help/$(basename "$f")" || fail "not installed: help/$(basename "$f")"
    done
    find "$drive_c" -path '*Start Menu*' -name 'Sylvora.lnk' | grep -q . ||
        fail "no Start menu entry for the window"
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sylvora' \
        >"$work/uninstall-entry.txt" 2>&1 || { cat "$work/uninstall-entry.txt"; fail "no uninstaller entry"; }
    grep -qi 'DisplayIcon.*sylvora\.exe' "$work/uninstall-entry.txt" ||
        { cat "$work/uninstall-entry.txt"; fail "the uninstaller entry shows no icon of the window"; }
    log "the window: installed with its Start menu and uninstaller entries; driving it"
    INSTALLED="$installed" INSTALLED_WIN='C:\Sylvora' LINUX_CLI="$linux_cli" \
        WINDOW_TEST_OUT="$wbuild/window-test" bash "$root/scripts/windows-window-test.sh"
else
    log "NOTE: this build has no window (sylvora.exe): its installer test is left out"
fi

# --- uninstall ---------------------------------------------------------------------
# The user's own files, made while the program was installed (the scenery above, and
# settings where the window keeps them when started from the Start menu) must stay as
# they are; everything the installer put in the system must go.
appdata="$(winepath -u "$(wine cmd /c echo '%APPDATA%' | tr -d '\r')" | tr -d '\r')"
mkdir -p "$appdata/sylvora"
[ -f "$appdata/sylvora/Sylvora.ini" ] || printf '[Sylvora]\r\nDensity=5\r\n' >"$appdata/sylvora/Sylvora.ini"
system_list in-use
# Their checksums, by their paths on drive C:.
user_files() {
    local f
    system_added installed in-use files | while IFS= read -r f; do
        if [ -f "$drive_c/$f" ]; then (cd "$drive_c" && sha256sum "$f"); fi
    done
}
user_files >"$work/user-before.sums"
grep -q 'Sylvora.ini$' "$work/user-before.sums" || fail "no user's Sylvora.ini among the user's files"

# As "Add or remove programs" does: the uninstaller named in its entry, which runs from a
# copy of itself in %TEMP%; Windows deletes that copy at its next start (wineboot -r).
uninstall_and_restart() {
    local entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sylvora' uninstaller
    uninstaller="$(wine reg query "$entry" /v UninstallString | tr -d '\r' | sed -n 's/.*REG_SZ *//p')"
    uninstaller="${uninstaller//\"/}"
    [ -n "$uninstaller" ] || fail "no uninstaller named in $entry"
    log "uninstalling silently: $uninstaller /S"
    run_logged "$work/uninstall.log" "the uninstaller" wine "$uninstaller" /S
    wineserver -w
    run_logged "$work/restart.log" "wineboot -r" wine wineboot -r
}
uninstall_and_restart
system_list after
system_check_removed before installed in-use after || fail "the uninstall left the system other than before"
user_files >"$work/user-after.sums"
diff "$work/user-before.sums" "$work/user-after.sums" || fail "the uninstall changed the user's files"
log "uninstalled: drive C: and the registry as before the install, and the user's $(grep -c . "$work/user-before.sums") files as they were"

# Once more in the default folder under Program Files, with bin on the current user's PATH.
log "installing into the default folder, with bin on the PATH of the current user"
run_logged "$work/install2.log" "the installer" wine "$installer" /S /PATH=user
[ -f "$drive_c/Program Files/Sylvora/bin/sylvora-cli.exe" ] || fail "nothing installed in Program Files\Sylvora"
user_path="$(path_of HKCU)"
log "the PATH of the current user: $user_path"
grep -qF 'C:\Program Files\Sylvora\bin' <<<"$user_path" || fail "/PATH=user did not put bin on the PATH of the current user"
system_list installed2
uninstall_and_restart
system_list after2
system_check_removed after installed2 installed2 after2 || fail "the uninstall left the system other than before"
log "uninstalled from Program Files: drive C: and the registry as before the install"

# A choice that does not exist stops the install before it changes anything.
set +e
wine "$installer" /S /PATH=everyone '/D=C:\Sylvora' >"$work/install3.log" 2>&1
status=$?
set -e
[ $status -ne 0 ] || fail "the installer took /PATH=everyone"
system_list refused
# Nothing made in between: the list after must be the one before.
system_check_removed after2 refused refused refused || fail "the refused install changed the system"
log "passed"
