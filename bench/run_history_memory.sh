#!/usr/bin/env bash
# Peak memory and wall time of rowprobe-history against the size of its input: generated
# statistics files (a run every minute) of growing size, each read by the terminal view, by
# check mode and by the JSON export, with `wc -l` over the same files as the reference.
# Usage: bench/run_history_memory.sh [DAYS...]   (default 30 365 1095; builds build-bench/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(30 365 1095)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROWPROBE_SANITIZE=OFF \
  -DROWPROBE_BENCH=ON -DROWPROBE_TESTS=OFF >/dev/null
ninja -C "$build" -j 6 rowprobe-history history_bench >/dev/null

work=$(mktemp -d /tmp/rowprobe-history-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
history="$build/src/history/rowprobe-history"

# Peak resident memory in KiB and elapsed seconds of one command, its output discarded.
measure() {
  /usr/bin/time -f '%M %e' -o "$work/time" "$@" >/dev/null 2>&1 || true
  cat "$work/time"
}

printf '%-6s %10s %10s  %-10s %10s %8s %12s %8s\n' days records input form peak_KiB vs_wc seconds Mrec/s
for days in "${sizes[@]}"; do
  dir="$work/d$days"
  mkdir -p "$dir"
  "$build/bench/history_bench" --write-files "$dir" "$days" 1 1440
  records=$((days * 1440))
  bytes=$(du -sb "$dir" | cut -f1)
  read -r ref_kib _ < <(measure sh -c "cat '$dir'/*.csv | wc -l")
  for form in terminal check json; do
    case $form in
      terminal) args=() ;;
      check) args=(--check) ;;
      json) args=(--format json) ;;
    esac
    read -r kib secs < <(measure taskset -c 0 "$history" "${args[@]}" "$dir")
    rate=$(awk -v r="$records" -v s="$secs" 'BEGIN { printf "%.2f", (s > 0) ? r / s / 1e6 : 0 }')
    ratio=$(awk -v a="$kib" -v b="$ref_kib" 'BEGIN { printf "%.1f", a / b }')
    printf '%-6s %10s %10s  %-10s %10s %8s %12s %8s\n' "$days" "$records" "$bytes" "$form" \
      "$kib" "$ratio" "$secs" "$rate"
  done
  rm -rf "$dir"
done
echo "cores: $(nproc); one core used (taskset -c 0); reference: cat | wc -l over the same files"
