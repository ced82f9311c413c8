#!/usr/bin/env bash
# Runs the test programs as someone would by hand, with HOME, XDG_DATA_HOME, XDG_CONFIG_HOME,
# XDG_CACHE_HOME and TMPDIR at folders that hold files of their own (a note, an installed bundle,
# a user preset), and fails unless every folder is exactly as it was afterwards (same names,
# kinds, modes, sizes, bytes; nothing added), no mount was added and no process is left: after
# tests that pass, a test that fails, and a run stopped halfway.
#   leaves-given-folders.sh VANTREL_E2E VANTREL_TESTS
set -u
e2e=$1
unit=$2

base=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-given-XXXXXX") || exit 1
trap 'rm -rf -- "$base"' EXIT

home=$base/home data=$base/data config=$base/config cache=$base/cache temporary=$base/tmp
mkdir -p "$home/.vst3/Morvane Vantrel.vst3/Contents" "$data/Morvane Audio/Vantrel/Presets/Bank" "$config" "$cache" "$temporary"
echo keep > "$home/notes.txt"
chmod 0640 "$home/notes.txt"
echo bundle > "$home/.vst3/Morvane Vantrel.vst3/Contents/moduleinfo.json"
printf '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<PluginState preset="Mine" bank="Bank" PresetVersion="0" dmix="0.25"/>\r\n' \
  > "$data/Morvane Audio/Vantrel/Presets/Bank/Mine.vtrl"
chmod 0600 "$data/Morvane Audio/Vantrel/Presets/Bank/Mine.vtrl"
echo '<Settings SkinName="Night"/>' > "$data/Morvane Audio/Vantrel/Settings.txt"
echo mine > "$temporary/mine.txt"

picture() {
  (cd "$base" && find . -printf '%p %y %m %s %l\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
mounts() { awk '{ print $5 }' /proc/self/mountinfo | LC_ALL=C sort; }
left() { pgrep -f -- "$base" | grep -vx "$$" || true; }

before=$(picture)
mountsBefore=$(mounts)
failures=0

given() {
  HOME=$home XDG_DATA_HOME=$data XDG_CONFIG_HOME=$config XDG_CACHE_HOME=$cache TMPDIR=$temporary "$@"
}

check() {
  local what=$1
  local after
  after=$(picture)
  if [ "$after" != "$before" ]; then
    echo "FAILED: $what changed the folders given to it:"
    diff <(echo "$before") <(echo "$after")
    failures=$((failures + 1))
  fi
  if [ "$(mounts)" != "$mountsBefore" ]; then
    echo "FAILED: $what left a mount:"
    diff <(echo "$mountsBefore") <(mounts)
    failures=$((failures + 1))
  fi
  local processes
  processes=$(left)
  if [ -n "$processes" ]; then
    echo "FAILED: $what left processes:"
    ps -o pid,args -p "$(echo "$processes" | paste -sd,)"
    failures=$((failures + 1))
  fi
}

# expect STATUS WHAT COMMAND...: runs COMMAND in the given folders; STATUS "pass" or "fail".
expect() {
  SECONDS=0
  local status=$1 what=$2
  shift 2
  given "$@" > "$base.log" 2>&1
  local code=$?
  if { [ "$status" = pass ] && [ $code -ne 0 ]; } || { [ "$status" = fail ] && [ $code -eq 0 ]; }; then
    echo "FAILED: $what exited $code, expected to $status:"
    tail -n 40 "$base.log"
    failures=$((failures + 1))
  fi
  rm -f "$base.log"
  check "$what"
  echo "$what: ${SECONDS} s"
}

expect pass "the end-to-end tests of home folders and names" \
  "$e2e" --gtest_filter='PresetRow.AHomeThatIsNoFullPath*:PresetRow.ANameStartingWithATilde*:HostEndToEnd.OutputPaths*'
expect pass "the unit tests of data folders and files" \
  "$unit" --gtest_filter='PrivateFolder.*:StateDataFolder.*:PresetFiles.*:FileWrite.*:DataFolderRead.*'
expect pass "listing the tests" "$e2e" --gtest_list_tests
expect fail "a failing end-to-end test" \
  env VANTREL_BUNDLE="$base/no-such.vst3" "$e2e" --gtest_filter='HostEndToEnd.LoadsTheBundleAndProcessesStereoAudio'

# Stopped halfway, while a host run shows the editor on the test's own display.
HOME=$home XDG_DATA_HOME=$data XDG_CONFIG_HOME=$config XDG_CACHE_HOME=$cache TMPDIR=$temporary \
  "$e2e" --gtest_filter='PresetRow.AHomeThatIsNoFullPath*' > /dev/null 2>&1 &
run=$!
for _ in $(seq 300); do
  pgrep -f -- "$base/tmp/.*start.png" > /dev/null && break
  sleep 0.1
done
kill -TERM "$run"
wait "$run"
check "a run stopped halfway"

if [ $failures -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the given folders are as they were"
