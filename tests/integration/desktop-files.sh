#!/bin/sh
# The files the desktop reads about Tovrin pass the desktop's own validators, and the completion
# script is valid bash.
set -eu
data=$1
desktop-file-validate "$data/tovrin.desktop"
appstreamcli validate --no-net --explain "$data/app.tovrin.Tovrin.metainfo.xml"
bash -n "$data/completion/tovrin"
