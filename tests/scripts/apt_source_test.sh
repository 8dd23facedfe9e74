#!/usr/bin/env bash
# The scripts take the Debian archive from the machine's apt sources: apt_debian_uri
# finds the first release entry of type deb in either form, skips what apt skips, and
# fails with a message when there is none; and no script names a mirror itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/lib/apt-source.sh
source "$root/scripts/lib/apt-source.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {
    local name="$1" want="$2" got
    got=$(apt_debian_uri "$work/$name" 2>&1) || got="failed: $got"
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: got '$got', want '$want'"
        failures=$((failures + 1))
    fi
}

# One-line form: source lines, options and the security archive are passed by.
mkdir -p "$work/one-line/sources.list.d"
printf '%s\n' '# deb http://commented.example/debian bookworm main' \
    'deb-src http://source.example/debian bookworm main' \
    'deb [arch=amd64 signed-by=/k.gpg] http://security.example/debian-security bookworm-security main' \
    'deb [ arch=amd64 ] http://first.example/debian/ bookworm main' \
    'deb http://second.example/debian bookworm main' >"$work/one-line/sources.list"
expect one-line http://first.example/debian

# deb822 form, last stanza without a blank line after it.
mkdir -p "$work/deb822/sources.list.d"
printf '%s\n' 'Types: deb' 'URIs: http://security.example/debian-security' \
    'Suites: bookworm-security' '' 'Types: deb-src deb' '# a comment' \
    'URIs: http://main.example/debian' 'Suites: bookworm bookworm-updates' \
    >"$work/deb822/sources.list.d/debian.sources"
printf 'Components: main' >>"$work/deb822/sources.list.d/debian.sources"
expect deb822 http://main.example/debian

# A disabled stanza and files apt does not read are passed by; name order counts.
mkdir -p "$work/mixed/sources.list.d"
printf '%s\n' 'Enabled: no' 'Types: deb' 'URIs: http://off.example/debian' 'Suites: bookworm' \
    >"$work/mixed/sources.list.d/a.sources"
printf 'deb http://ignored.example/debian bookworm main\n' \
    >"$work/mixed/sources.list.d/b.list.disabled"
printf 'deb http://listed.example/debian bookworm main\n' >"$work/mixed/sources.list.d/c.list"
expect mixed http://listed.example/debian

mkdir -p "$work/none/sources.list.d"
expect none "failed: no Debian archive of type deb in the apt sources of $work/none"

# No script names a package mirror.
if grep -nE 'https?://[a-z0-9.-]*(debian|ubuntu|mirror)[a-z0-9.-]*\.(org|net|com)' \
    "$root"/scripts/*.sh "$root"/scripts/lib/*.sh; then
    echo "FAIL: a script names a mirror"
    failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "apt sources: all cases pass"
exit $failures
