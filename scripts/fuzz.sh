#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while on its seed corpus.
#   scripts/fuzz.sh [--seconds N] [--jobs J] [target ...]
# Findings are written to build-fuzz/findings/; the exit status is 1 if any target crashed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=10
jobs=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

build="${ROWPROBE_FUZZ_BUILD:-$root/build-fuzz}"
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do
    [ -e "$f" ] || continue
    targets+=("$(basename "$f" .cpp)")
  done
fi
[ ${#targets[@]} -gt 0 ] || exit 0

# shellcheck source=scripts/quiet.sh
source scripts/quiet.sh
quiet cmake --preset fuzz -B "$build"
# Only the fuzz targets: the program itself is not needed here.
quiet ninja -C "$build" -j 8 "${targets[@]}"

mkdir -p "$build/findings"
failed=0
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  seeds="fuzz/corpus/$name"
  work="$build/corpus/$name"
  mkdir -p "$work"
  args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "fuzz: $t for ${seconds}s"
  # -fork keeps all output in one log (-jobs would write fuzz-N.log files into the tree).
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
  # The build lets UBSan recover; halting makes each report a finding.
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$build/fuzz/$t" -max_total_time="$seconds" "${parallel[@]}" \
      -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$name-" "${args[@]}" >"$build/$name.log" 2>&1; then
    echo "fuzz: $t FAILED; see $build/$name.log" >&2
    tail -n 30 "$build/$name.log" >&2
    failed=1
  else
    grep -E '^(stat::number_of_executed_units|#[0-9]+[[:space:]]+DONE)' "$build/$name.log" | tail -n 2 || true
  fi
done
exit $failed
