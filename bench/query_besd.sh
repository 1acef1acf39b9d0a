#!/usr/bin/env bash
# Times --query on the cis-analysis benchmark's sparse BESD (20,000 probes with
# about 2,000 cis SNPs each, 1,000,000 SNPs; generated once by
# bench/genome_data.sh): --query 5e-8 beside the whole read of the same data
# set by the BESD reader (bench/besd_read_prefix.cpp), and the query of a whole
# chromosome with every value (--query 1 --chr 1: 1.8 million rows, 166 MB of
# text, where the time goes to the number texts). Prints the best wall time of
# RUNS runs (default 3) with the 1-minute load average when it started and the
# peak memory (GNU time).
# With BASE=/path/to/an/older/zox that binary runs the chromosome query in turns
# in the same session; its table is compared byte for byte and the time ratio
# new/older is printed.
# Usage: [RUNS=N] [BASE=ZOX] bench/query_besd.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
work=${2:-$build/bench-cis}
runs=${RUNS:-3}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 8 --target zox zox_make_example besd_read_prefix >/dev/null
. bench/genome_data.sh
make_genome_data "$build" "$work"
ls -l "$work"/genome.besd "$work"/genome.esi "$work"/genome.epi

# One timed run of the command after $1 (a name); appends "seconds KiB load" to $work/$1.times.
run_once() {
    local name=$1 load
    shift
    load=$(cut -d' ' -f1 /proc/loadavg)
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/$name.log" 2>&1
    echo "$(cat "$work/time") $load" >>"$work/$name.times"
}
# "best seconds, peak KiB, load of the best run" of a .times file.
best_of() { sort -n "$1" | awk 'NR == 1 {s = $1; l = $3} {if ($2 > m) m = $2} END {print s, m, l}'; }
report() {
    local s kib load
    read -r s kib load < <(best_of "$work/$1.times")
    printf -- "%-36s best of %s: %6.2f s (load %5s), peak memory %s KB\n" "$2" "$runs" "$s" "$load" "$kib"
}

rm -f "$work"/*.times
cat "$work"/genome.besd "$work"/genome.esi "$work"/genome.epi >/dev/null   # into the page cache
for _ in $(seq "$runs"); do
    run_once read "$build/bench/besd_read_prefix" "$work/genome"
    run_once query "$build/zox" --beqtl-summary "$work/genome" --query 5e-8 --out "$work/query"
    run_once chr "$build/zox" --beqtl-summary "$work/genome" --query 1 --chr 1 --out "$work/chr"
    [ -n "${BASE:-}" ] && run_once base_chr "$BASE" --beqtl-summary "$work/genome" --query 1 --chr 1 \
        --out "$work/base_chr"
done
grep BENCH "$work/read.log"
report read "whole read (besd_read_prefix)"
report query "--query 5e-8"
echo "query rows: $(($(wc -l <"$work/query.txt") - 1))"
report chr "--query 1 --chr 1"
echo "chromosome query rows: $(($(wc -l <"$work/chr.txt") - 1)), $(wc -c <"$work/chr.txt") bytes"
if [ -n "${BASE:-}" ]; then
    report base_chr "older binary: --query 1 --chr 1"
    read -r new_s _ < <(best_of "$work/chr.times")
    read -r base_s _ < <(best_of "$work/base_chr.times")
    echo "time ratio new/older: $(awk "BEGIN{printf \"%.3f\", $new_s / $base_s}")"
    cmp "$work/chr.txt" "$work/base_chr.txt" && echo "tables: byte-identical to the older binary"
fi
echo "load average now: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
