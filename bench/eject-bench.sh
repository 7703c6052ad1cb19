#!/usr/bin/env bash
# Eject timings on real loop volumes (needs root):
#   - `tovrin eject` on an idle volume against a plain `umount` + `losetup -d` of the same volume;
#   - in the quit-and-eject path, the time from the holder's exit to the reported success.
# Usage: bench/eject-bench.sh [build dir] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-15}
tovrin=$(realpath "$build/src/tovrin")
[[ $(id -u) -eq 0 ]] || { echo "needs root (loop devices)" >&2; exit 1; }

work=$(mktemp -d)
trap 'umount "$work/vol" 2>/dev/null || true; losetup -j "$work/img" -O NAME -n | xargs -r -n1 losetup -d; rm -rf "$work"' EXIT
truncate -s 64M "$work/img"
mkfs.ext4 -q -L Bench "$work/img"
mkdir "$work/vol"

now() { date +%s%N; }
attach() {
    dev=$(losetup -f --show "$work/img")
    mount "$dev" "$work/vol"
    # Some data in the cache, as after copying files onto the drive.
    head -c 8M /dev/urandom > "$work/vol/data"
}
median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.2f", m/1e6}'; }

tovrin_times=() plain_times=() release_times=()
for ((i = 0; i < rounds; i++)); do
    attach
    t0=$(now); "$tovrin" eject "$work/vol" >/dev/null; t1=$(now)
    tovrin_times+=($((t1 - t0)))

    attach
    t0=$(now); umount "$work/vol"; losetup -d "$dev"; t1=$(now)
    plain_times+=($((t1 - t0)))

    attach
    # A holder that notes the moment it exits on SIGTERM.
    sh -c 'trap "date +%s%N > \"$0/exit\"; exit 0" TERM; cd "$0/vol"; while :; do sleep 0.01; done' "$work" &
    sleep 0.3
    "$tovrin" eject --quit-holders "$work/vol" >/dev/null; t1=$(now)
    wait || true
    release_times+=($((t1 - $(cat "$work/exit"))))
done

tovrin_ms=$(printf '%s\n' "${tovrin_times[@]}" | median)
plain_ms=$(printf '%s\n' "${plain_times[@]}" | median)
release_ms=$(printf '%s\n' "${release_times[@]}" | median)
echo "rounds: $rounds (median wall times, 8 MiB written before each eject)"
echo "tovrin eject (idle volume):        $tovrin_ms ms"
echo "umount + losetup -d:               $plain_ms ms"
awk -v a="$tovrin_ms" -v b="$plain_ms" 'BEGIN { printf "ratio tovrin / plain:              %.2f\n", a / b }'
echo "holder exit -> success (quit path): $release_ms ms"
