#!/usr/bin/env bash
# The Debian packages of build/packages/, installed on this machine as an operator installs
# them, and used as their users use them. One step per call (see CMakeLists.txt):
#   installed.sh install|contents|daemon-start|transfer|logrotate|utility|consumer|daemon-stop
# Needs root (dpkg, the system user vykd): elsewhere the steps are skipped (exit 77), except
# under CI=true, where that is a failure.
set -euo pipefail
step=$1
packages=${VYKAPI_PACKAGES_DIR:?}
work=${VYKAPI_PACKAGE_WORK:?}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
conf=/etc/vykd/vykd.conf
directory=127.0.0.1:15101

skip() {
  if [ -n "${CI:-}" ]; then
    echo "FAILED (CI): $*" >&2
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
compgen -G "$packages/*.deb" > /dev/null || skip "no packages in $packages (scripts/package makes them)"
if [ "$step" != install ] && ! dpkg-query -W -f='${Status}' vykd 2> /dev/null | grep -q "ok installed"; then
  fail "the packages are not installed (the install step failed)"
fi

# As the service's user, the way systemd starts it (no login session, no new groups).
as_vykd() {
  (cd / && setpriv --reuid=vykd --regid=vykd --init-groups -- "$@")
}

case "$step" in
install)
  rm -rf "$work"
  mkdir -p "$work"
  chmod 0755 "$work"
  debs=()
  for deb in "$packages"/*.deb; do
    debs+=("$(realpath "$deb")")
  done
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=120 --reinstall "${debs[@]}" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "apt-get install of the packages"; }
  echo "installed: $(cd "$packages" && ls -1 *.deb | tr '\n' ' ')"
  ;;

contents)
  check() { "$@" > /dev/null 2>&1 || fail "$*"; }
  # The service's user and state, made by the maintainer scripts.
  check getent passwd vykd
  [ "$(getent passwd vykd | cut -d: -f7)" = /usr/sbin/nologin ] || fail "vykd has a login shell"
  [ "$(stat -c '%U:%G %a' /var/lib/vykd)" = "vykd:vykd 750" ] ||
    fail "/var/lib/vykd is $(stat -c '%U:%G %a' /var/lib/vykd)"
  [ "$(stat -c '%U %a' /var/lib/vykd/keys/auth.key)" = "vykd 600" ] ||
    fail "auth.key is $(stat -c '%U %a' /var/lib/vykd/keys/auth.key)"
  [ "$(stat -c '%U' /var/log/vykd)" = vykd ] || fail "/var/log/vykd is not the service's"
  # Conffiles, and where each package put its files.
  conffiles=$(dpkg-query -W -f='${Conffiles}' vykd)
  for file in /etc/vykd/vykd.conf /etc/logrotate.d/vykd; do
    grep -q " $file " <<< "$conffiles" || fail "$file is not a conffile"
  done
  for file in /usr/bin/vykd /usr/bin/vyk /lib/systemd/system/vykd.service \
      /usr/share/man/man1/vykd.1.gz /usr/share/man/man1/vyk.1.gz; do
    dpkg -S "$file" | grep -q '^vykd:' || fail "$file is not in the vykd package"
  done
  for file in /usr/bin/ratings-transfer /usr/share/ratings-transfer/qt7700.bmp \
      /usr/share/ratings-transfer/qt7700logo.bmp /usr/share/applications/ratings-transfer.desktop \
      /usr/share/icons/hicolor/32x32/apps/ratings-transfer.png \
      /usr/share/man/man1/ratings-transfer.1.gz; do
    dpkg -S "$file" | grep -q '^ratings-transfer:' || fail "$file is not in the ratings-transfer package"
  done
  check desktop-file-validate /usr/share/applications/ratings-transfer.desktop
  [ "$(identify -format '%m %wx%h' /usr/share/icons/hicolor/32x32/apps/ratings-transfer.png)" = "PNG 32x32" ] ||
    fail "the icon is not a 32x32 PNG"
  if command -v systemd-analyze > /dev/null; then
    # The unit names /usr/bin/vykd and the user; verify checks both exist.
    systemd-analyze verify /lib/systemd/system/vykd.service > "$work/verify.log" 2>&1 ||
      { cat "$work/verify.log"; fail "systemd-analyze verify vykd.service"; }
  else
    echo "note: no systemd-analyze here, the unit is not verified"
  fi
  as_vykd /usr/bin/vykd check -c "$conf" > /dev/null || fail "vykd check of the packaged configuration"
  # The library: the soname, nothing left undefined for SDL, public headers only.
  libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  readelf -d "$libdir/libvykapi.so.1" | grep -q 'SONAME.*\[libvykapi\.so\.1\]' || fail "soname of libvykapi"
  if nm -D --undefined-only "$libdir/libvykapi.so.1" | grep -q ' SDL_\| TTF_\| Fc'; then
    fail "libvykapi.so.1 leaves SDL symbols undefined"
  fi
  readelf -d "$libdir/libvykapi-sdl.so.1" | grep -q 'NEEDED.*libSDL2-2.0' || fail "libvykapi-sdl does not link SDL2"
  if nm "$libdir/libvykapi.a" 2> /dev/null | grep -q ' U SDL_'; then
    fail "libvykapi.a holds the SDL platform"
  fi
  [ -f /usr/include/VYKAPI/requests/GetMultiDirOp.h ] || fail "public header missing"
  [ ! -e /usr/include/VYKAPI/platform/SocketErrors.h ] || fail "an internal header is installed"
  dpkg -S /usr/include/VYKAPI/gui/sdl/SdlWindowManager.h | grep -q '^libvykapi-sdl-dev:' ||
    fail "the SDL platform's headers are not in libvykapi-sdl-dev"
  [ "$(pkg-config --modversion vykapi)" = "$(dpkg-query -W -f='${Version}' libvykapi-dev | cut -d- -f1)" ] ||
    fail "vykapi.pc's version"
  echo "contents checked"
  ;;

daemon-start)
  if /usr/bin/vykd status -c "$conf" > /dev/null 2>&1; then
    fail "a vykd of the packaged configuration runs already"
  fi
  # The packaged configuration's ports are fixed (the utility's built-in directory
  # addresses): while another program holds one of them, wait for it, up to a minute.
  for attempt in $(seq 60); do
    rm -f /var/lib/vykd/vykd.ports
    (cd / && exec setsid setpriv --reuid=vykd --regid=vykd --init-groups -- /usr/bin/vykd run -c "$conf") \
      < /dev/null > "$work/daemon.out" 2>&1 &
    pid=$!
    echo "$pid" > "$work/daemon.pid"
    for _ in $(seq 100); do
      [ -s /var/lib/vykd/vykd.ports ] && break
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    [ -s /var/lib/vykd/vykd.ports ] && break
    kill -0 "$pid" 2> /dev/null && break
    grep -q "Address already in use" "$work/daemon.out" || { cat "$work/daemon.out"; fail "vykd ended at start"; }
    [ "$attempt" -eq 1 ] && echo "waiting: $(cat "$work/daemon.out")"
    sleep 1
  done
  [ -s /var/lib/vykd/vykd.ports ] || { cat "$work/daemon.out"; fail "vykd did not open its listeners (within a minute)"; }
  [ "$(ps -o user= -p "$pid")" = vykd ] || fail "vykd does not run as vykd"
  # A user outside the group vykd cannot read the pid file: no answer, rather than "not
  # running" (exit 3) for a daemon that runs.
  code=0
  (cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups -- /usr/bin/vykd status -c "$conf") \
    > "$work/status.out" 2>&1 || code=$?
  [ "$code" -eq 1 ] && grep -q "cannot read /var/lib/vykd/vykd.pid" "$work/status.out" ||
    { cat "$work/status.out"; fail "vykd status by another user exits $code"; }
  echo "vykd runs as vykd (pid $pid):"
  cat /var/lib/vykd/vykd.ports
  ;;

transfer)
  account=pkg$$
  password=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
  as_vykd /usr/bin/vykd account add "$account" --password-fd 3 -c "$conf" 3<<< "$password" ||
    fail "vykd account add"
  record=$work/$account.k4
  { printf 'KADREL4 ratings of %s\n' "$account"; head -c 40 /dev/urandom; } > "$record"
  chmod 0644 "$record"
  as_vykd /usr/bin/vykd ratings set "$account" --kadrel4 "$record" -c "$conf" > /dev/null ||
    fail "vykd ratings set"
  client=$work/vyk-client
  mkdir -p "$client"
  cp /var/lib/vykd/keys/_vykkver.pub "$client/"
  (cd "$client" && /usr/bin/vyk transfer --server "$directory" --user "$account" --password-fd 3 \
    3<<< "$password") > "$work/transfer.out" 2>&1 || { cat "$work/transfer.out"; fail "vyk transfer"; }
  cat "$work/transfer.out"
  grep -q "successfully transfered" "$work/transfer.out" || fail "the transfer did not succeed"
  as_vykd /usr/bin/vykd ratings show "$account" -c "$conf" > "$work/ratings.out"
  grep -qi "qt7700" "$work/ratings.out" || fail "no QT7700 record after the transfer"
  ;;

logrotate)
  log=/var/log/vykd/vykd.log
  /usr/bin/vyk dir --server "$directory" /QT7700 > /dev/null || fail "vyk dir before the rotation"
  [ -s "$log" ] || fail "the daemon wrote nothing to $log"
  rm -f "$log.1"
  logrotate -f -s "$work/logrotate.state" /etc/logrotate.d/vykd || fail "logrotate"
  [ -s "$log.1" ] || fail "logrotate did not rotate $log"
  lines=$(wc -l < "$log.1")
  /usr/bin/vyk dir --server "$directory" /QT7700 > /dev/null || fail "vyk dir after the rotation"
  sleep 0.2
  [ -s "$log" ] || fail "after SIGHUP the daemon did not write to the new $log"
  [ "$(wc -l < "$log.1")" -eq "$lines" ] || fail "the daemon still writes to the rotated file"
  # A pid file left by a killed daemon may by now name any process: the rotation must not
  # signal one that is not vykd (SIGHUP ends most programs).
  pidfile=/var/lib/vykd/vykd.pid
  cp "$pidfile" "$work/vykd.pid.saved"
  sleep 60 &
  other=$!
  echo "$other" > "$pidfile"
  logrotate -f -s "$work/logrotate.state" /etc/logrotate.d/vykd || fail "logrotate (stale pid)"
  sleep 0.2
  alive=yes
  kill -0 "$other" 2> /dev/null || alive=no
  kill "$other" 2> /dev/null || true
  cp "$work/vykd.pid.saved" "$pidfile"
  kill -HUP "$(cat "$pidfile")"
  [ "$alive" = yes ] || fail "logrotate signalled process $other, which the pid file named"
  echo "rotated; the request after it is in the new log; a stale pid was left alone"
  ;;

utility)
  for tool in Xvfb xdotool xdpyinfo; do
    command -v "$tool" > /dev/null || skip "$tool is missing"
  done
  data=/usr/share/ratings-transfer
  account=gui$$
  password=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
  as_vykd /usr/bin/vykd account add "$account" --password-fd 3 -c "$conf" 3<<< "$password" > /dev/null
  record=$work/$account.k4
  { printf 'KADREL4 ratings of %s\n' "$account"; head -c 40 /dev/urandom; } > "$record"
  chmod 0644 "$record"
  as_vykd /usr/bin/vykd ratings set "$account" --kadrel4 "$record" -c "$conf" > /dev/null
  # The service's verifier key where the installed utility finds it.
  cp /var/lib/vykd/keys/_vykkver.pub "$data/_vykkver.pub"
  trap 'rm -f "$data/_vykkver.pub"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2> /dev/null || true' EXIT
  # Started from a folder of its own, the utility finds its data in the installed data
  # folder.
  folder=$work/elsewhere
  mkdir -p "$folder"
  display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
  done
  export DISPLAY=:$display
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    xdpyinfo > /dev/null 2>&1 && break
    sleep 0.1
  done
  mirror=$work/utility-log
  rm -f "$mirror" "$mirror.status"
  (cd "$folder" && VYKAPP_LOG_MIRROR=$mirror exec /usr/bin/ratings-transfer) > "$work/utility.out" 2>&1 &
  utility=$!
  window=$(timeout 30 xdotool search --sync --name "Ratings Transfer Request" | head -n 1)
  [ -n "$window" ] || { cat "$work/utility.out"; fail "the utility's window did not appear"; }
  sleep 0.3
  # Client positions of the user-name box, the password box and Continue (as scripts/run).
  xdotool mousemove --window "$window" 330 181 click 1
  xdotool type --delay 10 "$account"
  xdotool mousemove --window "$window" 330 231 click 1
  xdotool type --delay 10 "$password"
  sleep 0.2
  xdotool mousemove --window "$window" 415 311 click 1
  box=$(timeout 10 xdotool search --sync --name "^Are you sure\?$" | head -n 1)
  [ -n "$box" ] || fail "the confirmation box did not appear"
  sleep 0.2
  xdotool windowfocus "$box" 2> /dev/null || true
  xdotool key --window "$box" Tab space
  for _ in $(seq 600); do
    grep -q '\*\*\*\*\*\*\*\*\*\*' "$mirror" 2> /dev/null && break
    sleep 0.1
  done
  cat "$mirror" 2> /dev/null || true
  echo
  grep -q "successfully transfered" "$mirror" || fail "the utility's transfer did not succeed"
  xdotool mousemove --window "$window" 329 311 click 1
  wait "$utility" || fail "the utility ended with an error"
  ;;

consumer)
  build=$work/consumer
  rm -rf "$build"
  mkdir -p "$build"
  check_lookup() {
    local program=$1 linked=$2
    "$program" "$directory" /QT7700 > "$build/out" 2>&1 || { cat "$build/out"; fail "$program"; }
    grep -qx "UserID Server" "$build/out" && grep -qx "Rankings Server" "$build/out" &&
      grep -qx WS_Success "$build/out" || { cat "$build/out"; fail "$program: wrong answer"; }
    if readelf -d "$program" | grep -q 'NEEDED.*libvykapi\.so\.1'; then
      [ "$linked" = shared ] || fail "$program should hold the static library"
    else
      [ "$linked" = static ] || fail "$program should use libvykapi.so.1"
    fi
  }
  for link in shared static; do
    cmake -S "$here/lookup" -B "$build/cmake-$link" -G Ninja -DLOOKUP_LINK=$link > "$build/cmake-$link.log" 2>&1 ||
      { cat "$build/cmake-$link.log"; fail "configure with find_package ($link)"; }
    cmake --build "$build/cmake-$link" > "$build/build-$link.log" 2>&1 ||
      { cat "$build/build-$link.log"; fail "build with find_package ($link)"; }
    check_lookup "$build/cmake-$link/lookup" $link
    SDL_VIDEODRIVER=dummy "$build/cmake-$link/window" | grep -q "desktop started" ||
      fail "the SDL platform did not start ($link)"
  done
  g++ -std=c++20 -o "$build/pc-shared" "$here/lookup/main.cpp" $(pkg-config --cflags --libs vykapi) ||
    fail "build with pkg-config (shared)"
  check_lookup "$build/pc-shared" shared
  g++ -std=c++20 -o "$build/pc-static" "$here/lookup/main.cpp" $(pkg-config --cflags vykapi) \
    -Wl,-Bstatic $(pkg-config --static --libs-only-L --libs-only-l vykapi) -Wl,-Bdynamic \
    $(pkg-config --static --libs-only-other vykapi) || fail "build with pkg-config (static)"
  check_lookup "$build/pc-static" static
  g++ -std=c++20 -o "$build/pc-window" "$here/lookup/window.cpp" $(pkg-config --cflags --libs vykapi-sdl) ||
    fail "build with pkg-config (vykapi-sdl)"
  echo "find_package and pkg-config, shared and static: the lookups answered"
  ;;

purge)
  # Last: removing keeps the configuration and the state, purging takes both; the system
  # user stays (files it owned may remain in backups). The next run installs afresh.
  names=$(for deb in "$packages"/*.deb; do dpkg-deb -f "$deb" Package; done)
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=120 $names \
    > "$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get remove"; }
  [ ! -e /usr/bin/vykd ] || fail "/usr/bin/vykd stayed after remove"
  [ -f /etc/vykd/vykd.conf ] || fail "remove took the configuration"
  [ -f /var/lib/vykd/keys/auth.key ] || fail "remove took the keys"
  dpkg --purge $names > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
  for path in /etc/vykd /etc/logrotate.d/vykd /var/lib/vykd /var/log/vykd /usr/include/VYKAPI \
      /usr/share/ratings-transfer; do
    [ ! -e "$path" ] || fail "$path stayed after purge"
  done
  getent passwd vykd > /dev/null || fail "purge removed the system user"
  echo "removed and purged"
  ;;

daemon-stop)
  pid=$(cat "$work/daemon.pid" 2> /dev/null || true)
  [ -n "$pid" ] && kill -0 "$pid" 2> /dev/null || fail "the daemon of daemon-start is not running"
  kill -TERM "$pid"
  for _ in $(seq 150); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2> /dev/null && { kill -KILL "$pid"; fail "vykd did not stop on SIGTERM within 15 s"; }
  [ ! -e /var/lib/vykd/vykd.pid ] || fail "the pid file stayed"
  echo "vykd stopped on SIGTERM"
  ;;

*)
  fail "unknown step '$step'"
  ;;
esac
