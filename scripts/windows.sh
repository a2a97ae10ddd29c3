#!/usr/bin/env bash
# Builds rowprobe.exe for 64-bit Windows with mingw-w64 and tests it under Wine.
#   scripts/windows.sh build   builds only and prints where the two programs and the archive are
#   scripts/windows.sh         builds, then runs the cross-built unit tests under Wine and
#                              the end-to-end comparison of rowprobe.exe with the Linux binary
# Wine runs in a prefix of its own in a temporary directory, never the user's ~/.wine, and
# its wineserver is stopped at the end. A MariaDB named by ROWPROBE_TEST_PORT (the env file
# that scripts/test-server.sh writes) and a TLS one named by ROWPROBE_TLS_PORT are reused;
# without them servers are started here.
# ROWPROBE_HOST_BUILD names a Linux build directory holding rowprobe and the host-side
# tests (scripts/test.sh passes its own); without it they are built in build-windows-host.
set -euo pipefail

mode=${1:-test}
case "$mode" in build | test) ;; *)
  echo "usage: scripts/windows.sh [build]" >&2
  exit 2
  ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
wine=/usr/lib/wine/wine64
started=$(date +%s)
say() { echo "windows: $* ($(($(date +%s) - started)) s)"; }

scripts/deps.sh windows

sysroot=$(scripts/mingw-sysroot.sh)
say "sysroot $sysroot"

build="$root/build-windows"
# A build configured against another sysroot keeps that one's cached library paths.
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/.sysroot" 2>/dev/null)" != "$sysroot" ]; then
  rm -rf "$build"
fi
mkdir -p "$build"
echo "$sysroot" >"$build/.sysroot"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DROWPROBE_MINGW_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DROWPROBE_TESTS=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-run.sh" >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log" >&2
  exit 1
}
ninja -C "$build" -j "$jobs" >"$build.build.log" 2>&1 || {
  grep -B2 -A12 -E 'error|FAILED' "$build.build.log" | head -n 80 >&2
  exit 1
}
exe="$build/src/run/rowprobe.exe"
(cd "$build" && cpack -G ZIP >"$build.package.log" 2>&1) || {
  cat "$build.package.log" >&2
  exit 1
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
archive="$build/rowprobe-$version-win64.zip"
say "built $exe and $archive"
if [ "$mode" = build ]; then
  echo "$exe"
  echo "$build/src/history/rowprobe-history.exe"
  echo "$archive"
  exit 0
fi

# The archive holds the programs, the README, our licence and one for every library linked in.
python3 - "$archive" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
top = sys.argv[1].rsplit("/", 1)[-1][:-4]
for want in ["rowprobe.exe", "rowprobe-history.exe", "README.md", "LICENSE"] + [f"licenses/{p}/copyright" for p in (
        "libyaml", "libsodium", "libdeflate", "libmd", "openssl", "mingw-w64-common",
        "gcc-mingw-w64-base")]:
    if f"{top}/{want}" not in names:
        sys.exit(f"{sys.argv[1]}: {want} missing")
stray = [n for n in names if n.endswith(".exe") and n.count("/") != 1]
if stray:
    sys.exit(f"{sys.argv[1]}: programs outside the top directory: {stray}")
PY

# The committed zone table must be what the generator makes from this machine's data.
python3 scripts/gen-windows-zones.py --check

export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/rowprobe-wine.XXXXXX)
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
server_state=""
tls_state=""
cleanup() {
  exec 8>&- || true
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  if [ -n "$server_state" ]; then
    "$root/scripts/test-server.sh" stop "$server_state" || true
    rm -rf "$server_state"
  fi
  if [ -n "$tls_state" ]; then
    "$root/scripts/test-server.sh" stop "$tls_state/server" || true
    rm -rf "$tls_state"
  fi
}
trap cleanup EXIT
# A persistent wineserver, and one idle Windows process that keeps the prefix's services
# running: without it every start boots them again, and they hold the started program's
# output pipes open for seconds after it has ended.
/usr/lib/wine/wineserver -p
"$wine" wineboot --init >/dev/null 2>&1
mkfifo "$WINEPREFIX/keep-alive"
"$wine" cmd.exe /k <"$WINEPREFIX/keep-alive" >/dev/null 2>&1 &
exec 8>"$WINEPREFIX/keep-alive"
say "Wine prefix $WINEPREFIX ready"

if [ -z "${ROWPROBE_TEST_PORT:-}" ]; then
  server_state=$(mktemp -d /tmp/rowprobe-server.XXXXXX)
  scripts/test-server.sh start "$server_state"
  # shellcheck disable=SC1091
  source "$server_state/env"
fi
# The TLS server likewise: reused when named by ROWPROBE_TLS_PORT, otherwise started here.
if [ -z "${ROWPROBE_TLS_PORT:-}" ]; then
  tls_state=$(mktemp -d /tmp/rowprobe-tls.XXXXXX)
  scripts/tls-certs.sh "$tls_state/certs" >/dev/null
  scripts/test-server.sh start "$tls_state/server" --tls "$tls_state/certs"
  # shellcheck disable=SC1091
  ROWPROBE_TLS_PORT=$(source "$tls_state/server/env" && echo "$ROWPROBE_TEST_PORT")
  export ROWPROBE_TLS_PORT ROWPROBE_TLS_CERTS="$tls_state/certs"
fi

# The cross-built unit tests, each started through Wine by CTest.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
say "unit tests under Wine passed"

# The real rowprobe.exe against the real server and the scripted one, next to rowprobe.
host=${ROWPROBE_HOST_BUILD:-}
if [ -z "$host" ]; then
  host="$root/build-windows-host"
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$host.configure.log" 2>&1 || {
    cat "$host.configure.log" >&2
    exit 1
  }
  ninja -C "$host" -j "$jobs" rowprobe rowprobe-history fake_mysql_server wine_e2e_test >"$host.build.log" 2>&1 || {
    grep -B2 -A12 -E 'error|FAILED' "$host.build.log" | head -n 80 >&2
    exit 1
  }
fi
ROWPROBE_WINE="$wine" ROWPROBE_WINDOWS_EXE="$exe" \
  ROWPROBE_WINDOWS_HISTORY_EXE="$build/src/history/rowprobe-history.exe" \
  "$host/tests/e2e/wine_e2e_test"
say "rowprobe.exe and rowprobe-history.exe under Wine passed"
