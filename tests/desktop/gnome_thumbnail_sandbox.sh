#!/bin/bash
# Runs a freedesktop thumbnailer the way GNOME's thumbnail factory runs it on Debian 12
# (gnome-desktop 43, libgnome-desktop-3-20 and libgnome-desktop-4-2): under bwrap, with only
# /usr and /etc/ld.so.cache of the system read-only, /bin, /lib, /lib64 and /sbin as the
# symbolic links (or read-only folders) they are, a fresh /proc and /dev, every namespace
# unshared (no network, no other processes), the sandbox ended with its caller, the working
# folder /, GIO_USE_VFS=local, a fresh folder of the factory's as /tmp (writable; the output
# goes there as /tmp/gnome-desktop-thumbnailer.png) and the file to thumbnail bound read-only
# into it as /tmp/gnome-desktop-file-to-thumbnail.EXT, EXT being the original's extension.
# The home folder and the display are not in the sandbox; the caller's environment is, as the
# factory passes its own on, and stands here as HOME, PATH and LANG of a plain session, with
# PITOOL_MEMORY_LIMIT when it is set.
#
# Left out: the seccomp filter the factory adds (compiled in memory by libseccomp), which
# refuses system calls no thumbnailer needs (ptrace, mount, unshare, keyctl, personality,
# sockets other than AF_UNIX and the like); pitool makes none of them.
#
# usage: gnome_thumbnail_sandbox.sh --in-chroot
#        gnome_thumbnail_sandbox.sh [--root DIR] [--pitool PROGRAM] [--probe]
#                                   THUMBNAILER SIZE INPUT OUTPUT
#   --root DIR        take /usr, /etc/ld.so.cache and the links from DIR (a chroot's tree run
#                     from outside it: bwrap cannot make namespaces inside a chroot)
#   --pitool PROGRAM  put PROGRAM into the sandbox as /usr/local/bin/pitool (a tmpfs over
#                     /usr/local/bin), for a pitool that is not installed
#   --in-chroot       only tell, by the exit status, whether this runs inside a chroot, where
#                     no sandbox can be made (0: a chroot): a chroot's root is no mount point
#                     of its own, so the mount table shows none at "/"
#   --probe           only start the sandbox once with /usr/bin/true, to see that it can be
#                     made here
# The thumbnailer's Exec line is expanded as the factory does (%s size, %i input, %o output,
# %u the original's URI, %% a percent sign). Its exit status is the thumbnailer's; OUTPUT is
# written only when the thumbnailer left its output file.
set -u

root=""
pitool=""
probe=0
while [ $# -gt 0 ]; do
    case $1 in
        --root) root=${2%/}; shift 2 ;;
        --pitool) pitool=$2; shift 2 ;;
        --probe) probe=1; shift ;;
        --in-chroot)
            [ -r /proc/self/mountinfo ] &&
                ! awk '$5 == "/" { found = 1 } END { exit !found }' /proc/self/mountinfo
            exit ;;
        *) break ;;
    esac
done

sandbox=(bwrap --ro-bind "$root/usr" /usr --ro-bind-try "$root/etc/ld.so.cache" /etc/ld.so.cache)
for dir in /bin /lib64 /lib /sbin; do
    if [ -L "$root$dir" ]; then
        sandbox+=(--symlink "$(readlink "$root$dir")" "$dir")
    elif [ -d "$root$dir" ]; then
        sandbox+=(--ro-bind "$root$dir" "$dir")
    fi
done
sandbox+=(--proc /proc --dev /dev --chdir / --setenv GIO_USE_VFS local --unshare-all
          --die-with-parent)
if [ -n "$pitool" ]; then
    sandbox+=(--tmpfs /usr/local/bin --ro-bind "$(realpath "$pitool")" /usr/local/bin/pitool)
fi
session=(env -i HOME=/home/gnome-user PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8)
[ -n "${PITOOL_MEMORY_LIMIT+set}" ] && session+=("PITOOL_MEMORY_LIMIT=$PITOOL_MEMORY_LIMIT")

if [ "$probe" = 1 ]; then
    exec "${session[@]}" "${sandbox[@]}" /usr/bin/true
fi

if [ $# -ne 4 ]; then
    echo "usage: $0 [--root DIR] [--pitool PROGRAM] [--probe] THUMBNAILER SIZE INPUT OUTPUT" >&2
    exit 2
fi
thumbnailer=$1 size=$2 input=$3 output=$4

exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer" | head -n 1)
if [ -z "$exec_line" ]; then
    echo "$thumbnailer: no Exec line" >&2
    exit 2
fi

outdir=$(mktemp -d)
trap 'rm -rf "$outdir"' EXIT
name=$(basename "$input")
inside_input=/tmp/gnome-desktop-file-to-thumbnail
[[ $name == *.* ]] && inside_input+=".${name##*.}"
inside_output=/tmp/gnome-desktop-thumbnailer.png
sandbox+=(--bind "$outdir" /tmp --ro-bind "$(realpath "$input")" "$inside_input")

# The factory splits the line as a shell would (our Exec has no quotes) and expands each word.
read -ra words <<<"$exec_line"
command=()
for word in "${words[@]}"; do
    word=${word//%%/$'\x01'}
    word=${word//%s/$size}
    word=${word//%i/$inside_input}
    word=${word//%o/$inside_output}
    word=${word//%u/file://$(realpath "$input")}
    command+=("${word//$'\x01'/%}")
done

"${session[@]}" "${sandbox[@]}" "${command[@]}"
status=$?
if [ -f "$outdir/gnome-desktop-thumbnailer.png" ]; then
    cp "$outdir/gnome-desktop-thumbnailer.png" "$output"
fi
exit "$status"
