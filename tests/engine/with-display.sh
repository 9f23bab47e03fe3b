#!/usr/bin/env bash
# Runs a command on a virtual display of its own, with a session bus and the accessibility
# bus, as a desktop session would offer them. Everything started here stops with it.
set -euo pipefail
if [ -z "${ZELVO_IN_SESSION:-}" ]; then
  exec env ZELVO_IN_SESSION=1 dbus-run-session -- "$0" "$@"
fi
tmp="$(mktemp -d)"
# A runtime folder of the session's own: the accessibility bus's socket is named there after
# the display's number, which tests in network namespaces of their own share.
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
exec 3>"$tmp/display"
# ZELVO_SCREEN gives another screen size (WIDTHxHEIGHTxDEPTH).
Xvfb -displayfd 3 -screen 0 "${ZELVO_SCREEN:-1920x1080x24}" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  kill ${atspi:-} "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.05
done
[ -s "$tmp/display" ] || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
# Under a virtual display the engine draws without compositing.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export NO_AT_BRIDGE=0
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
atspi=$!
"$@"
