#!/usr/bin/env bash
# Generates the benchmark data (once) and times each reader under /usr/bin/time -v.
# Usage: bench/summary_read.sh [DATA_DIR]   (default /tmp/zox_bench_data)
# RUNS=N repeats each measurement N times (default 3); MODES="gwas esi" picks some.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-/tmp/zox_bench_data}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_BENCH=ON -DZOX_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j 8 --target summary_read >/dev/null
bin=build-bench/bench/summary_read
mkdir -p "$data"
[ -f "$data/qtl.besd" ] || "$bin" gen "$data"
for mode in ${MODES:-split gwas esi besd besd-part}; do
    for run in $(seq "${RUNS:-3}"); do
        cat "$data"/* >/dev/null   # from the page cache
        /usr/bin/time -v "$bin" "$mode" "$data" 2>&1 >/dev/null |
            grep -E "^BENCH|Maximum resident|Elapsed" | sed "s/^/[$mode $run] /"
    done
done
