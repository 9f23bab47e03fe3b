#!/usr/bin/env bash
# Developer commands: ./dev.sh demo | test | bench | fuzz | build | check | package | windows | deps
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${ZELVO_BUILD_DIR:-$here/build}"
# The core alone, built by clang with AddressSanitizer and UndefinedBehaviorSanitizer,
# with the fuzz targets.
check_build="${ZELVO_CHECK_BUILD_DIR:-$here/build-check}"
# The Windows program, cross-built with mingw-w64; its tests run under Wine.
windows_build="${ZELVO_WINDOWS_BUILD_DIR:-$here/build-windows}"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev bubblewrap xdg-dbus-proxy
  googletest libgtest-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core
  dbus dbus-bin at-spi2-core
  python3 python3-gi gir1.2-atspi-2.0 python3-xlib
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine64 wine64-preloader librsvg2-bin weston xwayland
  dpkg-dev lintian locales iproute2
  acl attr
)

# Without Wine's preloader (which Debian's wine64 only suggests), Wine's loader sometimes
# finds its heap where the system's shared data page must go, at 0x7ffe0000, and ends with
# status 1 before the program has run (see tests/wine/wine-run.sh).
#
# The Windows tests run the program under three system code pages, which Wine takes from
# the locale (Windows-1252, UTF-8, the double-byte 932); Wine names files on the Linux side
# in the locale's character set, so each locale must exist for file names outside ASCII.
locales=(fr_FR hi_IN ja_JP)

deps() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  local l
  for l in "${locales[@]}"; do
    locale -a 2>/dev/null | grep -qx "$l.utf8" || $sudo localedef -i "$l" -f UTF-8 "$l.UTF-8"
  done
}

build() {
  deps
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$jobs"
}

build_check() {
  deps
  cmake -S "$here" -B "$check_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_COMPILER=clang -DZELVO_BUILD_GTK=OFF -DZELVO_SANITIZE=ON -DZELVO_FUZZ=ON >/dev/null
  cmake --build "$check_build" -j "$jobs"
}

package() {
  build
  (cd "$build" && cpack -G DEB >/dev/null)
  echo "Debian package: $(ls "$build"/zelvo-configurateur_*_amd64.deb)"
}

windows() {
  deps
  cmake -S "$here" -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$windows_build" -j "$jobs"
  echo "Windows program: $windows_build/Project1.exe"
}

verdict() { if [ "$1" -eq 0 ]; then echo "passed"; else echo "FAILED"; fi; }

run_tests() {
  package
  build_check
  windows
  # The three builds' tests run side by side, as their tests do (each test that starts a
  # server has a network of its own, each test under Wine a prefix of its own). The Linux
  # tests write as they go; the two others write into logs, shown whole when they end.
  local logs
  logs="$(mktemp -d)"
  local start=$SECONDS status=0 check_status=0 windows_status=0 check_pid windows_pid
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$check_build" --output-on-failure -j "$jobs" --timeout 300 >"$logs/check" 2>&1 &
  check_pid=$!
  # Where no test can have a network of its own (see tests/own-network.sh), the tests of
  # both programs that serve 127.0.0.1:8020 would meet: the Windows run waits for the
  # Linux one, whose locks order only its own tests.
  if "$here/tests/own-network.sh" true 2>/dev/null; then
    ctest --test-dir "$windows_build" --output-on-failure -j "$jobs" --timeout 600 >"$logs/windows" 2>&1 &
  else
    echo "No network of its own can be made here: the Windows tests run after the Linux ones."
    (while [ ! -e "$logs/linux-done" ]; do sleep 1; done
     exec ctest --test-dir "$windows_build" --output-on-failure -j "$jobs" --timeout 600) >"$logs/windows" 2>&1 &
  fi
  windows_pid=$!
  # Background commands ignore an interrupt: they are ended with this script.
  trap "kill $check_pid $windows_pid 2>/dev/null || true; rm -rf '$logs'" EXIT
  echo "--- the Linux program: the unit tests, the engine-backed tests, the Debian package ---"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 || status=$?
  touch "$logs/linux-done"
  wait $check_pid || check_status=$?
  echo "--- the core under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets on their seeds ---"
  cat "$logs/check"
  wait $windows_pid || windows_status=$?
  echo "--- the Windows program and its tests under Wine ---"
  cat "$logs/windows"
  trap - EXIT
  rm -rf "$logs"
  echo "--- Linux: $(verdict $status); sanitizers and fuzz: $(verdict $check_status); Windows under Wine:" \
    "$(verdict $windows_status); the three test runs took $((SECONDS - start)) s together ---"
  [ $status -eq 0 ] && [ $check_status -eq 0 ] && [ $windows_status -eq 0 ]
}

bench() {
  build
  # In a network of its own where one can be made (as root), so that its stand-in
  # configurator on 127.0.0.1:8020 meets no test's or demo's.
  local own=()
  if "$here/tests/own-network.sh" true 2>/dev/null; then own=("$here/tests/own-network.sh"); fi
  "${own[@]}" "$here/tests/engine/with-display.sh" /usr/bin/python3 "$here/bench/run.py"
}

fuzz() {
  build_check
  local seconds="${ZELVO_FUZZ_SECONDS:-60}"
  local status=0
  for target in settings address codepage title; do
    local found="$check_build/tests/fuzz-corpus/$target"
    local crashes="$check_build/fuzz-crashes/$target"
    mkdir -p "$found" "$crashes"
    echo "--- fuzz_$target for ${seconds}s (new inputs: $found; crashes: $crashes) ---"
    "$check_build/tests/fuzz_$target" -max_total_time="$seconds" -max_len=65536 \
      -artifact_prefix="$crashes/" "$found" "$here/tests/fuzz/corpus/$target" || status=$?
  done
  [ $status -eq 0 ] || echo "A crash was found: keep its input in tests/fuzz/corpus/ as a regression case."
  return $status
}

demo() {
  build
  local out="$here/demo-output"
  mkdir -p "$out"
  rm -f "$out/export.txt" "$out/requests.jsonl" "$out/configurator.pid" "$out/screenshot.png"
  # The host writes the settings file in the ANSI code page (Windows-1252).
  printf '[General]\r\nVersion=1\r\n\r\n[Utilisateur]\r\nIdentifiant=demo.zelvo\r\nMDP=mot-de-passe-d\xe9mo\r\n' >"$out/settings.ini"

  local simulate=()
  local headless=0
  if [ -z "${DISPLAY:-}" ]; then
    headless=1
    simulate=(--simulate-user)
  fi
  /usr/bin/python3 "$here/standin/configurator.py" "${simulate[@]}" --record "$out/requests.jsonl" \
    --ready-file "$out/configurator.pid" --lifetime 900 &
  demo_server=$!
  demo_xvfb=""
  trap 'kill $demo_server ${demo_xvfb:-} 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -s "$out/configurator.pid" ] && break; sleep 0.1; done

  if [ $headless -eq 1 ]; then
    echo "No display: running under Xvfb with the stand-in's simulated user."
    local display=":$((90 + RANDOM % 100))"
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    demo_xvfb=$!
    sleep 1
    export DISPLAY="$display" WEBKIT_DISABLE_COMPOSITING_MODE=1
    (
      # A screenshot while the configurator is on screen.
      for _ in $(seq 100); do
        if grep -q '"/Accueil' "$out/requests.jsonl" 2>/dev/null; then
          import -window root "$out/screenshot.png" 2>/dev/null || true
          break
        fi
        sleep 0.05
      done
    ) &
  fi

  echo "Starting Project1 (configurator on http://127.0.0.1:8020)..."
  "$build/Project1" "$out/export.txt" "$out/settings.ini"
  echo "Project1 exited with status $?."
  if [ -f "$out/export.txt" ]; then
    echo "--- export file ($out/export.txt, Windows-1252) ---"
    iconv -f WINDOWS-1252 -t UTF-8 "$out/export.txt"
    echo "--- end of export file ---"
  else
    echo "No export file was written."
  fi
  [ -f "$out/screenshot.png" ] && echo "Screenshot: $out/screenshot.png"
  return 0
}

case "${1:-}" in
  deps) deps ;;
  build) build ;;
  package) package ;;
  windows) windows ;;
  check) build_check ;;
  test) run_tests ;;
  fuzz) fuzz ;;
  bench) bench ;;
  demo) demo ;;
  *) echo "usage: $0 demo|test|bench|fuzz|build|check|package|windows|deps" >&2; exit 2 ;;
esac
