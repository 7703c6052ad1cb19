#!/bin/sh
# Runs a test in a private pid and mount namespace when it can (as root): the signals it sends and
# the mounts it changes cannot reach anything outside, and the loop volumes already mounted on the
# machine are out of its sight (detached inside the namespace only). TOVRIN_ISOLATED tells the test
# it is inside. Elsewhere the test runs as it is and skips what needs the namespace.
if [ "$(id -u)" = 0 ] && unshare --fork --pid --mount --mount-proc true 2>/dev/null; then
    exec unshare --fork --pid --mount --mount-proc /bin/bash -c '
        mount --make-rprivate / || exit 1
        # Tovrin keeps a record of failed writes for the boot there: the tests keep their own.
        mkdir -p /run/tovrin && mount -t tmpfs -o mode=755 tovrin-test-records /run/tovrin || exit 1
        findmnt -rn -o TARGET,SOURCE | awk "\$2 ~ /^\/dev\/loop/ { print \$1 }" | sort -r |
            while read -r target; do
                umount -l "$(printf "%b" "$target")" 2>/dev/null
            done
        TOVRIN_ISOLATED=1 "$@"; exit $?' isolated "$@"
fi
exec "$@"
