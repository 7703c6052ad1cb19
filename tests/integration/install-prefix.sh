#!/bin/sh
# An install under a prefix other than the configured one (as a packager or an /opt install does)
# is whole: the bus activation file names the holder service where this install put it. And it
# writes nothing outside its prefix: not the system bus's or polkit's files of a packaged copy.
set -eu
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /opt/tovrin >/dev/null
service=$(find "$dest" -name app.tovrin.Holders.service)
[ -n "$service" ] || { echo "no activation file installed" >&2; exit 1; }
exec_line=$(grep '^Exec=' "$service")
[ "$exec_line" = "Exec=/opt/tovrin/libexec/tovrin-holders" ] || { echo "$service: $exec_line" >&2; exit 1; }
[ -x "$dest/opt/tovrin/libexec/tovrin-holders" ] || { echo "the holder service is not where it is named" >&2; exit 1; }
[ -x "$dest/opt/tovrin/bin/tovrin" ] || { echo "tovrin is not installed under the prefix" >&2; exit 1; }
outside=$(find "$dest" -mindepth 1 -not -path "$dest/opt" -not -path "$dest/opt/tovrin" -not -path "$dest/opt/tovrin/*")
[ -z "$outside" ] || { echo "installed outside the prefix: $outside" >&2; exit 1; }
[ -f "$dest/opt/tovrin/share/polkit-1/actions/app.tovrin.holders.policy" ] || { echo "no polkit actions under the prefix" >&2; exit 1; }
