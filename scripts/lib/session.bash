# shellcheck shell=bash
# Sourced by the scripts that show Tovrin on a desktop (scripts/screenshots, scripts/desktops): a
# virtual X display, a private session bus, loop volumes and processes holding them. What is
# started goes into `pids`, what is mounted into `mounts`; the sourcing script sets `work` (its
# temporary folder) and calls stop_started and remove_volumes on exit.
# shellcheck disable=SC2154 # work is the sourcing script's
pids=()
mounts=()

stop_started() { stop_since 0; }

# Ends what was started after the mark (an index into pids), newest first.
stop_since() { # stop_since <mark>
    local i _
    for ((i = ${#pids[@]} - 1; i >= $1; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        # One stuck where it cannot take the signal (a panel deadlocked) is not waited for for ever.
        for _ in $(seq 50); do
            [[ $(ps -o stat= -p "${pids[i]}" 2>/dev/null) == [^Z]* ]] || break
            sleep 0.1
        done
        kill -KILL "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    pids=("${pids[@]:0:$1}")
}

# Unmounts the volumes and detaches the loop devices of this script's images, and no others.
remove_volumes() {
    local m image
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
    mounts=()
    for image in "$work"/*.img; do
        [[ -e $image ]] || continue
        losetup -j "$image" | cut -d: -f1 | xargs -r -n1 losetup -d
    done
}

start_xvfb() { # start_xvfb [WxH]: exports DISPLAY
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${1:-1280x800}x24" -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
    pids+=($!)
    local _
    for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
    [[ -s $work/display ]] || { echo "Xvfb did not start" >&2; return 1; }
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
}

# A session bus of its own; any X client started without one would start one of its own that stays.
start_bus() { # start_bus [configuration file]: exports DBUS_SESSION_BUS_ADDRESS
    local bus options=(--session)
    [[ -n ${1:-} ]] && options=(--config-file="$1")
    bus=$(dbus-daemon "${options[@]}" --fork --print-address=1 --print-pid=1 --nopidfile)
    DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
    export DBUS_SESSION_BUS_ADDRESS
    pids+=("$(sed -n 2p <<<"$bus")")
}

volume() { # volume <name> [size in MB]: an ext4 loop volume labelled and mounted under its name
    truncate -s "${2:-16}M" "$work/$1.img"
    mkfs.ext4 -q -L "$1" "$work/$1.img"
    mkdir -p "$work/mnt/$1"
    mount -o loop "$work/$1.img" "$work/mnt/$1"
    mounts+=("$work/mnt/$1")
}

hold() { # hold <volume> <process name>: a program of that name working in the volume
    mkdir -p "$work/bin"
    cp /bin/sleep "$work/bin/$2"
    (cd "$work/mnt/$1" && exec "$work/bin/$2" 3600) &
    pids+=($!)
}

# Prints the id of a shown window so titled, passing over the one given (another of that title).
wait_window() { # wait_window <title> [tenths of a second] [window id]
    local id="" _
    for _ in $(seq "${2:-100}"); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${3:-none}" | head -1 || true)
        [[ -n $id ]] && break
        sleep 0.1
    done
    [[ -n $id ]] || { echo "no window \"$1\"" >&2; return 1; }
    echo "$id"
}

# XFCE as a user has it: its settings daemon, window manager, panel (a StatusNotifier host with an
# XEmbed tray) with scripts/xfce/xfce4-panel.xml, and notification daemon. Needs XDG_CONFIG_HOME.
start_xfce() { # start_xfce <project root>
    export XDG_CURRENT_DESKTOP=XFCE
    mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
    cp "$1/scripts/xfce/xfce4-panel.xml" "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/"
    # The settings daemon would be started by the bus, without this environment: started here.
    /usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd >"$work/xfconfd.log" 2>&1 &
    pids+=($!)
    xfwm4 --compositor=off >"$work/xfwm4.log" 2>&1 &
    pids+=($!)
    xfce4-panel >"$work/panel.log" 2>&1 &
    pids+=($!)
    /usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd >"$work/notifyd.log" 2>&1 &
    pids+=($!)
}
