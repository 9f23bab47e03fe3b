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
# Making them needs root (CAP_SYS_ADMIN); the build registers its tests through this only
# where it can (see tests/CMakeLists.txt).
set -eu
[ -d /tmp/.X11-unix ] || { mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix; }
exec unshare --net --mount -- sh -c '
  mount -t tmpfs -o mode=1777,size=1m own-x11-sockets /tmp/.X11-unix
  if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=755,size=4m own-xkb /var/lib/xkb; fi
  ip link set lo up
  exec "$@"' own-network "$@"
