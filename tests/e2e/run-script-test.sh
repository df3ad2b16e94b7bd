#!/usr/bin/env bash
# scripts/run's scripted mode on a build that exists, against its own service folder on free
# loopback ports: one transfer that succeeds (exit 0), then the same account again, refused
# (exit 1). Each run saves one shot per state, named after it; every step's shot was taken
# while the window showed that step's status text with the status line shown, which the
# script records from the window's mirror before and after the shot (shots.txt).
# Usage: run-script-test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -u
source_dir=$1 build_dir=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool import xdpyinfo; do
  if ! command -v "$tool" > /dev/null; then
    [ -n "${CI:-}" ] && fail "$tool is missing"
    echo "skipped: $tool is missing"; exit 0
  fi
done
rm -rf "$work"
mkdir -p "$work"
ports=$(python3 -c 'import socket
s = [socket.socket() for _ in range(4)]
for x in s: x.bind(("127.0.0.1", 0))
print(",".join(str(x.getsockname()[1]) for x in s))')

help_last=$("$source_dir/scripts/run" --help | tail -n 1)
[[ "$help_last" == *"in both modes."* ]] || fail "--help ends with '$help_last'"

run() {
  env -u DISPLAY VYK_RUN_DIR="$work/service" VYK_RUN_BUILD_DIR="$build_dir" VYK_RUN_PORTS="$ports" \
    VYK_RUN_STEP_DELAY_MS=1700 "$source_dir/scripts/run" --xvfb > "$work/run-$1.log" 2>&1
}
steps=("4-querying-server-locations:Querying server locations... "
       "5-verifying-account-data:Verifying account data... "
       "6-retrieving-kadrel4-ratings-data:Retrieving KADREL4 ratings data... "
       "7-copying-data-to-qt7700-database:Copying data to QT7700 database... ")
check_shots() {
  local result=$1 shots="$work/service/screenshots" expected listed
  expected="1-start.png 2-login-filled.png 3-confirmation.png"
  for entry in "${steps[@]}"; do expected+=" ${entry%%:*}.png"; done
  expected+=" 8-result-$result.png"
  listed=$(cd "$shots" && ls *.png | sort -V | tr '\n' ' ')
  [ "$listed" = "$expected " ] || fail "shots '$listed', expected '$expected'"
  for entry in "${steps[@]}"; do
    local name=${entry%%:*} text=${entry#*:}
    local line
    line=$(grep -F "$name.png"$'\t' "$shots/shots.txt") || fail "$name: not in shots.txt"
    [[ "$line" == "$name.png"$'\t'"$text|1 "* ]] || fail "$name: taken while '$line'"
  done
}

run first; status=$?
[ "$status" -eq 0 ] || { cat "$work/run-first.log"; fail "a successful transfer exited with $status"; }
grep -q "successfully transfered" "$work/run-first.log" || fail "no success text in the log"
check_shots transferred
run second; status=$?
[ "$status" -eq 1 ] || { cat "$work/run-second.log"; fail "a refused transfer exited with $status"; }
grep -q "WS_DBProxyServ_DataAlreadyExists" "$work/run-second.log" || fail "no refusal in the log"
check_shots not-transferred
echo "ok"
