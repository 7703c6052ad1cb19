#!/bin/sh
# Runs a test in a private pid and mount namespace when it can (as root): the signals it sends and
# the mounts it changes cannot reach anything outside. TOVRIN_ISOLATED tells the test it is inside.
# Elsewhere the test runs as it is and skips what needs the namespace.
if [ "$(id -u)" = 0 ] && unshare --fork --pid --mount --mount-proc true 2>/dev/null; then
    exec unshare --fork --pid --mount --mount-proc /bin/sh -c \
        'mount --make-rprivate / && TOVRIN_ISOLATED=1 "$@"' isolated "$@"
fi
exec "$@"
