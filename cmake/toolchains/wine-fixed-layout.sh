#!/bin/sh
# Runs a Wine command with the process's address layout fixed:
#   wine-fixed-layout.sh COMMAND [ARGUMENTS...]     (wine, wineboot, or a program that runs them)
#
# Debian's 64-bit Wine comes without the preloader, the small program that reserves the
# addresses a Windows process needs before anything else is mapped. Its loader sits at
# 0x7d000000, and with address randomisation the kernel starts the loader's heap anywhere in
# the 1 GiB after it. About one start in three thousand the heap lies over 0x7ffe0000, where
# Wine must map the shared user data: the program then ends at once with exit code 1, and
# the one line that says why ("failed to map the shared user data") is on Wine's err channel,
# which WINEDEBUG=-all silences. Without randomisation the heap starts right after the
# loader, 47 MiB below that address. The setting is inherited by the programs it starts.
# Where the personality cannot be set (a sandbox that forbids it), the command runs as it is.
arch=$(uname -m)
if setarch "$arch" -R true > /dev/null 2>&1; then
  exec setarch "$arch" -R "$@"
fi
exec "$@"
