#!/usr/bin/env bash
# Run inside a fresh Debian 12 chroot by scripts/check-packages, with the packages in
# /checks/debs, in two steps:
#   installed_checks.sh install   installs them with apt-get as a user would, and checks what
#                                 the desktop and the command line see;
#   installed_checks.sh remove    removes them and checks that none of their files stays.
# (GNOME's thumbnail sandbox cannot be made inside a chroot; check-packages runs it from outside
# between the two.) Each check prints "ok NAME" or "FAIL NAME: why"; the exit status is 1 when
# any failed.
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
# check_equal NAME EXPECTED ACTUAL
check_equal() {
  if [ "$2" = "$3" ]; then ok "$1"; else fail "$1" "expected '$2', got '$3'"; fi
}

# Every file of the system, except what changes on its own (logs, apt's lists and caches).
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /checks \
    -o -path /var/log -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg \
    -o -path /root -o -path /run \) -prune -o -print | sort
}

packages() {
  local deb
  for deb in debs/*.deb; do dpkg-deb -f "$deb" Package; done
}

install_and_check() {
  apt-get update -q >/dev/null || exit 1
  # The tools the checks use, installed before the snapshot so that only the packages' own
  # files are compared: GIO's and KDE's view of file types, the GNOME thumbnailer of
  # gdk-pixbuf, file(1).
  apt-get install -y -q --no-install-recommends file libglib2.0-bin kde-cli-tools \
    libgdk-pixbuf2.0-bin >/checks/tools.log 2>&1 || { tail -n 20 /checks/tools.log; exit 1; }
  snapshot >/checks/before.txt

  mapfile -t names < <(packages)
  echo "installing: ${names[*]}"
  if apt-get install -y -q ./debs/*.deb >/checks/install.log 2>&1; then
    ok "apt-get install ./*.deb"
  else
    tail -n 20 /checks/install.log
    fail "apt-get install ./*.deb" "see above"
    exit 1
  fi

  # Pictures: a PI file, the same file under another name, and a text file that starts "Pi".
  mkdir -p /tmp/files
  cp scene16.pi /tmp/files/scene16.pi
  cp scene16.pi /tmp/files/renamed.dat
  printf 'Pi is about 3.14159, and this is a text file.\n' >/tmp/files/notes.txt
  local file expected gio kde
  for file in scene16.pi renamed.dat notes.txt; do
    expected=image/x-pi
    [ "$file" = notes.txt ] && expected=text/plain
    gio=$(gio info -a standard::content-type "/tmp/files/$file" |
      sed -n 's/^ *standard::content-type: //p')
    check_equal "gio info: $file is $expected" "$expected" "$gio"
    kde=$(kmimetypefinder5 "/tmp/files/$file" 2>/dev/null | head -n 1)
    check_equal "kmimetypefinder5: $file is $expected" "$expected" "$kde"
  done

  check "pitool --version" pitool --version
  check "pitool convert" pitool convert scene16.pi /tmp/scene16.png
  check "pitool thumbnail" pitool thumbnail -s 128 scene16.pi /tmp/thumbnail.png
  check "the thumbnail is 128 x 80" sh -c 'file /tmp/thumbnail.png | grep -q "128 x 80"'
  check "gdk-pixbuf-thumbnailer" gdk-pixbuf-thumbnailer -s 128 /tmp/files/scene16.pi /tmp/gdk.png
  check "its thumbnail is 128 x 80" sh -c 'file /tmp/gdk.png | grep -q "128 x 80"'
  local qt5 qt6
  qt5=$(./read_with_qt5 scene16.pi 2>&1 | head -n 1)
  qt6=$(./read_with_qt6 scene16.pi 2>&1 | head -n 1)
  check_equal "a Qt 5 program reads the picture" "640x400 format=3" "${qt5% colours=*}"
  check_equal "a Qt 6 program reads the same picture" "$qt5" "$qt6"
  # A Python program with Pillow, through python3-mirelbok and the library it loads by soname.
  local pillow
  pillow=$(cd /tmp && python3 -c 'import mirelbok.pillow; from PIL import Image
im = Image.open("/checks/scene16.pi"); im.load()
print(im.format, im.mode, im.size[0], im.size[1], im.info["pi_complete"])' 2>&1 | tail -n 1)
  check_equal "Pillow reads the picture through python3-mirelbok" "PI P 640 400 True" "$pillow"
  check "Pillow writes a PI file that pitool reads" sh -c 'cd /tmp && python3 -c "import mirelbok.pillow; from PIL import Image
Image.open(\"/checks/scene16.pi\").save(\"/tmp/pillow.pi\", comment=\"saved by Pillow\")" &&
pitool info /tmp/pillow.pi | grep -q "saved by Pillow"'
  check "the viewer is installed" test -x /usr/bin/mirelbok
  check "the library's header" test -f /usr/include/mirelbok/pi.h
  check "pitool's manual page" test -f /usr/share/man/man1/pitool.1.gz
  check "the KDE thumbnailer" test -f /usr/lib/x86_64-linux-gnu/qt5/plugins/kf5/thumbcreator/mirelbokthumbnail.so
  # GIMP (which the plug-in's package brings) finds the plug-in and opens a PI file with it,
  # in batch mode with no display, as a user's script would.
  check "the GIMP plug-in" test -x /usr/lib/gimp/2.0/plug-ins/file-pi/file-pi
  local gimp_home gimp_says
  gimp_home=$(mktemp -d /tmp/gimp-home.XXXXXX)
  gimp_says=$(HOME=$gimp_home gimp -i -d -f -b '(let ((img (car (gimp-file-load RUN-NONINTERACTIVE "/checks/scene16.pi" "scene16.pi")))) (gimp-message (string-append "opened " (number->string (car (gimp-image-width img))) " x " (number->string (car (gimp-image-height img))))))' -b '(gimp-quit 0)' 2>&1 | sed -n 's/^script-fu-Warning: //p')
  rm -rf "$gimp_home"
  check_equal "GIMP opens a PI file through the plug-in" "opened 640 x 400" "$gimp_says"
  check "the page's index.html" test -f /usr/share/mirelbok/web/index.html
  check "the page's script, with the module inside" sh -c 'grep -q Mirelbok /usr/share/mirelbok/web/app.js'
  dpkg -L "${names[@]}" | sort -u >/checks/owned.txt
}

remove_and_check() {
  mapfile -t names < <(packages)
  apt-get purge -y -q --autoremove "${names[@]}" >/checks/purge.log 2>&1 ||
    fail "apt-get purge" "$(tail -n 5 /checks/purge.log)"
  snapshot >/checks/after.txt
  # Files that were not there before: the packages' own, and anything their installation made.
  # Packages that were pulled in and autoremoved may leave files of their own (the system's
  # account lists' backups, say); those are not these packages' to clean up, so only names that
  # the packages held, or that name the product, count.
  local new left
  new=$(comm -13 /checks/before.txt /checks/after.txt)
  left=$(printf '%s\n' "$new" | grep -Fx -f /checks/owned.txt || true)
  left+=$'\n'$(printf '%s\n' "$new" | grep -Ei 'mirelbok|pitool|x-pi' || true)
  # A folder the packages shared with one that stays installed (GIMP's fonts keep
  # /usr/share/metainfo) is that package's now.
  local path kept=""
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
    kept+="$path"$'\n'
  done <<<"$left"
  left=${kept%$'\n'}
  if [ -z "$left" ]; then
    ok "no file of the packages is left behind"
  else
    fail "no file of the packages is left behind" "these stay: $left"
  fi
  # The caches that triggers rebuilt must have forgotten the type and the loader again.
  local cache
  for cache in /usr/share/mime/mime.cache /usr/lib/*/gdk-pixbuf-2.0/2.10.0/loaders.cache; do
    # (image/x-pi ends where the name does: image/x-pict is another type.)
    if [ -f "$cache" ] && grep -aqE 'image/x-pi([^a-z0-9.+-]|$)|mirelbok|pixbufloader-pi' "$cache"; then
      fail "the caches forget the packages" "$cache still names them"
    fi
  done
}

case ${1:-} in
  install) install_and_check ;;
  remove) remove_and_check ;;
  *) echo "usage: $0 install|remove" >&2; exit 2 ;;
esac
exit "$failed"
