#!/usr/bin/env bash
# Run inside a fresh Debian 12 chroot by scripts/check-packages, with the packages in
# /checks/debs: installs them with apt-get as a user would, checks what the desktop and the
# command line see, removes them and checks that none of their files stays behind. Each check
# prints "ok NAME" or "FAIL NAME: why"; the exit status is 1 when any failed.
set -uo pipefail
export DEBIAN_FRONTEND=noninteractive
cd /checks || exit 1
failed=0
ok() { echo "ok $1"; }
fail() { echo "FAIL $1: $2"; failed=1; }
check() {  # check NAME COMMAND...: ok when the command succeeds
  local name=$1
  shift
  if "$@"; then ok "$name"; else fail "$name" "'$*' failed"; fi
}

apt-get update -q || exit 1
# The tools the checks use, installed before the snapshot so that only the packages' own files
# are compared.
apt-get install -y -q --no-install-recommends file >/dev/null || exit 1

# Every file of the system, except what changes on its own (logs, apt's lists and caches).
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /checks \
    -o -path /var/log -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg \
    -o -path /root -o -path /run \) -prune -o -print | sort
}
snapshot >/checks/before.txt

mapfile -t packages < <(for deb in debs/*.deb; do dpkg-deb -f "$deb" Package; done)
echo "installing: ${packages[*]}"
if apt-get install -y -q ./debs/*.deb >/checks/install.log 2>&1; then
  ok "apt-get install ./*.deb"
else
  tail -n 20 /checks/install.log
  fail "apt-get install ./*.deb" "see above"
  exit 1
fi

check "pitool --version" pitool --version
check "pitool convert" pitool convert scene16.pi /tmp/scene16.png
check "the PNG is a PNG" sh -c 'file /tmp/scene16.png | grep -q "PNG image data, 640 x 400"'
check "the viewer is installed" test -x /usr/bin/mirelbok
check "the library's header" test -f /usr/include/mirelbok/pi.h

# What the packages hold, and what the system made of them (the caches that triggers fill).
dpkg -L "${packages[@]}" | sort -u >/checks/owned.txt
apt-get purge -y -q --autoremove "${packages[@]}" >/checks/purge.log 2>&1 ||
  fail "apt-get purge" "$(tail -n 5 /checks/purge.log)"
snapshot >/checks/after.txt
# Files that were not there before: the packages' own, and anything their installation made.
# Packages that were pulled in and autoremoved may leave files of their own (the system's
# account lists' backups, say); those are not the packages' to clean up, so only names that
# the packages held, or that name the product, count.
left=$(comm -13 /checks/before.txt /checks/after.txt |
  grep -Fx -f /checks/owned.txt -e '' || true)
left+=$(comm -13 /checks/before.txt /checks/after.txt | grep -Ei 'mirelbok|pitool|x-pi' || true)
if [ -z "$left" ]; then
  ok "no file of the packages is left behind"
else
  fail "no file of the packages is left behind" "these stay: $left"
fi
# Caches that triggers rebuilt must have forgotten the type and the loader again.
for cache in /usr/share/mime/mime.cache /usr/lib/*/gdk-pixbuf-2.0/2.10.0/loaders.cache; do
  if [ -f "$cache" ] && grep -aqiE 'x-pi|mirelbok' "$cache"; then
    fail "caches forget the packages" "$cache still names them"
  fi
done
exit "$failed"
