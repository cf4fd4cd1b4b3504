#!/bin/sh
# Checks an installed tree (a DESTDIR, an unpacked package) on its own: every file a user and
# the scheduler need is there, every program and library finds its libraries in the tree or
# the system (never in a build folder), and each program runs from there with a clean
# environment, the headless print included.
#   check_tree.sh ROOT PREFIX SOURCE-DIR BUILD-DIR
set -eu
root=$1
prefix=$2
src=$3
build=$4
tree=$root$prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

bundle=$(find "$tree/lib" -type d -name VuruzoDoz.plugin | head -n 1)
[ -n "$bundle" ] || fail "no VuruzoDoz.plugin under $tree/lib"
backend=$(find "$root" -path '*/cups/backend/vuruzodoz' -type f | head -n 1)
for f in bin/pdehost bin/pelmora-abook bin/pelmora-abook-device bin/pelmora-device bin/vuruzodoz-addressbook \
         share/ppd/vuruzodoz/VuruzoDozFax.ppd \
         share/applications/com.brenlo.dvk.VuruzoDozAddressBook.desktop \
         share/man/man1/pdehost.1 share/man/man1/pelmora-abook.1 share/man/man1/pelmora-device.1 \
         share/man/man1/vuruzodoz-addressbook.1; do
  [ -e "$tree/$f" ] || [ -e "$tree/$f.gz" ] || fail "$f is not installed"
done
for optional in vuruzodoz-setup vuruzodoz-agent vuruzodoz-sentfaxes; do
  if [ -e "$build/bin/$optional" ]; then
    [ -x "$tree/bin/$optional" ] || fail "$optional is built but not installed"
    [ -e "$tree/share/man/man1/$optional.1" ] || [ -e "$tree/share/man/man1/$optional.1.gz" ] ||
      fail "$optional has no manual page"
  fi
done
# The session programs' autostart entries: program, entry, what the entry starts.
for session in "vuruzodoz-agent com.brenlo.dvk.VuruzoDozAgent.desktop" \
               "vuruzodoz-sentfaxes com.brenlo.dvk.VuruzoDozFaxNotices.desktop --notify"; do
  set -- $session
  program=$1 entry=$2 args=${3:-}
  [ -e "$build/bin/$program" ] || continue
  autostart=$(find "$root" -path "*/xdg/autostart/$entry" | head -n 1)
  if [ -z "$autostart" ]; then
    fail "the autostart entry of $program is not installed"
  elif ! grep -Eq "^Exec=\"?$prefix/bin/$program\"?${args:+ $args}\$" "$autostart"; then
    fail "the autostart entry does not start $prefix/bin/$program${args:+ $args}: $(grep ^Exec= "$autostart")"
  fi
  case $autostart in
    "$root/etc/"*|"$root$prefix/etc/"*) ;;
    *) fail "the autostart entry $autostart is not in the system's etc" ;;
  esac
done
if [ -n "$bundle" ]; then
  for f in Contents/Info.plist Contents/Linux/VuruzoDoz Contents/Resources/en.lproj/Localizable.strings \
           Contents/Resources/de.lproj/Localizable.strings Contents/Resources/Layouts/FaxSetting.json \
           Contents/Resources/VuruzoDoz.help; do
    [ -e "$bundle/$f" ] || fail "the bundle lacks $f"
  done
fi

# The printer description as CUPS takes it, without a single warning.
ppd="$tree/share/ppd/vuruzodoz/VuruzoDozFax.ppd"
if [ -e "$ppd" ]; then
  out=$(cupstestppd -W all "$ppd" 2>&1) || fail "cupstestppd -W all refuses the installed PPD: $out"
  case $out in *WARN*) fail "cupstestppd -W all warns about the installed PPD: $out" ;; esac
fi

# The scheduler runs a backend of mode 0755 as its own user; 0700 would make it run as root.
if [ -z "$backend" ]; then
  fail "the backend is not in a cups/backend folder"
else
  mode=$(stat -c %a "$backend")
  [ "$mode" = 755 ] || fail "the backend has mode $mode, not 755"
fi
desktop="$tree/share/applications/com.brenlo.dvk.VuruzoDozAddressBook.desktop"
if [ -e "$desktop" ] && ! grep -Eq "^Exec=\"?$prefix/bin/vuruzodoz-addressbook" "$desktop"; then
  fail "the desktop entry does not start $prefix/bin/vuruzodoz-addressbook: $(grep ^Exec= "$desktop")"
fi

# Libraries: nothing missing, nothing taken from the build.
for elf in $(find "$root" -type f \( -perm -u+x -o -name '*.so*' \) | sort); do
  head -c 4 "$elf" | grep -q ELF || continue
  out=$(env -i PATH=/usr/bin:/bin ldd "$elf" 2>&1) || { fail "ldd $elf: $out"; continue; }
  case $out in
    *"not found"*) fail "$elf misses libraries: $(echo "$out" | grep 'not found' | tr -s ' \t' ' ')" ;;
  esac
  case $out in *"$build"*) fail "$elf takes libraries from the build: $out" ;; esac
  if readelf -d "$elf" | grep -q "$build"; then fail "$elf has a run path into the build"; fi
done

# Each program from the tree alone: no library path, no bundle named, a fresh home.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
clean() { env -i PATH=/usr/bin:/bin HOME="$home" LANGUAGE=en QT_QPA_PLATFORM=offscreen "$@"; }
for p in "$tree"/bin/*; do
  # Run only by pelmora-abook, below.
  [ "$(basename "$p")" = pelmora-abook-device ] && continue
  out=$(clean "$p" --help 2>&1) || fail "$(basename "$p") --help: exit $?: $out"
  case $out in *[Uu]sage*|*--help*) ;; *) fail "$(basename "$p") --help printed no usage: $out" ;; esac
done
# pelmora-abook runs its device commands from the program beside it.
out=$(clean env PELMORA_SETTINGS="$home/none.json" "$tree/bin/pelmora-abook" device show 2>&1) || true
case $out in *"no device is set up"*) ;; *) fail "pelmora-abook device show from the tree: $out" ;; esac
# The backend without arguments lists the device class it serves, as the scheduler asks it.
if [ -n "$backend" ]; then
  out=$(clean "$backend" 2>&1) || fail "the backend listing its devices: exit $?: $out"
  case $out in *vuruzodoz*) ;; *) fail "the backend names no vuruzodoz device class: $out" ;; esac
fi
settings=$(clean "$tree/bin/pdehost" --ppd "$tree/share/ppd/vuruzodoz/VuruzoDozFax.ppd" \
  --script "$src/samples/print-fax.json" --transcript /dev/null --settings-out - 2>&1) ||
  fail "the headless print from the tree: exit $?: $settings"
case $settings in
  *'"com.brenlo.dvk.print.printsettings.DFaxDestinationName1": "Head Office"'*) ;;
  *) fail "the headless print wrote other settings: $settings" ;;
esac

[ $failures -eq 0 ] || exit 1
echo "the tree at $root$prefix is whole and runs"
