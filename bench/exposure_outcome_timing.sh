#!/usr/bin/env bash
# Times the exposure-to-outcome analysis (--heidi-off, one thread) on two
# generated sparse data sets: PROBES exposure and PROBES outcome probes with
# CIS_SNPS stored SNPs each (defaults 2000 and 2000); prints the best wall time
# of RUNS runs, the peak memory and the number of result rows.
# Usage: bench/exposure_outcome_timing.sh [PROBES] [CIS_SNPS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
probes=${1:-2000}
snps=${2:-2000}
runs=${3:-3}
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_TESTS=OFF -DZOX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 8 --target zox make_exposure_outcome_data >/dev/null
work=$(mktemp -d /tmp/zox_bench_XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_exposure_outcome_data" "$work" "$probes" "$snps"

best="" peak=0
for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time" env OMP_NUM_THREADS=1 "$build/zox" \
        --beqtl-summary "$work/expo" --beqtl-summary "$work/outco" --heidi-off --out "$work/eo" >/dev/null 2>&1
    read -r secs kib <"$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    [ "$kib" -gt "$peak" ] && peak=$kib
done
rows=$(($(wc -l <"$work/eo.zox") - 1))
echo "exposure-to-outcome: $probes x $probes probes, $snps cis SNPs each: ${best} s, peak ${peak} KiB, $rows rows"
