#!/usr/bin/env bash
# Runs a Windows program of the build under Wine on a virtual display of its own
# (with-display.sh), in the Wine prefix named by WINEPREFIX (copied first from
# ZELVO_WINEPREFIX_TEMPLATE, see wine-run.sh), whose desktop process is started first on
# that display.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${DISPLAY:-}" ] || [ -z "${ZELVO_IN_SESSION:-}" ]; then
  exec "$here/../engine/with-display.sh" "$0" "$@"
fi
# Made without Mono and Gecko, whose installers would otherwise wait for an answer. What
# it says is shown only when it fails, with its status, so that a failure says why.
log="$(mktemp)"
status=0
WINEDLLOVERRIDES="mscoree,mshtml=" "$here/wine-run.sh" wineboot -i >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "on-display.sh: wineboot -i ended with status $status:" >&2
  cat "$log" >&2
  rm -f "$log"
  exit "$status"
fi
rm -f "$log"
exec "$here/wine-run.sh" "$@"
