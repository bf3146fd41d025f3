#!/bin/sh
# The desktop's volume monitor mounts a plugged-in card for real: a card
# image labelled TR-VIDEOS, listed in an fstab as a user-mountable volume
# that nobody has mounted, which GIO's own (native) volume monitor reports.
# Everything happens in a mount namespace of this test's own (unshare -m),
# with its own /etc/fstab and /media, under a session bus of its own
# (dbus-run-session), so the machine's mounts, files and buses are never
# touched.
#
#   desktop_volumes_mount.sh PROBE
#
# Exit status 77 (skipped) when the machine cannot give the test that room:
# not root, no unshare or dbus-run-session, or no ext2 in the kernel.
set -eu
probe=$1
skip() {
    echo "skipped: $*" >&2
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root for a mount namespace"
command -v unshare >/dev/null || skip "no unshare"
command -v dbus-run-session >/dev/null || skip "no dbus-run-session"
mkfs=$(command -v mkfs.ext2 || echo /sbin/mkfs.ext2)
[ -x "$mkfs" ] || skip "no mkfs.ext2"
grep -qw ext2 /proc/filesystems || skip "the kernel mounts no ext2"
unshare -m true 2>/dev/null || skip "no mount namespace allowed"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
truncate -s 8M "$dir/card.img"
"$mkfs" -q -L TR-VIDEOS "$dir/card.img"
{ cat /etc/fstab 2>/dev/null || true; echo "$dir/card.img /media/TR-VIDEOS ext2 user,noauto 0 0"; } \
    >"$dir/fstab"

# Inside: a private /media and /etc/fstab; the card is mounted there by the
# probe (through GIO), and unmounted again before the namespace goes.
unshare -m sh -c '
    set -e
    mount --make-rprivate /
    mount -t tmpfs trevalon-test /media
    mkdir /media/TR-VIDEOS
    mount --bind "$1/fstab" /etc/fstab
    grep -q " /media/TR-VIDEOS " /proc/self/mounts && exit 1
    status=0
    dbus-run-session -- "$2" /media/TR-VIDEOS 2>"$1/probe.log" || status=$?
    # The bus daemon complains when it may not raise its file limit.
    grep -v "fd limit" "$1/probe.log" >&2 || true
    grep -q " /media/TR-VIDEOS " /proc/self/mounts || status=1
    umount /media/TR-VIDEOS 2>/dev/null || true
    exit $status
' sh "$dir" "$probe"
