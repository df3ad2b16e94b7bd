#!/bin/sh
# Runs one Windows program of the build under Wine: wine-run.sh PROGRAM [ARGUMENTS...]
# (WINEPREFIX and the other Wine settings come from the caller's environment).
#
# The first program of a Wine server starts Wine's background services, which inherit
# that program's output and keep it open long after the program ended: a caller that
# reads the output to its end (CTest listing a test program's cases) would wait for
# them. wineboot starts them first, detached from the output; when they run already
# it returns at once.
wineboot -i < /dev/null > /dev/null 2>&1 || true
exec wine "$@"
