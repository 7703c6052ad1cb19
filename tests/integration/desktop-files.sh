#!/bin/sh
# The files the desktop reads about Tovrin pass the desktop's own validators, the completion script
# is valid bash, and the manual pages format cleanly.
set -eu
data=$1
desktop-file-validate "$data/tovrin.desktop"
appstreamcli validate --no-net --explain "$data/app.tovrin.Tovrin.metainfo.xml"
bash -n "$data/completion/tovrin"
# The manual pages format without a warning.
for page in "$data"/man/*.[18]; do
    warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "$page: $warnings" >&2; exit 1; }
done
