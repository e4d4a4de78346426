#!/usr/bin/env bash
# Times tavrel-drop against the floor (the least a drop can cost), side by side
# in the same rounds, on reproducible trees. Not a test: it prints figures.
#   bench/run.sh [ROUNDS]        (default 5; trees go to $TAVREL_PERF or /tmp/tavrel-perf)
# The cold-cache case drops the page cache before every run, so it needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
perf=${TAVREL_PERF:-/tmp/tavrel-perf}
yard=../shared/bench

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVREL_TESTS=OFF -DTAVREL_WINDOW=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target tavrel-drop >/dev/null
drop=$PWD/build-bench/tools/tavrel-drop
floor=$PWD/build-bench/floor
gcc -O2 -o "$floor" "$yard/floor.c"

[ -d "$perf/pristine/wide" ] && [ -d "$perf/pristine/clean" ] && [ -f "$perf/pristine/big/bom.bin" ] ||
  bash "$yard/gen-tree.sh" "$perf" wide clean big
for t in wide clean big; do "$perf/restore.sh" "$t"; done

# One timed run: prints "seconds peak-KiB"; the report goes to /dev/null.
timed() {
  local start end rss
  start=$(date +%s%N)
  rss=$( { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -n 1)
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))e-6 $rss"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Before each timed run: a fresh copy where the case changes files, and on a
# cold cache every page dropped (needs root).
prepare() {
  [ -n "$restore" ] && "$perf/restore.sh" $restore
  if [ "$cache" = cold ]; then
    sync
    echo 3 >/proc/sys/vm/drop_caches
  fi
  return 0
}

# case NAME warm|cold RESTORE-ARGS TAVREL-ARGS -- FLOOR-ARGS
bench_case() {
  local name=$1 cache=$2 restore=$3; shift 3
  if [ "$cache" = cold ] && [ "$(id -u)" -ne 0 ]; then
    echo "$name: skipped (dropping the page cache needs root)"
    return
  fi
  local ours=() theirs=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift; theirs=("$@")
  local t_ours=() t_floor=() ratios=() mem=0
  for ((r = 1; r <= rounds; r++)); do
    prepare
    read -r s m < <(timed "$drop" "${ours[@]}")
    t_ours+=("$s"); ((m > mem)) && mem=$m
    prepare
    read -r f _ < <(timed "$floor" "${theirs[@]}")
    t_floor+=("$f")
    ratios+=("$(awk -v a="$s" -v b="$f" 'BEGIN { printf "%.3f", a / b }')")
  done
  printf '%-22s tavrel %8.4f s   floor %8.4f s   ratio median %s (rounds: %s)   tavrel peak %s KiB\n' \
    "$name" "$(printf '%s\n' "${t_ours[@]}" | median)" "$(printf '%s\n' "${t_floor[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "${ratios[*]}" "$mem"
}

w=$perf/work
echo "medians of $rounds rounds, tavrel and floor side by side in each round; floor built from $yard/floor.c"
echo "aims: clean cold <= 0.35, clean warm <= 0.9, wide warm <= 1.5 (floor without --fsync), 1 GiB <= 1.1"
bench_case "clean, cold cache" cold "" "$w/clean" -- --two-phase "$w/clean"
bench_case "clean, warm cache" warm "" "$w/clean" -- --two-phase "$w/clean"
bench_case "wide (10% mark), warm" warm "--bom wide" "$w/wide" -- --two-phase "$w/wide"
bench_case "wide vs floor --fsync" warm "--bom wide" "$w/wide" -- --fsync --two-phase "$w/wide"
bench_case "1 GiB with the mark" warm "--bom big" "$w/big/bom.bin" -- --fsync "$w/big/bom.bin"
bench_case "1 GiB without it" warm "" "$w/big/plain.bin" -- "$w/big/plain.bin"
