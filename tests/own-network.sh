#!/bin/sh
# Runs a command with a network of its own, so that tests run side by side:
# - a network namespace with only its own loopback, brought up: the stand-in configurator
#   that a test starts on 127.0.0.1:8020 (the address built into the program) is that
#   test's alone, and so are the abstract sockets (X servers, buses);
# - a mount namespace with folders of its own where an X server names files after its
#   display's number: a virtual display started with -displayfd takes the first number
#   whose abstract socket is free, :0 in every new network namespace, and would otherwise
#   replace another test's socket file in /tmp/.X11-unix (which the web process's sandbox
#   connects to) and its compiled keymap in /var/lib/xkb.
# Root makes them at once. Another user makes them in a user namespace of their own, in
# which they are root (unshare --map-root-user), and the command then runs as that user
# again, under their own id and without any privilege (a nested user namespace maps them
# back): a file that a test makes unwritable stays so, and what the command makes is
# theirs, named after their id where a program names things so (Wine's server folder).
set -eu
[ -d /tmp/.X11-unix ] || { mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix; }
setup='
  mount -t tmpfs -o mode=1777,size=1m own-x11-sockets /tmp/.X11-unix
  if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=755,size=4m own-xkb /var/lib/xkb; fi
  ip link set lo up'
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net --mount -- sh -c "$setup"'
  exec "$@"' own-network "$@"
fi
exec unshare --user --map-root-user --net --mount -- sh -c "$setup"'
  user=$1 group=$2
  shift 2
  exec unshare --user --map-user="$user" --map-group="$group" -- "$@"' own-network "$(id -u)" "$(id -g)" "$@"
