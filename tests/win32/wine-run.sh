#!/usr/bin/env bash
# Runs a Windows program of the build under Debian's Wine (64-bit loader), in a Wine
# prefix of the build's own, with Wine's own messages silenced.
set -euo pipefail
: "${WINEPREFIX:=${ZELVO_WINEPREFIX:-$(pwd)/wineprefix}}"
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer is offered when the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=}"
exec /usr/lib/wine/wine64 "$@"
