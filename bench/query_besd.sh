#!/usr/bin/env bash
# Times --query 5e-8 on the cis-analysis benchmark's sparse BESD (20,000 probes
# with about 2,000 cis SNPs each, 1,000,000 SNPs; generated once by
# bench/genome_data.sh) beside the whole read of the same data set by the BESD reader
# (bench/besd_read_prefix.cpp). Prints wall time and peak memory (GNU time) of each.
# Usage: bench/query_besd.sh [BUILD_DIR] [WORK_DIR]   (RUNS=N repeats, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
work=${2:-$build/bench-cis}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 8 --target zox zox_make_example besd_read_prefix >/dev/null
. bench/genome_data.sh
make_genome_data "$build" "$work"
ls -l "$work"/genome.besd "$work"/genome.esi "$work"/genome.epi
for run in $(seq "${RUNS:-3}"); do
    cat "$work"/genome.besd "$work"/genome.esi "$work"/genome.epi >/dev/null   # from the page cache
    /usr/bin/time -f "[read $run] wall time: %e s, peak memory: %M KB" "$build/bench/besd_read_prefix" \
        "$work/genome" 2>&1 | grep -E "BENCH|wall"
    /usr/bin/time -f "[query $run] wall time: %e s, peak memory: %M KB" "$build/zox" --beqtl-summary \
        "$work/genome" --query 5e-8 --out "$work/query" 2>&1 >"$work/query.log" | grep wall
done
echo "query rows: $(($(wc -l <"$work/query.txt") - 1))"
