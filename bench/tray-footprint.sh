#!/usr/bin/env bash
# The tray program's footprint under a virtual X server with a StatusNotifier watcher:
#   - time from launch to the tray item's registration (the icon is up);
#   - resident memory once settled, and after the menu was opened;
#   - context switches while idle for 10 s (wakeups: 0 means it sleeps).
# Usage: bench/tray-footprint.sh [build dir] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
tovrin=$(realpath "$build/src/tovrin")
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
pids+=("$(sed -n 2p <<<"$bus")")
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
watcher=org.kde.StatusNotifierWatcher
/usr/bin/python3 -m dbusmock --session $watcher /StatusNotifierWatcher $watcher >/dev/null 2>&1 &
pids+=($!)
mock() { gdbus call --session -d $watcher -o /StatusNotifierWatcher -m "org.freedesktop.DBus.Mock.$1" -- "${@:2}"; }
for _ in $(seq 100); do mock GetCalls >/dev/null 2>&1 && break; sleep 0.1; done
mock AddProperties $watcher \
    "{'IsStatusNotifierHostRegistered': <true>, 'ProtocolVersion': <0>, 'RegisteredStatusNotifierItems': <@as []>}" >/dev/null
mock AddMethod $watcher RegisterStatusNotifierItem s "" "" >/dev/null

rss() { awk '/VmRSS/ {print $2 / 1024}' "/proc/$1/status"; }
switches() { awk '/voluntary_ctxt_switches/ {s += $2} END {print s}' "/proc/$1/status"; }
median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.1f", m}'; }

starts=() settled=() opened=() idle=()
for ((i = 0; i < rounds; i++)); do
    mock ClearCalls >/dev/null
    # Registration is watched on the bus with its own timestamp.
    dbus-monitor --session "member='RegisterStatusNotifierItem'" >"$work/monitor" 2>/dev/null &
    monitor=$!
    sleep 0.3
    t0=$(date +%s.%N)
    "$tovrin" >/dev/null 2>&1 &
    app=$!
    for _ in $(seq 500); do grep -q "member=RegisterStatusNotifierItem" "$work/monitor" && break; sleep 0.01; done
    t1=$(grep "member=RegisterStatusNotifierItem" "$work/monitor" | grep -o "time=[0-9.]*" | head -1 | cut -d= -f2)
    kill "$monitor"
    starts+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", (b - a) * 1000}')")
    sleep 3
    settled+=("$(rss "$app")")
    service=$(mock GetCalls | grep -o "RegisterStatusNotifierItem', \[<'[^']*'" | grep -o ":[0-9.]*")
    gdbus call --session -d "$service" -o /StatusNotifierItem -m org.kde.StatusNotifierItem.Activate -- 0 0 >/dev/null
    sleep 2
    opened+=("$(rss "$app")")
    s0=$(switches "$app")
    sleep 10
    idle+=("$(($(switches "$app") - s0))")
    kill "$app"
    wait "$app" 2>/dev/null || true
done

echo "rounds: $rounds ($(nproc) cores, $(ps -e --no-headers | wc -l) processes)"
echo "launch to tray item registered, ms (median): $(printf '%s\n' "${starts[@]}" | median)   all: ${starts[*]}"
echo "resident memory settled, MiB (median):       $(printf '%s\n' "${settled[@]}" | median)"
echo "resident memory after opening the menu, MiB: $(printf '%s\n' "${opened[@]}" | median)"
echo "context switches in 10 s idle (median):      $(printf '%s\n' "${idle[@]}" | median)"
