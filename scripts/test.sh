#!/usr/bin/env bash
# Runs every test: installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, starts a throwaway MariaDB and a second one that offers TLS
# (certificates made here), runs the fuzz targets briefly and then the whole CTest suite,
# builds, installs and removes the Debian package, tests the Windows build under Wine,
# and always stops both servers.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/deps.sh

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
build="$root/build-test"
scripts/check-format.sh
cmake --preset test
ninja -C "$build" -j "$jobs"

state=$(mktemp -d /tmp/rowprobe-server.XXXXXX)
tls_state=$(mktemp -d /tmp/rowprobe-tls.XXXXXX)
cleanup() {
  "$root/scripts/test-server.sh" stop "$state" || true
  "$root/scripts/test-server.sh" stop "$tls_state/server" || true
  rm -rf "$state" "$tls_state"
}
trap cleanup EXIT
scripts/test-server.sh start "$state"
scripts/tls-certs.sh "$tls_state/certs"
scripts/test-server.sh start "$tls_state/server" --tls "$tls_state/certs"
# shellcheck disable=SC1091
ROWPROBE_TLS_PORT=$(source "$tls_state/server/env" && echo "$ROWPROBE_TEST_PORT")
export ROWPROBE_TLS_PORT ROWPROBE_TLS_CERTS="$tls_state/certs"
# shellcheck disable=SC1091
source "$state/env"

# promtool checks the history's metrics file when it can be had.
promdir=$(scripts/promtool.sh || true)
[ -n "$promdir" ] && export PATH="$promdir:$PATH"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh --seconds "${ROWPROBE_FUZZ_SECONDS:-5}"
fi

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

# The Debian package: built, checked by lintian, installed, used (the scheduler examples
# under systemd in a container), removed.
scripts/package-test.sh

# The container images, built from that package, and the Kubernetes manifests: checked
# offline, then the manifests' containers run under podman against the TLS server and a
# Pushgateway on loopback.
tests/packaging/image_test.sh

# The Windows build under Wine, against the same server and next to this build's binary.
ROWPROBE_HOST_BUILD="$build" scripts/windows.sh
