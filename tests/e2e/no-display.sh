#!/usr/bin/env bash
# Started with DISPLAY unset, the test programs connect to no X display: an X server at :0 sees
# no client of theirs, its end in the middle of their run changes nothing, and the tests that
# show the editor on the display given to them are skipped. They run with a TMPDIR a few folders
# deeper than most machines give, as any folder given must do. The server runs in
# a mount and network namespace of this test's own, with a /tmp/.X11-unix of its own there, so
# that it is no other program's display and no other program can reach it. Takes the superuser;
# exits 77 (skipped) without.
#   no-display.sh VANTREL_E2E VANTREL_TESTS
set -u

if [ -z "${VANTREL_OWN_NAMESPACE:-}" ]; then
  if [ "$(id -u)" != 0 ] || ! unshare --mount --net true 2> /dev/null; then
    echo "not tried: it takes the superuser, for a mount and network namespace of its own"
    exit 77
  fi
  if [ ! -d /tmp/.X11-unix ]; then
    echo "not tried: there is no /tmp/.X11-unix to mount over"
    exit 77
  fi
  exec unshare --mount --net --propagation private env VANTREL_OWN_NAMESPACE=1 bash "$0" "$@"
fi

e2e=$1
unit=$2
base=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-no-display-XXXXXX") || exit 1
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb" 2> /dev/null; rm -rf -- "$base"' EXIT
# Deep enough that paths made in it pass the length of a unix socket's address (108 bytes).
deep=$base/a-folder-deeper-than/most-machines-give/to-the-tests-they-run
mkdir -p "$deep" || exit 1

# Seen by this namespace alone, and gone with it.
mount -t tmpfs -o mode=1777 vantrel-x11 /tmp/.X11-unix || exit 1

failures=0

# run WHAT COMMAND...: runs COMMAND with DISPLAY unset while a server at :0 takes connections,
# and ends that server two seconds in.
run() {
  local what=$1
  shift
  # No lock file in the machine's /tmp: the display is this namespace's alone.
  Xvfb :0 -nolock -nolisten tcp -audit 4 > "$base/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 200); do
    [ -S /tmp/.X11-unix/X0 ] && break
    sleep 0.1
  done
  if [ ! -S /tmp/.X11-unix/X0 ]; then
    echo "FAILED: the X server at :0 did not start:"
    cat "$base/xvfb.log"
    failures=$((failures + 1))
    return
  fi

  SECONDS=0
  env -u DISPLAY TMPDIR="$deep" "$@" > "$base/run.log" 2>&1 &
  local program=$!
  sleep 2
  kill "$xvfb"
  wait "$xvfb"
  xvfb=
  wait "$program"
  local code=$?

  if [ $code -ne 0 ]; then
    echo "FAILED: $what exited $code while the server at :0 went away:"
    tail -n 40 "$base/run.log"
    failures=$((failures + 1))
  fi
  if grep -q "connected" "$base/xvfb.log"; then
    echo "FAILED: $what connected to :0:"
    grep "connected" "$base/xvfb.log"
    failures=$((failures + 1))
  fi
  echo "$what: ${SECONDS} s"
}

run "the unit tests" "$unit"
# Those that load the bundle in this process, some that start displays of their own, and some
# that show the editor on the display given, which are to be skipped.
window='EditorWindow.ViewOpensInARealWindowAtHalfSize*:DataFolderEditor.*'
run "the end-to-end tests of the bundle in process, of the preset row and of the editor's window" \
  "$e2e" --gtest_filter="ClientState*:PresetRow.NextFromANewInstance*:PresetRow.ABackslashTypedInJUCEsDialog*:$window"
skipped=$(grep -c '^\[  SKIPPED \] \(EditorWindow\|DataFolderEditor\)\.[^ ]*$' "$base/run.log")
shown=$(env -u DISPLAY TMPDIR="$deep" "$e2e" --gtest_list_tests --gtest_filter="$window" | grep -c '^  ')
if [ "$skipped" -ne "$shown" ] || [ "$shown" -eq 0 ]; then
  echo "FAILED: $skipped of the $shown tests that show the editor on the display given were skipped:"
  grep -E '^\[ *(OK|FAILED|SKIPPED) *\] (EditorWindow|DataFolderEditor)\.' "$base/run.log"
  failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "no test program connected to a display it was not given"
