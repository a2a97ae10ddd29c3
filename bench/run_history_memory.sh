#!/usr/bin/env bash
# Peak memory and wall time of rowprobe-history against the size of its input: generated
# statistics files (a run every minute) of growing size, each read by the terminal view, by
# check mode and by the JSON export, with `wc -l` over the same files as the reference.
# Usage: bench/run_history_memory.sh [DAYS...]   (default 30 365 1095; builds build-bench/)
#        bench/run_history_memory.sh --archive [PROBES] [ROUNDS]
# --archive: PROBES probe directories (default 50) of minutely runs, one month (the 33 days
# those forms open) and three years up to today (about 79 million records for 50), and the
# time of the Prometheus
# export and of check mode on each, which open only the recent files: the two must match
# within noise. Also the full read (the terminal view and check mode over every day, with
# --since) in records per second on one core. Needs about 8 GB in $TMPDIR.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(30 365 1095)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROWPROBE_SANITIZE=OFF \
  -DROWPROBE_BENCH=ON -DROWPROBE_TESTS=OFF >/dev/null
ninja -C "$build" -j 6 rowprobe-history history_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/rowprobe-history-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
history="$build/src/history/rowprobe-history"

if [ "${1:-}" = --archive ]; then
  probes=${2:-50}
  rounds=${3:-5}
  for days in 33 1095; do
    mkdir -p "$work/d$days"
    seq 0 $((probes - 1)) | xargs -P 4 -I{} sh -c \
      "mkdir -p '$work/d$days/p{}' && '$build/bench/history_bench' --write-probe '$work/d$days/p{}' $days {} 1440"
  done
  # Elapsed seconds of one command on one core, the median of the rounds.
  median() {
    for _ in $(seq "$rounds"); do
      /usr/bin/time -f '%e' -o "$work/time" taskset -c 0 "$@" >/dev/null 2>&1 || true
      cat "$work/time"
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
  }
  printf '%-28s %12s %12s %8s\n' form one_month three_years ratio
  for form in prometheus check; do
    case $form in
      prometheus) args=(--format prometheus) ;;
      check) args=(--check) ;;
    esac
    month=$(median "$history" "${args[@]}" "$work/d33")
    years=$(median "$history" "${args[@]}" "$work/d1095")
    [ "$form" = check ] && check_secs=$years
    printf '%-28s %12s %12s %8s\n' "$form" "$month" "$years" \
      "$(awk -v a="$years" -v b="$month" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')"
  done
  # The terminal view reads every day; check mode the 33 newest (32 days back and today).
  rate() {
    printf '%-24s %10s records %8ss %8s Mrec/s\n' "$1" "$2" "$3" \
      "$(awk -v r="$2" -v s="$3" 'BEGIN { printf "%.2f", (s > 0) ? r / s / 1e6 : 0 }')"
  }
  rate "read, terminal view" $((probes * 1095 * 1440)) "$(rounds=1 median "$history" "$work/d1095")"
  rate "read, check mode" $((probes * 33 * 1440)) "$check_secs"
  echo "cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg); one core used (taskset -c 0)"
  exit 0
fi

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
