#!/usr/bin/env bash
# Runs a Windows program of the build under Debian's Wine (64-bit loader), in a Wine
# prefix of the build's own, with Wine's own messages silenced.
#
# The tests each have a prefix of their own (WINEPREFIX), copied from one made once per
# run (ZELVO_WINEPREFIX_TEMPLATE, made by `wine-run.sh --make-template` with WINEPREFIX
# naming it): a copy takes a fraction of a second, a new prefix several. A copy made from
# an earlier template is replaced by a copy of the current one, so each run of the tests
# starts from a prefix as Wine makes it.
#
# A copy shares the template's files through hard links (a prefix is some 700 MB, and a
# dozen tests side by side would otherwise take gigabytes of disk). Wine never writes a
# file of a prefix in place: it replaces its registry files through a new file renamed
# over the old one, and its other files only when it updates the prefix, which it does
# not for one made by the same Wine. The registry files and the update stamp get copies
# of their own all the same, and `--check-template` (the tests' last step) tells whether
# anything did write through a link into the template.
set -euo pipefail
: "${WINEPREFIX:=${ZELVO_WINEPREFIX:-$(pwd)/wineprefix}}"
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer is offered when the prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=}"
wine=/usr/lib/wine/wine64
# The loader starts every Wine process through its preloader when it is beside it, which
# reserves the addresses that Windows gives fixed places (the shared data page at
# 0x7ffe0000 among them) before anything else is mapped. Without it, the loader's heap,
# placed at random up to 1 GB after the loader (linked at 0x7d000000), covers that page
# in about one start in 8000: Wine then ends with status 1 before the program has run,
# saying nothing while its messages are silenced, and the test that started it fails.
if [ "${1:-}" != --check-template ] && [ ! -x "${wine}-preloader" ]; then
  echo "wine-run.sh: ${wine}-preloader is missing (Debian package wine64-preloader, which ./dev.sh deps installs):" \
    "without it one Wine start in some thousands fails at random" >&2
  exit 1
fi
# The file that marks a prefix made here; it names the template that the prefix came from.
made=.zelvo-prefix
# What the template's files were when it was made: inode, size, time of last write, path.
manifest=.zelvo-manifest

list_files() { (cd "$1" && find . -type f ! -name "$manifest" -printf '%i %s %T@ %p\n' | LC_ALL=C sort -k4); }

# Removes a prefix made here; anything else at that path is left alone.
remove_prefix() {
  [ ! -e "$1" ] && return 0
  [ -f "$1/$made" ] || { echo "wine-run.sh: $1 is not a prefix of the tests; not replaced" >&2; exit 1; }
  rm -rf "$1"
}

if [ "${1:-}" = --make-template ]; then
  # Made beside the one in use and put in its place at once: a run of the tests that copies
  # the template meanwhile (another run in the same build folder) copies the old one or the
  # new one, never a half-made one or none. The template's name is a link to its folder.
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Made beside it first, so that a run stopped meanwhile leaves no half-made template (only
  # a folder beside it, removed by a later run once it is old enough not to be another
  # run's, still being made).
  find "$(dirname "$WINEPREFIX")" -maxdepth 1 -name "$(basename "$WINEPREFIX").making.*" -mmin +30 \
    -exec rm -rf {} +
  making="$(mktemp -d "$WINEPREFIX.making.XXXXXX")"
  # Made without Gecko either, whose installer would otherwise wait for an answer.
  log="$(mktemp)"
  WINEPREFIX="$making" WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i >"$log" 2>&1 ||
    { cat "$log" >&2; rm -f "$log"; rm -rf "$making"; exit 1; }
  rm -f "$log"
  # The prefix is complete once its Wine processes have ended and written its registry.
  WINEPREFIX="$making" /usr/lib/wine/wineserver -w
  printf '%s %s\n' "$(date +%s.%N)" "$$" >"$making/$made"
  list_files "$making" >"$making/$manifest"
  (
    # No copy is being made from the old one while it goes (copies hold this lock shared).
    flock 8
    complete="${making/.making./.made.}"
    mv -T "$making" "$complete"
    [ -L "$WINEPREFIX" ] || remove_prefix "$WINEPREFIX"
    ln -s "$(basename "$complete")" "$WINEPREFIX.link"
    mv -T "$WINEPREFIX.link" "$WINEPREFIX"
    # The templates before it, which no copy is being made from.
    for before in "$WINEPREFIX".made.*; do
      if [ "$before" != "$complete" ] && [ -f "$before/$made" ]; then rm -rf "$before"; fi
    done
  ) 8>"$WINEPREFIX.lock"
  exit 0
fi

if [ "${1:-}" = --check-template ]; then
  [ -f "$WINEPREFIX/$manifest" ] || { echo "wine-run.sh: no Wine prefix at $WINEPREFIX" >&2; exit 1; }
  if ! changed="$(list_files "$WINEPREFIX" | diff "$WINEPREFIX/$manifest" -)"; then
    echo "wine-run.sh: the template prefix was written through a copy's links:" >&2
    printf '%s\n' "$changed" | head -20 >&2
    exit 1
  fi
  exit 0
fi

template="${ZELVO_WINEPREFIX_TEMPLATE:-}"
# A copy is replaced only while nothing runs in it, and one call at a time:
# - every Wine process of the prefix holds "$WINEPREFIX.use" shared for its whole life (the
#   descriptor goes through exec to Wine, and to the processes and the server it starts), so
#   a copy still in use when another run of the tests has made a new template is kept for
#   the test that runs in it (it started from a template as Wine makes it all the same);
# - "$WINEPREFIX.lock" is held while a call looks at the copy and makes a new one, since the
#   programs of a test start side by side (the program and the probe that reads its window)
#   and a second call must not remove the copy that the first has just made;
# - the template's lock, shared, keeps the template in place while it is copied.
copy_if_stale() {
  cmp -s "$template/$made" "$WINEPREFIX/$made" && return 0
  [ -f "$template/$made" ] || { echo "wine-run.sh: no Wine prefix at $template (wine-run.sh --make-template)" >&2; exit 1; }
  if [ -e "$WINEPREFIX" ] && ! flock -x -n 7; then return 0; fi
  remove_prefix "$WINEPREFIX"
  # Copied beside it and renamed into place, so the prefix is never seen half copied.
  copy="$(mktemp -d "$WINEPREFIX.copy.XXXXXX")"
  # A file system without hard links gets a whole copy.
  cp -al "$template/." "$copy" 2>/dev/null || { rm -rf "$copy"; mkdir "$copy"; cp -a "$template/." "$copy"; }
  for own in "$template"/*.reg "$template/.update-timestamp"; do
    if [ -f "$own" ]; then cp -a --remove-destination "$own" "$copy/${own##*/}"; fi
  done
  mv -T "$copy" "$WINEPREFIX"
}
if [ -n "$template" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 7>"$WINEPREFIX.use"
  (
    flock 8
    flock -s 9
    copy_if_stale
    flock -s 7
  ) 8>"$WINEPREFIX.lock" 9>"$template.lock"
fi
exec "$wine" "$@"
