#!/usr/bin/env bash
# Runs the test programs as someone would by hand, with HOME, XDG_DATA_HOME, XDG_CONFIG_HOME,
# XDG_CACHE_HOME and TMPDIR at folders that hold files of their own (a note, an installed bundle,
# a user preset), and fails unless every folder is exactly as it was afterwards (same names,
# kinds, modes, sizes, bytes; nothing added), no mount was added and no process is left: after
# tests that pass (also under a strict umask, and as an ordinary user when this runs as root), a
# test that fails, a run stopped halfway, and runs killed at any moment, once the next run of a
# test program has cleared what they left. Runs killed while the X server they started runs
# (also as an ordinary user) leave no socket or lock of it in /tmp/.X11-unix or /tmp either.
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

# For runs as an ordinary user: folders of that user's own.
user=65534
userBase=$base/user
if [ "$(id -u)" = 0 ]; then
  mkdir -p "$userBase/home" "$userBase/tmp"
  echo mine > "$userBase/tmp/mine.txt"
  chown -R "$user:$user" "$userBase"
  chmod 0755 "$base"
fi

picture() {
  (cd "$base" && find . -printf '%p %y %m %s %l\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
mounts() { awk '{ print $5 }' /proc/self/mountinfo | LC_ALL=C sort; }
# Processes of the runs: by their command lines, or by the process group a killed run had.
left() { { pgrep -f -- "$base"; [ -z "${group:-}" ] || pgrep -g "$group"; } | grep -vx "$$" || true; }

# The folders of test program runs in TMPDIR and /dev/shm that no run holds any more.
stale() {
  local mark
  for mark in "$temporary"/*/.vtest-run /dev/shm/*/.vtest-run; do
    [ -O "$mark" ] && flock -n "$mark" true 2> /dev/null && dirname "$mark"
  done
  return 0
}

before=$(picture)
mountsBefore=$(mounts)
staleBefore=$(stale)
failures=0

# given COMMAND...: runs COMMAND in the given folders, under the umask in mask when set.
given() {
  (umask "${mask:-$(umask)}" && exec env HOME="$home" XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$config" \
    XDG_CACHE_HOME="$cache" TMPDIR="$temporary" "$@")
}

# start COMMAND...: starts COMMAND as given does, in the background, its output dropped; run is
# its process id (one process from here to the command: a function started with & would put a
# shell in between).
start() {
  (umask "${mask:-$(umask)}" && exec env HOME="$home" XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$config" \
    XDG_CACHE_HOME="$cache" TMPDIR="$temporary" "$@" > /dev/null 2>&1) &
  run=$!
}

# No mount added, and no process left (a killed run's may take a moment to go).
check_mounts_and_processes() {
  local what=$1
  for _ in $(seq 200); do
    [ -z "$(left)" ] && break
    sleep 0.1
  done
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

check() {
  local what=$1
  check_mounts_and_processes "$what"
  local after
  after=$(picture)
  if [ "$after" != "$before" ]; then
    echo "FAILED: $what changed the folders given to it:"
    diff <(echo "$before") <(echo "$after")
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

data_tests='PrivateFolder.*:StateDataFolder.*:PresetFiles.*:FileWrite.*:DataFolderRead.*'
mask=0277 expect pass "the unit tests of data folders and files under umask 0277" "$unit" --gtest_filter="$data_tests"

# As an ordinary user, whose folders the test programs make just as private.
if [ "$(id -u)" != 0 ]; then
  echo "not tried as an ordinary user: this does not run as root"
elif ! setpriv --reuid="$user" --regid="$user" --clear-groups test -x "$unit"; then
  echo "not tried as an ordinary user: user $user cannot run $unit"
else
  for mask in 0277 0077; do
    home=$userBase/home temporary=$userBase/tmp \
      expect pass "as an ordinary user under umask $mask, the unit tests of data folders and files" \
      setpriv --reuid="$user" --regid="$user" --clear-groups "$unit" --gtest_filter="$data_tests"
  done
  unset mask
fi

# Stopped halfway, while a host run shows the editor on the test's own display.
start "$e2e" --gtest_filter='PresetRow.AHomeThatIsNoFullPath*'
for _ in $(seq 300); do
  pgrep -f -- "$base/tmp/.*start.png" > /dev/null && break
  sleep 0.1
done
kill -TERM "$run"
wait "$run"
check "a run stopped halfway"

# killed WHAT HOW SECONDS READY COMMAND...: starts COMMAND in a process group of its own, waits
# until the shell condition READY holds, then SECONDS more, and kills it with SIGKILL: its whole
# group ("group") or the program alone ("alone"). What it leaves in TMPDIR is for the next run
# to clear.
killed() {
  local what=$1 how=$2 seconds=$3 ready=$4
  shift 4
  # The program leads a group of its own once setsid has run.
  start setsid "$@"
  group=$run
  local deadline=$((SECONDS + 60))
  until [ "$(ps -o pgid= -p "$group" | tr -d ' ')" = "$group" ] && eval "$ready"; do
    if [ $SECONDS -ge $deadline ]; then
      echo "FAILED: $what: it never got to the point where it was to be killed"
      failures=$((failures + 1))
      break
    fi
    sleep 0.01
  done
  sleep "$seconds"
  if [ "$how" = group ]; then kill -KILL -- "-$group"; else kill -KILL "$group"; fi
  wait "$group" 2> /dev/null
  check_mounts_and_processes "$what"
  group=
}

# Files that cannot be replaced (immutable, or mounted over read-only) are made over and over.
locking=(--gtest_filter='FileWrite.AFileThatIsThereButCannotBeReplaced*:PresetRow.AFileThatCannotBeReplaced*' --gtest_repeat=-1)
started='compgen -G "$temporary/vtests-*/.vtest-run" > /dev/null'
killed "a unit run killed as a process group" group 0.7 "$started" "$unit" "${locking[@]}"
# Whatever it left, an ordinary rm -rf removes.
if ! rm -rf -- "$temporary"/vtests-*; then
  echo "FAILED: rm -rf could not remove what a killed run left"
  failures=$((failures + 1))
fi
killed "an end-to-end run killed as a process group while a host meets an immutable file" group 0.3 \
  'pgrep -f -- "$temporary/.*failed.png" > /dev/null' "$e2e" --gtest_filter='PresetRow.ASaveThatCannotBeWrittenIsToldAndWritesNothing'
killed "a unit run killed alone" alone 1.2 "$started" "$unit" "${locking[@]}"
killed "a unit run killed as it starts" group 0 true "$unit" "${locking[@]}"

# The display number an X server of the process group listens at, from its sockets.
x_display() {
  local pid inode
  for pid in $(pgrep -g "$1" -x Xvfb); do
    for inode in $(find "/proc/$pid/fd" -lname 'socket:*' -printf '%l\n' 2> /dev/null | tr -dc '0-9\n'); do
      awk -v inode="$inode" '$7 == inode && $8 ~ /X11-unix\/X[0-9]+$/ { sub(/.*X11-unix\/X/, "", $8); print $8; exit }' "/proc/$pid/net/unix"
    done
  done | head -n 1
}
# The sockets and locks of X displays in the machine's /tmp (of the displays given, else all):
# name, inode and change time of each. Other runs on the machine have theirs there too.
x_files() {
  if [ $# -eq 0 ]; then
    stat -c '%n %i %Z' /tmp/.X11-unix/X* /tmp/.X*-lock 2> /dev/null
  else
    stat -c '%n %i %Z' "/tmp/.X11-unix/X$1" "/tmp/.X$1-lock" 2> /dev/null
  fi
  return 0
}

# killed_display WHAT COMMAND...: kills COMMAND, a preset-row run, as a process group while the
# X server it started runs; x_made then lists the socket and lock of that server's display that
# were not there before the run (none where the server has a /tmp of its own).
killed_display() {
  local what=$1
  shift
  local before made display=
  before=$(x_files)
  x_at_kill=
  # Killed a moment after the server takes connections, while the test shows the editor.
  killed "$what" group 0.3 'display=$(x_display "$group") && [ -n "$display" ] && x_at_kill=$(x_files "$display")' \
    "$@" --gtest_filter='PresetRow.NextFromANewInstance*' --gtest_repeat=-1
  made=$(comm -13 <(echo "$before" | LC_ALL=C sort) <(echo "$x_at_kill" | LC_ALL=C sort))
  [ -z "$made" ] || x_made+=$made$'\n'
}

# check_x_files WHAT: nothing that x_made lists is left as it was.
check_x_files() {
  local what=$1 file now left=
  while read -r file _; do
    now=$(stat -c '%n %i %Z' "$file" 2> /dev/null)
    [ -n "$now" ] && grep -qxF "$now" <<< "$x_made" && left+="$file "
  done <<< "$x_made"
  if [ -n "$left" ]; then
    echo "FAILED: $what left what the X server of a killed run made: $left"
    failures=$((failures + 1))
  fi
  x_made=
}

x_made=
killed_display "a preset-row run killed as a process group while its X server runs" "$e2e"

expect pass "the next run, after runs that were killed" "$e2e" --gtest_list_tests
check_x_files "the next run, after runs that were killed,"

# As an ordinary user, the server's socket and lock are in the machine's /tmp: the next run of
# that user in the same TMPDIR removes them.
if [ "$(id -u)" = 0 ] && setpriv --reuid="$user" --regid="$user" --clear-groups test -x "$e2e"; then
  as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups)
  home=$userBase/home temporary=$userBase/tmp \
    killed_display "as an ordinary user, a preset-row run killed as a process group while its X server runs" "${as_user[@]}" "$e2e"
  if [ -z "$x_made" ]; then
    echo "FAILED: as an ordinary user, the X server of a preset-row run left no socket in /tmp/.X11-unix to find"
    failures=$((failures + 1))
  fi
  home=$userBase/home temporary=$userBase/tmp \
    expect pass "as an ordinary user, the next run after a run that was killed" "${as_user[@]}" "$e2e" --gtest_list_tests
  check_x_files "as an ordinary user, the next run after a run that was killed"
fi
# In /dev/shm too, nothing of theirs is left.
if [ -n "$(comm -13 <(echo "$staleBefore") <(stale))" ]; then
  echo "FAILED: folders of killed runs are left:"
  comm -13 <(echo "$staleBefore") <(stale)
  failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the given folders are as they were"
