#!/bin/sh
# Runs one Windows program of the build under Wine: wine-run.sh PROGRAM [ARGUMENTS...]
# (WINEPREFIX and the other Wine settings come from the caller's environment).
#
# The first program of a Wine server starts Wine's background services, which inherit
# that program's output and keep it open long after the program ended: a caller that
# reads the output to its end (CTest listing a test program's cases) would wait for
# them. So once per Wine server, wineboot starts the server and the services first,
# detached from the output, and a marker in the prefix names the server it did that
# for (the inode of the server's socket, which lives in a folder named after the
# prefix's device and inode). Where the socket cannot be found, wineboot runs every
# time, which is slower but as correct.
#
# Every Wine command runs through wine-fixed-layout.sh: with a randomised address layout
# about one program start in three thousand ends at once, with nothing printed.
prefix="${WINEPREFIX:-$HOME/.wine}"
here=$(dirname "$0")

server_socket() {
  [ -d "$prefix" ] || return 1
  id=$(printf 'server-%x-%x' $(stat -c '%d %i' "$prefix"))
  for socket in "${TMPDIR:-/tmp}"/wine-*/"$id"/socket "${TMPDIR:-/tmp}"/.wine-*/"$id"/socket; do
    if [ -S "$socket" ]; then
      stat -c '%i' "$socket"
      return 0
    fi
  done
  return 1
}

# The prefix gets Wine's own Tahoma and Marlett once (see wine-prefix.sh).
if [ ! -f "$prefix/drive_c/windows/Fonts/marlett.ttf" ]; then
  "$here/wine-prefix.sh" "$prefix" || exit 1
fi

server=$(server_socket) || server=none
if [ "$server" = none ] || [ ! -e "$prefix/.services-started-$server" ]; then
  "$here/wine-fixed-layout.sh" wineboot -i < /dev/null > /dev/null 2>&1 || true
  if server=$(server_socket); then
    rm -f "$prefix"/.services-started-*
    : > "$prefix/.services-started-$server"
  fi
fi
exec "$here/wine-fixed-layout.sh" wine "$@"
