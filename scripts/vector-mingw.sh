#!/usr/bin/env bash
# Builds the compiled libraries that the vector layers' readers need, for 64-bit Windows
# with Debian's mingw-w64 cross compiler, from Debian's own source packages: zlib (the
# compressed blocks of .osm.pbf files) and expat (.osm XML). Both static. The header-only
# libraries (libosmium, protozero, Boost, nlohmann-json) are taken from the build
# machine's Debian packages by the CMake build itself. Run as root.
#
#   scripts/vector-mingw.sh                 build (once) and print the prefix
#   scripts/vector-mingw.sh --print-prefix  print the prefix it would use, build nothing
#   scripts/vector-mingw.sh --check         exit 0 when that prefix is complete, else 1
#
# The result lands in a cache folder outside the checkout, by default
# /var/cache/sylvora/vector-mingw-KEY, where KEY is taken from the two source versions
# and this script's build options; SYLVORA_VECTOR_MINGW=DIR chooses another folder. A
# run that finds the prefix complete does nothing. A cold build takes about a minute.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-2}"
log() { echo "vector-mingw: [${SECONDS}s] $*" >&2; }

mode=build
case "${1:-}" in
--print-prefix) mode=print ;;
--check) mode=check ;;
"") ;;
-h | --help)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
*)
    echo "vector-mingw: unknown option $1 (see --help)" >&2
    exit 2
    ;;
esac

# shellcheck source=lib/deb-src.sh
source "$root/scripts/lib/deb-src.sh"

# The sources are those of the libraries the Linux build links (zlib1g-dev,
# libexpat1-dev): their versions decide the key. A source version that apt no longer
# offers (a security update replaced it) gives way to the newest one it has.
installed_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }
source_version() {
    local package="$1" wanted="$2" offered
    offered="$(apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: \(.*\)$/\1/p' | sort -V)"
    if [ -n "$wanted" ] && printf '%s\n' "$offered" | grep -qxF "$wanted"; then
        echo "$wanted"
    else
        printf '%s\n' "$offered" | tail -n 1
    fi
}

# zlib has no Windows makefile in Debian's source (it is left out of the dfsg tarball);
# its configure script knows mingw from CHOST. expat is built with its CMake files,
# whose configuration header must define XML_DTD and XML_NS to 1 as autoconf does:
# Debian's security patches test "XML_DTD == 1".
zlib_configure=(--static)
expat_options=(
    -DCMAKE_BUILD_TYPE=Release -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF
    -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_BUILD_FUZZERS=OFF
)
expat_config_fix='s/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/; s/^#cmakedefine XML_NS$/#cmakedefine XML_NS 1/'

if [ "$mode" = build ] && ! apt-cache showsrc zlib 2>/dev/null | grep -q '^Version:'; then
    ensure_deb_src vector-mingw
    apt-get update -qq
fi
zlib_version="$(source_version zlib "$(installed_version zlib1g-dev)")"
expat_version="$(source_version expat "$(installed_version libexpat1-dev)")"
if [ -z "$zlib_version" ] || [ -z "$expat_version" ]; then
    # Without a source entry nothing can be named: say which prefix a build would need.
    [ "$mode" = build ] && { echo "vector-mingw: apt offers no source of zlib or expat" >&2; exit 1; }
    zlib_version="${zlib_version:-$(installed_version zlib1g-dev)}"
    expat_version="${expat_version:-$(installed_version libexpat1-dev)}"
fi

key="$(printf '%s\n' "$zlib_version" "$expat_version" "${zlib_configure[@]}" \
    "${expat_options[@]}" "$expat_config_fix" | sha256sum | cut -c1-12)"
prefix="${SYLVORA_VECTOR_MINGW:-/var/cache/sylvora/vector-mingw-$key}"
stamp="$prefix/sylvora-vector-mingw.stamp"

complete() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key zlib $zlib_version expat $expat_version" ]; }
case "$mode" in
print)
    echo "$prefix"
    exit 0
    ;;
check)
    complete && exit 0
    exit 1
    ;;
esac
if complete; then
    log "zlib and expat for mingw-w64 are in $prefix already"
    echo "$prefix"
    exit 0
fi

# --- tools -----------------------------------------------------------------------
missing=()
command -v x86_64-w64-mingw32-gcc-posix >/dev/null || missing+=(gcc-mingw-w64-x86-64-posix)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v cmake >/dev/null || missing+=(cmake)
command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
command -v make >/dev/null || missing+=(make)
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    apt_install "${missing[@]}"
fi

work="$(dirname "$prefix")/vector-mingw-build-$key"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
log "fetching zlib $zlib_version and expat $expat_version with apt-get source"
{ apt-get source -qq "zlib=$zlib_version" "expat=$expat_version"; } >"$work/apt-source.log" 2>&1 ||
    { cat "$work/apt-source.log" >&2; exit 1; }
stage="$work/stage"

# --- zlib ------------------------------------------------------------------------
zlib_src="$(find "$work" -maxdepth 1 -type d -name 'zlib-*' | head -n 1)"
log "building zlib (log: $work/zlib.log)"
(
    cd "$zlib_src"
    CHOST=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
        RANLIB=x86_64-w64-mingw32-ranlib CFLAGS=-O2 \
        ./configure "${zlib_configure[@]}" --prefix="$stage"
    make -j"$jobs" libz.a
    make install
) >"$work/zlib.log" 2>&1 || { tail -n 40 "$work/zlib.log" >&2; exit 1; }

# --- expat -----------------------------------------------------------------------
expat_src="$(find "$work" -maxdepth 1 -type d -name 'expat-*' | head -n 1)/expat"
sed -i "$expat_config_fix" "$expat_src/expat_config.h.cmake"
log "building expat (log: $work/expat.log)"
{
    cmake -S "$expat_src" -B "$work/expat-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_INSTALL_PREFIX="$stage" "${expat_options[@]}" &&
        cmake --build "$work/expat-build" -j"$jobs" &&
        cmake --install "$work/expat-build"
} >"$work/expat.log" 2>&1 || { tail -n 40 "$work/expat.log" >&2; exit 1; }

# --- install ---------------------------------------------------------------------
# Only ever a folder this script made (its stamp is there) or an empty one is replaced.
if [ -d "$prefix" ] && [ -n "$(ls -A "$prefix")" ]; then
    [ -f "$stamp" ] || { echo "vector-mingw: $prefix is not empty and not a folder this script built" >&2; exit 1; }
    rm -rf "$prefix"
fi
mkdir -p "$(dirname "$prefix")"
mv "$stage" "$prefix"
echo "$key zlib $zlib_version expat $expat_version" >"$stamp"
cd /
rm -rf "$work"
log "done: $(du -sh "$prefix" | cut -f1) in $prefix"
echo "$prefix"
