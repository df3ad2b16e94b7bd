#!/usr/bin/env bash
# The Linux stand-in daemon as the peer of the Windows test programs (run under Wine
# on the same machine): "start" makes a fresh folder with keys, accounts and records,
# starts the daemon on free loopback ports and writes what the tests need into
# FOLDER/daemon.info; "stop" stops it.
# Usage: linux-daemon.sh start|stop VYKD FOLDER
set -euo pipefail
action="${1:?usage: linux-daemon.sh start|stop VYKD FOLDER}"
vykd="${2:?usage: linux-daemon.sh start|stop VYKD FOLDER}"
folder="${3:?usage: linux-daemon.sh start|stop VYKD FOLDER}"
config="$folder/vykd.conf"

# Accounts: one per test that changes what it finds, so that tests running at the same
# time never share state. Each has its own KADREL4 record.
accounts=(login transfer-simple transfer-ex)
password="win32 horse battery"

case "$action" in
stop)
  if [ -f "$config" ]; then
    "$vykd" stop -c "$config" || true
  fi
  exit 0
  ;;
start) ;;
*)
  echo "linux-daemon.sh: unknown action '$action' (start or stop)" >&2
  exit 2
  ;;
esac

if [ ! -x "$vykd" ]; then
  echo "linux-daemon.sh: no daemon at $vykd (build the default preset first)" >&2
  exit 1
fi
if [ -f "$config" ]; then
  "$vykd" stop -c "$config" > /dev/null 2>&1 || true
fi
rm -rf "$folder"
mkdir -p "$folder"

# Cheap password hashing: the cost of argon2id is not what these tests are about.
write_config() {
  {
    printf '[daemon]\nports_file = vykd.ports\nlog_file = vykd.log\npid_file = vykd.pid\n'
    printf '[auth]\nlisten = 127.0.0.1:%s\npassword_operations = 1\npassword_memory_bytes = 65536\n' "$1"
    printf '[dbproxy]\nlisten = 127.0.0.1:%s\nlisten = 127.0.0.1:%s\n' "$2" "$3"
    printf '[directory]\nlisten = 127.0.0.1:%s\n' "$4"
    if [ "$4" != 0 ]; then
      printf '[dir /QT7700]\ndisplay = QT7700\n'
      printf '[service /QT7700/UserID Server]\naddress = 127.0.0.1:%s\n' "$2"
      printf '[service /QT7700/Rankings Server]\naddress = 127.0.0.1:%s\n' "$3"
      printf '[dir /HelixServers/Auth]\n'
      printf '[service /HelixServers/Auth/AuthServer]\naddress = 127.0.0.1:%s\n' "$1"
    fi
  } > "$config"
}

port_of() { # SERVICE [NTH]: the port the daemon bound for it
  awk -v service="$1" -v nth="${2:-1}" '$1 == service && ++seen == nth { split($2, a, ":"); print a[2] }' \
    "$folder/vykd.ports"
}

# The directory publishes the other services' addresses, which are known only once
# they are bound: a first start on ports the system chooses, then the real one on
# those ports with the tree. A port taken in between makes the second start fail;
# then all of it is tried again.
started=no
for attempt in 1 2 3; do
  write_config 0 0 0 0
  "$vykd" init --force -c "$config" > /dev/null
  "$vykd" start -c "$config" > /dev/null
  auth=$(port_of auth)
  userid=$(port_of dbproxy 1)
  rankings=$(port_of dbproxy 2)
  directory=$(port_of directory)
  "$vykd" stop -c "$config" > /dev/null
  write_config "$auth" "$userid" "$rankings" "$directory"
  if "$vykd" start -c "$config" > /dev/null 2> "$folder/start.err"; then
    started=yes
    break
  fi
done
if [ "$started" != yes ]; then
  cat "$folder/start.err" >&2
  exit 1
fi

printf '%s' "$password" > "$folder/password"
for account in "${accounts[@]}"; do
  "$vykd" account add "$account" --community VYK --password-fd 3 -c "$config" 3< "$folder/password" > /dev/null
  printf 'KADREL4 record of %s\0\377' "$account" > "$folder/$account.kadrel4"
  "$vykd" ratings set "$account" --kadrel4 "$folder/$account.kadrel4" -c "$config" > /dev/null
done

{
  echo "directory 127.0.0.1:$directory"
  echo "auth 127.0.0.1:$auth"
  echo "userid 127.0.0.1:$userid"
  echo "rankings 127.0.0.1:$rankings"
  echo "password $password"
  echo "verifier $folder/keys/_vykkver.pub"
} > "$folder/daemon.info"
