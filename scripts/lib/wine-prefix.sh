# Sourced by the Windows test scripts: a fresh wine prefix in a temporary folder, with
# wine's null graphics driver (no display needed) and UTF-8 as the locale through which
# wine turns arguments and file names into Windows text.
#
#   wine_prefix_start LOGFILE   make the prefix and export WINEPREFIX and friends
#   wine_prefix_end             end every wine process of it and remove it
# A script that starts one ends it in its EXIT trap.

wine_prefix_start() {
    local logfile="$1"
    sylvora_own_wineprefix="$(mktemp -d "${TMPDIR:-/tmp}/sylvora-wine.XXXXXX")"
    export WINEPREFIX="$sylvora_own_wineprefix"
    export WINEDEBUG=-all                     # no fixme chatter in the test output
    # No Mono or Gecko installer dialogs; no menu entries made from the installer's
    # Start menu shortcuts in this machine's own desktop menus (in $HOME, outside the prefix).
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export LC_ALL=C.UTF-8
    unset DISPLAY WAYLAND_DISPLAY
    wine wineboot --init >"$logfile" 2>&1 || { cat "$logfile"; return 1; }
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$logfile" 2>&1
    # The desktop process that wineboot started has no driver; let it end so that the
    # next start reads the null driver setting, or the first window of a test cannot be
    # made.
    wineserver -w
}

# Only ever the prefix that wine_prefix_start made, never one given from outside.
wine_prefix_end() {
    if [ -n "${sylvora_own_wineprefix:-}" ] && [ -d "$sylvora_own_wineprefix" ]; then
        WINEPREFIX="$sylvora_own_wineprefix" wineserver -k >/dev/null 2>&1 || true
        WINEPREFIX="$sylvora_own_wineprefix" wineserver -w >/dev/null 2>&1 || true
        rm -rf "$sylvora_own_wineprefix"
    fi
    sylvora_own_wineprefix=
}
