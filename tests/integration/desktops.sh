#!/bin/sh
# The light desktops (XFCE, LXQt, sway with waybar, none at all) in English and German with this
# build, installed into a folder of its own: the panel takes the item, the menu lists the volumes
# with whole holder names in the session's language, a blocked volume is a submenu, a click on the
# icon opens Tovrin's menu, a refused "Unlock & Eject" ends in an alert that leaves the volume, the
# first-run window opens, and without a tray the drives window opens by itself.
# Usage: desktops.sh <build dir>
set -eu
build=$(realpath "$1")
prefix=$(mktemp -d /tmp/tovrin-desktops.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
chmod 755 "$prefix"
TOVRIN_PREFIX=$prefix TOVRIN_DESKTOPS_OUT=$build/screenshots/desktops "$(dirname "$0")/../../scripts/desktops" light
