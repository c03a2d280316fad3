#!/bin/sh
# Runs a Windows program under Wine for the build and for ctest. Its output
# goes through files, not through the caller's pipes: the console host that
# Wine starts for a child that was ended by force can stay behind holding
# every handle it inherited, and the caller (ctest) would wait on that pipe
# long after the program ended.
#
#   wine-run.sh WINE64 PROGRAM [ARGUMENT...]
wine=$1
shift
out=$(mktemp) && err=$(mktemp) || exit 1
"$wine" "$@" >"$out" 2>"$err" </dev/null
code=$?
# Each program run here writes before it can fail (a test program its
# header, the build's tools their error), so one that ended with an error
# having written nothing never reached its own code: a start that Wine lost
# under load. It is started once more, and says so.
if [ "$code" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "wine-run: $1 ended with code $code before it wrote anything; started once more" >&2
  "$wine" "$@" >"$out" 2>"$err" </dev/null
  code=$?
fi
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $code
