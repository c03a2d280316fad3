#!/bin/sh
# Runs a Windows test program that opens windows and a tray icon: under Wine
# with a display of its own (Xvfb) and a Wine prefix of its own, whose server
# and desktop see that display. The other Windows tests share a Wine server
# that has no display, where no window can be made.
#
#   wine_display.sh XVFB_RUN WINE64 WINE_RUN PREFIX PROGRAM [ARGUMENT...]
xvfb=$1 wine=$2 wine_run=$3 prefix=$4
shift 4
mkdir -p "$prefix" || exit 1
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec "$xvfb" -a -s "-screen 0 1600x1000x24" /bin/sh -c '
  wine=$1 wine_run=$2
  shift 2
  server=$(dirname "$wine")/wineserver64
  "$wine" wineboot -i >/dev/null 2>&1
  /bin/sh "$wine_run" "$wine" "$@"
  code=$?
  "$server" -k 2>/dev/null
  exit $code' sh "$wine" "$wine_run" "$@"
