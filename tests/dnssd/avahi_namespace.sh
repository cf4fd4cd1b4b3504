#!/bin/sh
# Started as the first process of a private network, mount and PID namespace (unshare --net
# --mount --pid --fork --mount-proc): brings up a system bus and an avahi-daemon of its own,
# publishes "Fax Room" (_ipp._tcp, port 631) and runs the given command. Everything started
# here ends with the namespace.
#   avahi_namespace.sh WORK-FOLDER (loopback|linklocal) COMMAND...
# WORK-FOLDER holds avahi-daemon.conf. "loopback" serves over lo alone; "linklocal" adds the
# veth pair vdzfax0/vdzfax1, whose IPv6 link-local addresses the daemon then serves.
set -eu
PATH=$PATH:/usr/sbin:/sbin
work=$1
links=$2
shift 2

ip link set lo up
ip link set lo multicast on
if [ "$links" = linklocal ]; then
  # Addresses are usable at once instead of after duplicate detection.
  echo 0 > /proc/sys/net/ipv6/conf/default/accept_dad
  ip link add vdzfax0 type veth peer name vdzfax1
  ip link set vdzfax0 up
  ip link set vdzfax1 up
  tries=0
  until ip -6 addr show dev vdzfax0 scope link | grep -q 'inet6 fe80'; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ]; then echo "vdzfax0 got no link-local address" >&2; exit 3; fi
    sleep 0.1
  done
fi

mount -t tmpfs tmpfs /run
mkdir -p /run/dbus
dbus-daemon --system --fork
avahi-daemon -D -f "$work/avahi-daemon.conf"

# The daemon serves only once it has announced its host name: state 2, running.
tries=0
state=
until case $state in *"int32 2"*) true ;; *) false ;; esac; do
  tries=$((tries + 1))
  if [ $tries -gt 200 ]; then echo "avahi-daemon never reached the running state: $state" >&2; exit 3; fi
  sleep 0.1
  state=$(dbus-send --system --print-reply=literal --dest=org.freedesktop.Avahi / \
    org.freedesktop.Avahi.Server.GetState 2>/dev/null || true)
done

avahi-publish -s "Fax Room" _ipp._tcp 631 > "$work/publish.out" 2>&1 &
tries=0
until grep -q "Established" "$work/publish.out"; do
  tries=$((tries + 1))
  if [ $tries -gt 200 ]; then cat "$work/publish.out" >&2; echo "the service was never established" >&2; exit 3; fi
  sleep 0.1
done

"$@"
