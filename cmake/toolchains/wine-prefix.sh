#!/bin/sh
# Makes a Wine prefix ready for the Windows build's programs: wine-prefix.sh [PREFIX]
# (default $WINEPREFIX, else ~/.wine). Creates it when it does not exist yet, and puts
# the Tahoma and Marlett faces of Debian's fonts-wine into its Fonts folder. Wine draws
# the caption buttons with Marlett and the utility asks for Tahoma; without them Wine
# substitutes other faces (the caption buttons then show "0", "1" and "r", and the text
# comes out wider, so lines wrap where the Linux window does not). Safe to run again.
set -eu
prefix="${1:-${WINEPREFIX:-$HOME/.wine}}"
fonts_source="${VYKAPI_WINE_FONTS:-/usr/share/wine/fonts}"

if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  WINEPREFIX="$prefix" "$(dirname "$0")/wine-fixed-layout.sh" wineboot -i < /dev/null > /dev/null 2>&1 || true
fi
fonts="$prefix/drive_c/windows/Fonts"
mkdir -p "$fonts"
for face in tahoma.ttf tahomabd.ttf marlett.ttf; do
  if [ ! -f "$fonts_source/$face" ]; then
    echo "wine-prefix.sh: $fonts_source/$face is missing (Debian package fonts-wine)" >&2
    exit 1
  fi
  if ! cmp -s "$fonts_source/$face" "$fonts/$face"; then
    cp "$fonts_source/$face" "$fonts/$face"
  fi
done
