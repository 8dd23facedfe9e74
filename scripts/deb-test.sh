#!/usr/bin/env bash
# Builds the Debian package and its debug symbols (sylvora-dbgsym) from a Release tree and
# tries them as a Debian maintainer would:
#   - Debian's own checkers: lintian on both packages, desktop-file-validate on the
#     desktop entry and appstreamcli validate on the AppStream metadata; any error or
#     warning fails (lintian's notes at info level are shown);
#   - installed with apt: the debug symbols belong to the installed programs, and the
#     window starts from the package (off screen, for two seconds: it must still be
#     running then), in a user's folder with a settings file and scenery;
#   - apt-get purge sylvora: afterwards the system holds exactly the paths it held
#     before the install, and the user's folder is byte for byte as it was.
#
#   scripts/deb-test.sh [BUILD_DIR]          on this machine
#   scripts/deb-test.sh --clean [BUILD_DIR]  in a fresh minimal Debian 12 made with
#                                            debootstrap, so that only the package's own
#                                            dependencies are there (a few minutes)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/apt-source.sh
source "$root/scripts/lib/apt-source.sh"
clean=0
if [ "${1:-}" = --clean ]; then
    clean=1
    shift
fi
build=${1:-$root/build}

fail() {
    echo "deb-test: FAILED: $*" >&2
    exit 1
}
# The checkers come from scripts/setup.sh; run alone, this script gets them itself.
missing=()
command -v lintian >/dev/null || missing+=(lintian)
command -v desktop-file-validate >/dev/null || missing+=(desktop-file-utils)
command -v appstreamcli >/dev/null || missing+=(appstream)
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d /tmp/sylvora-deb-test.XXXXXX)
fsroot=
target=
inside=
installed=0
cleanup() {
    # A failed run on this machine leaves no package installed either.
    if [ $installed = 1 ] && [ -z "$target" ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq sylvora >/dev/null 2>&1 || true
    fi
    [ -z "$inside" ] || rm -rf "${fsroot:-}$inside"
    if [ -n "$target" ]; then
        umount "$target/proc" 2>/dev/null || true
        rm -rf "$target" "$target.log"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$build"/package/sylvora_*.deb)
ddeb=$(ls "$build"/package/sylvora-dbgsym_*.ddeb)
echo "deb-test: $(basename "$deb"), $(basename "$ddeb")"

# --- what the package holds and needs -----------------------------------------------
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/sylvora ./usr/bin/sylvora-cli ./usr/bin/sylvora-simstub \
    ./usr/share/man/man1/sylvora.1.gz ./usr/share/man/man1/sylvora-cli.1.gz \
    ./usr/share/man/man1/sylvora-simstub.1.gz ./usr/share/doc/sylvora/copyright \
    ./usr/share/doc/sylvora/changelog.gz ./usr/share/applications/sylvora.desktop \
    ./usr/share/icons/hicolor/scalable/apps/sylvora.svg; do
    grep -q " $f\$" <<<"$contents" || fail "$f is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "deb-test: depends on $depends"
for p in libqt6widgets6 libstdc++6 libc6 qt6-qpa-plugins; do
    grep -q "$p" <<<"$depends" || fail "$p missing from Depends"
done

# --- Debian's checkers ---------------------------------------------------------------
echo "deb-test: lintian"
# lintian notes that it should not run as root; nothing else goes to its stderr.
lintian --display-info --fail-on error,warning "$deb" "$ddeb" 2> >(grep -v 'running with root privileges' >&2) ||
    fail "lintian found errors or warnings"
stage="$work/stage"
dpkg-deb -x "$deb" "$stage"
desktop="$stage/usr/share/applications/sylvora.desktop"
echo "deb-test: desktop-file-validate"
out=$(desktop-file-validate "$desktop" 2>&1) || true
[ -z "$out" ] || { echo "$out"; fail "desktop-file-validate has something to say"; }
metainfo=("$stage"/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "no AppStream metainfo in the package"
echo "deb-test: appstreamcli validate $(basename "${metainfo[0]}")"
appstreamcli validate --no-net --strict "${metainfo[0]}" || fail "appstreamcli validate"
# The same with what it refers to: the desktop entry and the icon, as installed.
echo "deb-test: appstreamcli validate-tree (the metainfo with its desktop entry and icon)"
appstreamcli validate-tree --no-net --strict "$stage" || fail "appstreamcli validate-tree"

# --- install --------------------------------------------------------------------------
run=()
if [ $clean = 1 ]; then
    command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null
    target=$(mktemp -d /tmp/sylvora-deb.XXXXXX)
    echo "deb-test: making a minimal Debian 12 in $target"
    # The archive this machine's apt uses: no mirror is named here.
    mirror=$(apt_debian_uri)
    debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.log" 2>&1 ||
        { tail -20 "$target.log"; exit 1; }
    mount -t proc proc "$target/proc"
    run=(chroot "$target")
    fsroot=$target
fi
# A folder for the packages and the user's files, seen as $inside by the installed
# programs (in the chroot) and as $fsroot$inside from here.
inside=$(mktemp -d "$fsroot/tmp/sylvora-deb.XXXXXX")
inside=${inside#"$fsroot"}
cp "$deb" "$ddeb" "$fsroot$inside/"
pkgs=("$inside/$(basename "$deb")" "$inside/$(basename "$ddeb")")
apt_get() {
    "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@" \
        >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get $*"; }
}

# A sylvora left installed by an earlier version (or an earlier run stopped half way)
# goes first: the system before the install is then one without the package, which is
# what the purge must give back.
for p in sylvora-dbgsym sylvora; do
    if "${run[@]}" dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        echo "deb-test: purging the $p installed before ($("${run[@]}" dpkg-query -W -f='${Version}' "$p"))"
        apt_get purge "$p"
    fi
done

# The package's dependencies first, so that the system before and after holds them both.
needed=()
for dep in $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//'); do
    "${run[@]}" dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q 'install ok installed' ||
        needed+=("$dep")
done
[ ${#needed[@]} -eq 0 ] || apt_get install --no-install-recommends "${needed[@]}"

# Where a package's files can land; the paths only (a cache of another package, such as
# the desktop database, may be rewritten), less the records dpkg and apt keep of what
# they did.
list_system() {
    (cd "$fsroot/" && find usr etc opt var/lib -xdev \
        \( -path var/lib/dpkg/triggers -o -path var/lib/dpkg/updates -o -path var/lib/apt \
        -o -path 'var/lib/dpkg/status*' -o -path 'var/lib/dpkg/available*' \
        -o -path 'var/lib/dpkg/lock*' \) -prune \
        -o -print) | LC_ALL=C sort >"$1"
}
list_system "$work/before.txt"
installed=1
apt_get install --no-install-recommends "${pkgs[@]}"
"${run[@]}" dpkg-query -L sylvora sylvora-dbgsym | LC_ALL=C sort -u >"$work/package-files.txt"
echo "deb-test: installed $(grep -c . "$work/package-files.txt") paths"
# All of them where the lists before and after the purge look.
outside=$(grep -Ev '^/(usr|etc|opt|var/lib)(/|$)|^/\.$' "$work/package-files.txt") || true
[ -z "$outside" ] || fail "the package installs where the purge check does not look: $outside"

# The installed programs are stripped; their debug information is in sylvora-dbgsym,
# under each program's build id, and covers the core's code too.
for p in sylvora sylvora-cli sylvora-simstub; do
    id=$(readelf -n "$fsroot/usr/bin/$p" | sed -n 's/.*Build ID: //p')
    [ -n "$id" ] || fail "$p has no build id"
    debug="$fsroot/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    [ -f "$debug" ] || fail "no debug symbols of $p (build id $id) in sylvora-dbgsym"
    grep -q 'DW_AT_name.*src/core/' < <(readelf --debug-dump=info --dwarf-depth=1 "$debug" 2>/dev/null) ||
        fail "the debug symbols of $p do not cover the core"
done

# A user's folder: scenery annotated by the installed program, and a settings file.
user=$inside/user
mkdir -p "$fsroot$user" "$fsroot$inside/home/runtime"
chmod 700 "$fsroot$inside/home/runtime"
cp "$root"/data/samples/*.bmp "$fsroot$user/"
printf '[Sylvora]\nDensity=5\n' >"$fsroot$user/Sylvora.ini"
"${run[@]}" sylvora-cli --help >/dev/null
"${run[@]}" sylvora-cli batch "$user" --limit none --no-progress >/dev/null
ls "$fsroot$user"/*an.agn >/dev/null 2>&1 || fail "the installed sylvora-cli wrote no annotation file"
set +e
"${run[@]}" env -C "$user" QT_QPA_PLATFORM=offscreen HOME="$inside/home" \
    XDG_RUNTIME_DIR="$inside/home/runtime" timeout 2 sylvora
status=$?
set -e
[ $status -eq 124 ] || fail "the window ended with status $status instead of running"
echo "deb-test: installed and started"
user_files() {
    (cd "$fsroot$user" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) >"$1"
}
user_files "$work/user-before.txt"

# --- purge ----------------------------------------------------------------------------
apt_get purge sylvora
installed=0
list_system "$work/after.txt"
user_files "$work/user-after.txt"
if ! diff -u "$work/before.txt" "$work/after.txt" >"$work/purge.diff"; then
    cat "$work/purge.diff"
    fail "the system differs after apt-get purge sylvora from before the install"
fi
diff -u "$work/user-before.txt" "$work/user-after.txt" || fail "the purge changed the user's folder"
echo "deb-test: purged: the $(grep -c . "$work/before.txt") paths under /usr /etc /opt /var/lib" \
    "are those before the install; the user's $(grep -c . "$work/user-before.txt") files are unchanged"
