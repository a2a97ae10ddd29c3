#!/usr/bin/env bash
# Runs the tests, all of them or one part:
#   scripts/test.sh [unit|live|e2e|package|windows|all]      (all is the default)
#   unit     the format check, the fuzz targets briefly and the CTest label unit
#   live     the CTest label live, against a throwaway MariaDB
#   e2e      the CTest label e2e (the real programs), against a throwaway MariaDB and a
#            second one that offers TLS (certificates made here)
#   package  builds, installs, uses and removes the Debian package; the container images
#            and the Kubernetes manifests
#   windows  the Windows build under Wine, next to this build's binary
#   all      every part above; CTest runs the whole suite at once
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and always stops the servers it started.
set -euo pipefail

part=${1:-all}
case "$part" in unit | live | e2e | package | windows | all) ;; *)
  echo "usage: scripts/test.sh [unit|live|e2e|package|windows|all]" >&2
  exit 2
  ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/deps.sh

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
build="$root/build-test"
wants() { [ "$part" = all ] || [ "$part" = "$1" ]; }

if wants unit; then scripts/check-format.sh; fi
if [ "$part" != package ]; then
  cmake --preset test
  ninja -C "$build" -j "$jobs"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
tests() { ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@"; }

if [ "$part" = unit ]; then
  if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh --seconds "${ROWPROBE_FUZZ_SECONDS:-5}"; fi
  tests -L '^unit$'
  exit 0
fi

state=$(mktemp -d /tmp/rowprobe-server.XXXXXX)
tls_state=$(mktemp -d /tmp/rowprobe-tls.XXXXXX)
cleanup() {
  "$root/scripts/test-server.sh" stop "$state" || true
  "$root/scripts/test-server.sh" stop "$tls_state/server" || true
  rm -rf "$state" "$tls_state"
}
trap cleanup EXIT
scripts/test-server.sh start "$state"
if [ "$part" != live ]; then
  scripts/tls-certs.sh "$tls_state/certs"
  scripts/test-server.sh start "$tls_state/server" --tls "$tls_state/certs"
  # shellcheck disable=SC1091,SC2153
  ROWPROBE_TLS_PORT=$(source "$tls_state/server/env" && echo "$ROWPROBE_TEST_PORT")
  export ROWPROBE_TLS_PORT ROWPROBE_TLS_CERTS="$tls_state/certs"
fi
# shellcheck disable=SC1091
source "$state/env"

# promtool checks the history's metrics file when it can be had.
if wants e2e; then
  promdir=$(scripts/promtool.sh || true)
  if [ -n "$promdir" ]; then export PATH="$promdir:$PATH"; fi
fi

case "$part" in
  live) tests -L '^live$' ;;
  e2e) tests -L '^e2e$' ;;
  all)
    if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh --seconds "${ROWPROBE_FUZZ_SECONDS:-5}"; fi
    tests
    ;;
esac

# The Debian package: built, checked by lintian, installed, used (the scheduler examples
# under systemd in a container), removed.
if wants package; then scripts/package-test.sh; fi

# The container images, built from that package, and the Kubernetes manifests: checked
# offline, then the manifests' containers run under podman against the TLS server and a
# Pushgateway on loopback.
if wants package; then tests/e2e/packaging/image_test.sh; fi

# The Windows build under Wine, against the same servers and next to this build's binary.
if wants windows; then ROWPROBE_HOST_BUILD="$build" scripts/windows.sh; fi
