#!/usr/bin/env bash
# The installed window (sylvora.exe) under wine on a virtual display, driven by keys and
# the mouse as a person would, with xdotool: wine's X11 driver on Xvfb, not the null one.
#
#   1. The window started from its installation folder (as the Start menu does), with
#      the Win32 stand-in simulator (sylvora-simstub.exe) running already: Ctrl+O, the
#      texture's path typed into "Select bmp to open", Enter; the "Creating new data
#      record" box answered; Ctrl+B, Ctrl+S and "Agn file saved" answered.
#   2. The "Area" page: "UpDate Now" opens the texture under the stand-in's aircraft,
#      another tile; Ctrl+B, Ctrl+S save it. The window closed (Alt+F4).
#   3. The window started again; the "Batch" page: "No limit", "Run Batch Process" on a
#      second copy of the samples, its boxes answered; the window closed.
# After each step the folder holds the same bytes as the Linux build's command line
# writes for the same steps (annotate, annotate; batch --limit none): each window
# session is one run, as each command is. Besides: a line edit that holds a value shows
# it (its pixels against the same box emptied), Help contents (F1) and About open, and
# the window starts whole at 150 % and 200 % (Windows' own DPI setting). Screenshots of
# each step, of the Start menu folder and the installed programs' icons go to
# $WINDOW_TEST_OUT (default build-windows/window-test/).
#
# Called by scripts/windows-installer-test.sh with the package installed in its wine
# prefix: INSTALLED (the installation folder, a Linux path into the prefix),
# INSTALLED_WIN (the same as a Windows path) and LINUX_CLI.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
: "${WINEPREFIX:?a wine prefix}" "${INSTALLED:?}" "${INSTALLED_WIN:?}" "${LINUX_CLI:?}"
out="${WINDOW_TEST_OUT:-$root/build-windows/window-test}"
export LC_ALL=C.UTF-8

log() { echo "windows-window-test: [${SECONDS}s] $*"; }
fail() {
    echo "windows-window-test: FAILED: $*" >&2
    shot "failure" || true
    exit 1
}

missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v xwd >/dev/null || missing+=(x11-apps)
command -v pnmtopng >/dev/null || missing+=(netpbm)
command -v wrestool >/dev/null || missing+=(icoutils)
# Wine's own fonts, which the window's layout was driven with here.
[ -f /usr/share/wine/fonts/tahoma.ttf ] || missing+=(fonts-wine)
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

rm -rf "$out"
mkdir -p "$out"
work="$(mktemp -d "${TMPDIR:-/tmp}/sylvora-window.XXXXXX")"
xvfb_pid=
stub_pid=
window_pid=
cleanup() {
    for pid in $window_pid $stub_pid; do kill "$pid" 2>/dev/null || true; done
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    # Back to the null driver, for whatever runs in the prefix after this.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- a display, and wine drawing on it --------------------------------------------
exec {displayfd}<> <(:)
# Large enough for the window at 200 %.
Xvfb -displayfd "$displayfd" -screen 0 1920x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <&"$displayfd" || fail "Xvfb did not start"
export DISPLAY=":$display_number"
wineserver -w >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
wineserver -w >/dev/null 2>&1 || true
log "display $DISPLAY"

shot() {
    xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$out/$1.png" 2>/dev/null
}

# Waits until a window whose name matches the pattern is shown; prints its id.
wait_window() {
    local pattern="$1" limit="${2:-60}" id
    for _ in $(seq $((limit * 4))); do
        id="$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | tail -n 1)" || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.25
    done
    return 1
}
# How many windows of the program are shown (the window and its boxes share a caption).
shown() { xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l; }
# Waits until more than n windows match: a box over the window.
wait_box() {
    local pattern="$1" n="$2" limit="${3:-60}"
    for _ in $(seq $((limit * 4))); do
        [ "$(shown "$pattern")" -gt "$n" ] && return 0
        sleep 0.25
    done
    return 1
}
wait_file() {
    local file="$1" limit="${2:-60}"
    for _ in $(seq $((limit * 4))); do
        [ -s "$file" ] && return 0
        sleep 0.25
    done
    return 1
}
key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }
# With no window manager on the display, nothing gives the window the keyboard back
# when a box closes: a person would click it; the keys go to it after this.
focus_main() { xdotool windowfocus --sync "$main" 2>/dev/null || true; sleep 0.3; }
# Answers the box shown over the window (the newest window with the caption) with Enter.
answer_box() {
    local box
    sleep 1
    box="$(xdotool search --onlyvisible --name "$caption" 2>/dev/null | grep -vx "$main" | tail -n 1)" || true
    [ -n "$box" ] && xdotool windowfocus --sync "$box" 2>/dev/null || true
    sleep 0.3
    key Return
    focus_main
}
# A click at a point of the window, in pixels from its top left corner: with no window
# manager, wine's X window is the window's client area, menu bar included.
click_at() {
    xdotool mousemove --window "$main" "$1" "$2" click 1
    sleep 0.5
}
# grey_levels X Y W H: the grey levels of that part of the window (from its top left
# corner, as click_at), one a line, 0 (black) to 255.
grey_levels() {
    xwd -root -silent | xwdtopnm 2>/dev/null | pnmcut "$((X + $1))" "$((Y + $2))" "$3" "$4" |
        ppmtopgm | pnmdepth 255 | pnmtoplainpnm | awk 'NR > 3 { for (i = 1; i <= NF; i++) print $i }'
}
# How many of the levels in $1 are darker than mid grey, and how many differ from $2's.
dark_count() { awk '$1 < 128 { n++ } END { print n + 0 }' <<<"$1"; }
changed_count() { paste <(echo "$1") <(echo "$2") | awk '$1 != $2 { n++ } END { print n + 0 }'; }

# --- the same folders for Windows and for Linux --------------------------------------
# win_dir/linux_dir: the folder of the single texture steps; batch_*: the batch's.
copy_samples() {
    mkdir -p "$1" "$2"
    cp "$INSTALLED"/samples/*.bmp "$1"/
    cp "$root"/data/samples/*.bmp "$2"/
}
win_folder='C:\window-test'
win_dir="$WINEPREFIX/drive_c/window-test"
linux_dir="$work/linux/window-test"
batch_win_folder='C:\window-batch'
batch_win_dir="$WINEPREFIX/drive_c/window-batch"
batch_linux_dir="$work/linux/window-batch"
copy_samples "$win_dir" "$linux_dir"
copy_samples "$batch_win_dir" "$batch_linux_dir"
# compare_folders WHAT LINUX_DIR WINDOWS_DIR
compare_folders() {
    local what="$1" ldir="$2" wdir="$3" name
    (cd "$ldir" && ls -A | LC_ALL=C sort) >"$work/linux.list"
    (cd "$wdir" && ls -A | grep -vx 'SYagn.adt.lock' | LC_ALL=C sort) >"$work/win.list"
    diff -u "$work/linux.list" "$work/win.list" || fail "$what: the folders hold different files"
    while IFS= read -r name; do
        cmp "$ldir/$name" "$wdir/$name" || fail "$what: $name differs from Linux's"
    done <"$work/linux.list"
    log "$what: $(grep -c 'an\.agn$' "$work/linux.list") annotation files and the register, the same bytes as Linux's"
}

caption='^Sylvora'
start_window() {
    log "starting $INSTALLED_WIN\\bin\\sylvora.exe from its installation folder"
    (cd "$INSTALLED" && exec wine "$INSTALLED_WIN\\bin\\sylvora.exe") >>"$work/window.log" 2>&1 &
    window_pid=$!
    main="$(wait_window "$caption" 90)" || fail "the window did not appear"
    sleep 2
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
    eval "$(xdotool getwindowgeometry --shell "$main")"
    log "window $main at ${X},${Y}, ${WIDTH}x${HEIGHT}"
}
close_window() {
    focus_main
    key alt+F4
    for _ in $(seq 40); do
        kill -0 "$window_pid" 2>/dev/null || break
        sleep 0.25
    done
    kill -0 "$window_pid" 2>/dev/null && fail "the window did not close"
    window_pid=
}

# --- the simulator, flying over a second tile -----------------------------------------
second=013001010101011Su.bmp
log "the stand-in simulator over ${second:0:15}"
wine "$INSTALLED_WIN\\bin\\sylvora-simstub.exe" --lat 44.992 --lon 10.012 >"$work/simstub.log" 2>&1 &
stub_pid=$!
for _ in $(seq 120); do
    grep -q 'sylvora-simstub: ready' "$work/simstub.log" && break
    sleep 0.25
done
grep -q 'sylvora-simstub: ready' "$work/simstub.log" || { cat "$work/simstub.log"; fail "the stand-in did not start"; }

# --- where the controls are -----------------------------------------------------------
# From the window's layout: the edit panel starts 528 pixels from the left of the area
# below the menu bar; the page control lies 5, 8 inside it.
menu_height=16
tab_height=22
limits_x=$((2 + 8 + 20))  # the first choice of " Process files "
limits_y=$((88 + 24 + 13))  # 13: wine's taller menu bar and tabs, as measured on its screenshots
update_x=$((528 + 136 + 40))  # "UpDate Now"
update_y=$((menu_height + 488 + 10))
# The page control's tabs (Trees, Houses, Batch, Area, Folder) sit along its top edge;
# a person clicks the one wanted. Their widths follow wine's default font.
tabs_y=$((menu_height + 8 + 10))
tab_x=(560 620 683 736)
page() { click_at "${tab_x[$1]}" "$tabs_y"; }

# --- 1. open, build, save -----------------------------------------------------------
first=013001010101010Su.bmp
start_window
shot 1-started

# The values of the line edits are drawn: the inside of "Max Height" (Edit2, "22"; its
# frame left out) holds the strokes of its value, and they change with the value: "88"
# typed in changes them, and "22" again gives back the very same pixels. (An emptied box
# is given 0 when the keyboard leaves it, so a second value stands in for "empty".)
# Wine's menu bar is 6 pixels taller than menu_height: a click does not mind, a count of
# pixels does.
edit2_x=$((528 + 5 + 2 + 176 + 3))
edit2_y=$((menu_height + 8 + tab_height + 65 + 3))
edit2=("$edit2_x" $((edit2_y + 6)) 21 12)
set_edit2() {
    click_at $((edit2_x + 10)) $((edit2_y + 6))
    key ctrl+a
    xdotool type --delay 20 "$1"
    key Tab
}
with_value="$(grey_levels "${edit2[@]}")"
set_edit2 88
shot 1-value-changed
other_value="$(grey_levels "${edit2[@]}")"
set_edit2 22
again="$(grey_levels "${edit2[@]}")"
dark="$(dark_count "$with_value")"
changed="$(changed_count "$with_value" "$other_value")"
restored="$(changed_count "$with_value" "$again")"
log "\"Max Height\": $dark dark pixels with its value; $changed pixels change with 88, $restored differ with 22 again"
[ "$dark" -ge 10 ] && [ "$changed" -ge 10 ] && [ "$restored" -eq 0 ] ||
    fail "the value of a line edit is not drawn ($dark dark pixels, $changed change with the value)"

key ctrl+o
wait_window '^Select bmp to open' 30 >/dev/null || fail "Ctrl+O showed no \"Select bmp to open\""
xdotool type --delay 20 "$win_folder\\$first"
key Return
# The folder has no register yet: the window says it starts one.
wait_box "$caption" 1 30 || fail "no \"Creating new data record\" box after opening $first"
sleep 1
shot 1-new-record
answer_box
key ctrl+b
sleep 2
shot 1-built
key ctrl+s
wait_box "$caption" 1 30 || fail "no \"Agn file saved\" box after Ctrl+S"
sleep 1
shot 1-saved
answer_box
wait_file "$win_dir/${first:0:15}an.agn" 10 || fail "Ctrl+S wrote no ${first:0:15}an.agn"
"$LINUX_CLI" annotate "$linux_dir/$first" >/dev/null
compare_folders "Open, Build Agn, Save agn" "$linux_dir" "$win_dir"

# --- 2. the "Area" page following the stand-in simulator ----------------------------
page 3
shot 2-area-page
# "UpDate Now", below the page control: the status is checked again and the aircraft
# followed; its texture opens in the window.
click_at "$update_x" "$update_y"
sleep 4
shot 2-followed
focus_main
key ctrl+b
sleep 2
key ctrl+s
wait_box "$caption" 1 30 || fail "no \"Agn file saved\" box after following the stand-in"
answer_box
wait_file "$win_dir/${second:0:15}an.agn" 10 || fail "the texture under the aircraft was not opened and saved"
"$LINUX_CLI" annotate "$linux_dir/$second" >/dev/null
compare_folders "The texture under the stand-in's aircraft" "$linux_dir" "$win_dir"
close_window
kill "$stub_pid" 2>/dev/null || true
stub_pid=
# Started in its installation folder, the window kept its settings in the user's
# application data, not beside the program.
[ ! -e "$INSTALLED/Sylvora.ini" ] || fail "the window wrote Sylvora.ini into its installation folder"
find "$WINEPREFIX/drive_c/users" -name Sylvora.ini | grep -q . || fail "the window saved no settings"

# --- 3. the "Batch" page over a folder ------------------------------------------------
start_window
page 2
shot 3-batch-page
# " Process files ": the first choice, then down to the last ("No limit").
click_at "$((528 + 5 + limits_x))" "$((menu_height + 8 + tab_height + limits_y))"
for _ in 1 2 3 4; do key Down; done
# "Run Batch Process" asks for any texture of the folder.
click_at "$((528 + 5 + 8 + 98))" "$((menu_height + 8 + tab_height + 8 + 13))"
wait_window '^Select any bmp file' 30 >/dev/null || fail "\"Run Batch Process\" asked for no texture"
sleep 1
shot 3-choose
xdotool type --delay 20 "$batch_win_folder\\$first"
key Return
# At the end: the boxes naming the textures that could not be used and those on which no
# tree fitted, then the summary; answered until none has come for three seconds.
answered=0
quiet=0
for _ in $(seq 240); do
    if [ "$(shown "$caption")" -gt 1 ]; then
        sleep 1
        shot "3-box-$answered"
        answer_box
        answered=$((answered + 1))
        quiet=0
    elif [ "$answered" -ge 1 ]; then
        quiet=$((quiet + 1))
        [ "$quiet" -ge 6 ] && break
    fi
    sleep 0.5
done
[ "$answered" -ge 1 ] || fail "the batch showed no summary"
"$LINUX_CLI" batch "$batch_linux_dir" --limit none --no-progress >/dev/null || true
compare_folders "Run Batch Process, no limit" "$batch_linux_dir" "$batch_win_dir"
shot 3-after-batch
close_window

# --- 4. help, about, and the icons ------------------------------------------------------
start_window
# The menu bar's "Help" (it has no Alt key of its own), then its last item, "About";
# first, while the window is still the active one (a click on another one's menu only
# makes it active under wine).
click_at 170 8
sleep 1.5  # wine makes a menu's first window slowly; keys sent before it go to the window
key Up
key Return
wait_window '^About Sylvora' 30 >/dev/null || fail "Help, About showed no box"
sleep 3  # its text is laid out after the box is shown: a shot at once is black
shot 4-about
key Escape
focus_main
key F1
wait_window '^Sylvora help' 30 >/dev/null || fail "F1 showed no help window"
sleep 1
shot 4-help
key Escape
focus_main
close_window
# The Start menu folder as wine's explorer shows it, and the icon read back from each
# installed program (icoutils), for a person to look at.
start_menu="$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Sylvora.lnk' | head -n 1)"
start_menu_win="C:\\$(dirname "${start_menu#"$WINEPREFIX/drive_c/"}" | tr '/' '\\')"
# Explorer's window is called after the folder ("Sylvora 0.1.0").
folder_caption="^$(basename "$(dirname "$start_menu")")\$"
wine explorer "$start_menu_win" >>"$work/explorer.log" 2>&1 &
explorer_pid=$!
wait_window "$folder_caption" 30 >/dev/null || fail "explorer showed no Start menu folder"
sleep 3
shot 4-start-menu-folder
kill "$explorer_pid" 2>/dev/null || true
for _ in $(seq 40); do
    [ "$(shown "$folder_caption")" -eq 0 ] && break
    sleep 0.25
done
for program in sylvora sylvora-cli; do
    wrestool -x -t 14 "$INSTALLED/bin/$program.exe" >"$work/$program.ico" &&
        icotool -x -w 48 -o "$out/4-icon-$program.png" "$work/$program.ico" ||
        fail "no icon in the installed $program.exe"
done

# --- 5. at 150 % and 200 % ---------------------------------------------------------------
# Windows' own scale setting (its dots per inch): the window, its fonts and its layout
# grow together.
for dpi in 144 192; do
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1 || true
    percent=$((dpi * 100 / 96))
    start_window
    shot "5-scale-$percent"
    [ "$WIDTH" -ge $((763 * percent / 100)) ] && [ "$HEIGHT" -ge $((537 * percent / 100)) ] ||
        fail "at $percent % the window is ${WIDTH}x${HEIGHT}"
    log "at $percent %: the window is ${WIDTH}x${HEIGHT}"
    close_window
done
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
log "passed; screenshots in $out"

