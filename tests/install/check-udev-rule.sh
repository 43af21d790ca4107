#!/usr/bin/env bash
# check-udev-rule.sh RULES_FILE: udev reads the logger's rule without
# complaint, and in a simulated "add" event the logger's USB serial port
# (maker "Qalvo LLC") gets the dialout group, mode 0660, the uaccess tag and
# ModemManager's ignore mark, while another maker's port gets none of that
# from this rule.
#
# udevadm verify checks the syntax where it exists (systemd 253 and later).
# The events are simulated with "udevadm test" on a made-up sysfs tree in a
# private mount namespace, so that nothing of the real system is read or
# changed. Exits 77 (skipped) when mount namespaces are not allowed here.
set -euo pipefail

rules="$(realpath "$1")"
name="$(basename "$rules")"

if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rules"
fi
if ! unshare -m true 2>/dev/null; then
  echo "no private mount namespace here: the event simulation is skipped"
  exit 77
fi

dialout="$(getent group dialout | cut -d: -f3)"
# Removed after the namespace and its mounts are gone.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
unshare -m bash -s "$rules" "$name" "$dialout" "$work" <<'SIMULATION' || status=$?
set -euo pipefail
rules="$1"; name="$2"; dialout="$3"; work="$4"
mkdir "$work/rules" "$work/dev"
cp "$rules" "$work/rules/"

mount --make-rprivate /
# Only this rule in /etc (beside the system's own rules in /usr/lib); the
# database and the /dev links that udevadm test writes go to throw-away folders.
mount --bind "$work/rules" /etc/udev/rules.d
touch "$work/dev/null"
mount --bind /dev/null "$work/dev/null"
mount --bind "$work/dev" /dev

# A USB device with a CDC ACM interface and its tty, as the kernel shows
# them, and an empty udev database (tags stay with a device from event to event).
fake_usb_port() {  # maker -> prints the USB device's sysfs path
  local maker="$1"
  mount -t tmpfs none /sys
  mount -t tmpfs none /run
  mkdir -p /sys/bus/usb /sys/class/tty
  local usb=/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1
  local tty=$usb/1-1:1.0/tty/ttyACM0
  mkdir -p "$tty"
  ln -s ../../../../bus/usb "$usb/subsystem"
  printf 'MAJOR=189\nMINOR=1\nDEVNAME=bus/usb/001/002\nDEVTYPE=usb_device\n' > "$usb/uevent"
  echo 1d50 > "$usb/idVendor"
  echo 6018 > "$usb/idProduct"
  echo "$maker" > "$usb/manufacturer"
  echo "Data Logger" > "$usb/product"
  ln -s ../../../../../bus/usb "$usb/1-1:1.0/subsystem"
  printf 'DEVTYPE=usb_interface\nINTERFACE=2/2/1\n' > "$usb/1-1:1.0/uevent"
  ln -s ../../../../../../../class/tty "$tty/subsystem"
  printf 'MAJOR=166\nMINOR=0\nDEVNAME=ttyACM0\n' > "$tty/uevent"
  echo 166:0 > "$tty/dev"
  echo "$usb"
}

simulate() {  # sysfs path -> udevadm test's output
  SYSTEMD_DEVICE_VERIFY_SYSFS=0 udevadm test --action=add "$1" 2>&1 || true
}

failed=0
fail() { echo "FAIL: $*"; failed=1; }

usb="$(fake_usb_port "Qalvo LLC")"
port="$(simulate "$usb/1-1:1.0/tty/ttyACM0")"
device="$(simulate "$usb")"
umount /sys /run

# Complaints about the file come as "<file>:<line> <text>" at the start of a line.
if grep -q "^/etc/udev/rules.d/$name:" <<<"$port"; then
  fail "udev complains about the rule:"; grep "^/etc/udev/rules.d/$name:" <<<"$port"
fi
grep -q "Reading rules file: /etc/udev/rules.d/$name" <<<"$port" || fail "udev did not read the rule"
grep -q "$name:[0-9]* GROUP $dialout\$" <<<"$port" || fail "the port does not get the dialout group ($dialout)"
grep -q "$name:[0-9]* MODE 0660\$" <<<"$port" || fail "the port does not get mode 0660"
grep -q '^TAGS=.*:uaccess:' <<<"$port" || fail "the port has no uaccess tag"
grep -q '^ID_MM_DEVICE_IGNORE=1$' <<<"$port" || fail "ModemManager is not told to leave the port alone"
grep -q '^ID_MM_DEVICE_IGNORE=1$' <<<"$device" || fail "ModemManager is not told to leave the USB device alone"

usb="$(fake_usb_port "Other Maker Inc")"
other="$(simulate "$usb/1-1:1.0/tty/ttyACM0")$(simulate "$usb")"
umount /sys /run
grep -q "$name:[0-9]" <<<"$other" && fail "the rule acts on another maker's port"
grep -q '^ID_MM_DEVICE_IGNORE=' <<<"$other" && fail "another maker's port is hidden from ModemManager"
grep -q '^TAGS=.*:uaccess:' <<<"$other" && fail "another maker's port is given to the seat's user"

if [ "$failed" -ne 0 ]; then
  echo "--- simulated event of the logger's port:"; echo "$port"
  exit 1
fi
echo "the rule gives the logger's port to the dialout group and the seat's user, and hides it from ModemManager"
SIMULATION
exit $status
