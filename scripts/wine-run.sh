#!/usr/bin/env bash
# Starts a cross-built test program under Wine for CTest (scripts/windows.sh makes it the
# build's emulator). Seldom, Wine ends at once without starting the program, silently since
# its own messages are off; a test program always prints, so a run that printed nothing at
# all and failed is started once more, and says so, instead of counting as the test's failure.
set -uo pipefail

wine=${ROWPROBE_WINE:-/usr/lib/wine/wine64}
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  "$wine" "$@" >"$out" 2>"$err"
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 2 ]; then break; fi
  echo "wine-run: Wine ended with status $rc before $1 printed anything; starting it again" >&2
done
cat "$out"
cat "$err" >&2
exit "$rc"
