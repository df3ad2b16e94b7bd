#!/usr/bin/env bash
# wine-address-layout.sh EMULATOR...: a Windows program started through the build's emulator
# has its heap right after Wine's loader, where the kernel puts it when address randomisation
# is off. A heap placed at random now and then lies over the address Wine needs for the shared
# user data, and the program then ends at start-up with nothing printed.
set -uo pipefail
stop="$PWD/wine-address-layout.stop.$$"
rm -f "$stop"
# Wine's command interpreter waits for its input, which ends when $stop appears.
(while [ ! -e "$stop" ]; do sleep 0.1; done) | "$@" cmd.exe > /dev/null 2>&1 &
started=$!
trap 'touch "$stop"; wait; rm -f "$stop"' EXIT

# The emulator may run the program as itself (exec) or as a child.
loader=""
for _ in $(seq 600); do
  for pid in "$started" $(pgrep -P "$started"); do
    case "$(readlink "/proc/$pid/exe" 2> /dev/null)" in
      */wine64 | */wine | */wine*-preloader)
        grep -q ' 7ffe0000-\|^7ffe0000-' "/proc/$pid/maps" 2> /dev/null && loader=$pid ;;
    esac
  done
  [ -n "$loader" ] && break
  sleep 0.1
done
if [ -z "$loader" ]; then
  echo "FAILED: no Wine process of the program came up"; exit 1
fi

maps=$(cat "/proc/$loader/maps")
# The mapping just below the heap: it must be the loader's, ending where the heap starts.
verdict=$(awk '$NF == "[heap]" { split($1, h, "-"); print (prev_end == h[1] && prev_path ~ /\/wine/) ? "ok" : "gap"; found = 1; exit }
               { split($1, r, "-"); prev_end = r[2]; prev_path = (NF >= 6) ? $6 : "" }
               END { if (!found) print "none" }' <<< "$maps")
case "$verdict" in
  ok) echo "the heap starts right after Wine's loader"; exit 0 ;;
  gap) echo "FAILED: the heap was placed at random, away from Wine's loader:" ;;
  *) echo "FAILED: no heap in the program's memory map:" ;;
esac
echo "$maps"
exit 1
