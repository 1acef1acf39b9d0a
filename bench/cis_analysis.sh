#!/usr/bin/env bash
# Times the cis analysis on a generated genome-scale data set: a reference of
# 500 individuals x 1,000,000 SNPs, a 1,000,000-SNP GWAS file and a sparse BESD
# of 20,000 probes with about 2,000 cis SNPs each. Prints the best wall time of
# RUNS runs (default 3) and the peak memory of the analysis (GNU time), and
# the same for the multi-SNP analysis (--zox-multi) on the same data, run in
# turns with it, with the ratio of the two.
# With BASE=/path/to/an/older/zox both binaries run in turns in the same
# session, their tables are compared byte for byte and the ratio is printed.
# TRANS=1 runs the trans analysis on the same data instead, with a cis window
# of 100 Kb so that the stored values beyond it are trans values (and no
# multi-SNP analysis).
# Usage: [RUNS=N] [BASE=ZOX] [TRANS=1] bench/cis_analysis.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$build/bench-cis}
runs=${RUNS:-3}
extra=()
[ -n "${TRANS:-}" ] && extra=(--trans --cis-wind 100)
cmake --build "$build" -j 8 --target zox zox_make_example >/dev/null
mkdir -p "$work"
if [ ! -f "$work/genome.besd" ]; then
    echo "Generating the data set in $work ..."
    /usr/bin/time -f "generator: %e s, %M KB" "$build/examples/zox_make_example" "$work/genome" \
        --individuals 500 --chromosomes 22 --snps-per-chr 45455 --spacing-bp 2000 \
        --probes 20000 --signal-share 0.15
fi
ls -l "$work"/genome.*

# One run of binary $1 writing $work/$2.zox (more options after $2); appends
# "seconds KiB" to $work/$2.times.
run_once() {
    local bin=$1 name=$2
    shift 2
    /usr/bin/time -f "%e %M" -o "$work/time" "$bin" --bfile "$work/genome" --gwas-summary "$work/genome.ma" \
        --beqtl-summary "$work/genome" "$@" --out "$work/$name" >"$work/$name.log"
    cat "$work/time" >>"$work/$name.times"
}
# Best seconds and largest peak of a .times file.
best_of() { sort -n "$1" | awk 'NR == 1 {s = $1} {if ($2 > m) m = $2} END {print s, m}'; }

rm -f "$work"/new.times "$work"/base.times "$work"/multi.times
for _ in $(seq "$runs"); do
    run_once "$build/zox" new "${extra[@]}"
    [ -z "${TRANS:-}" ] && run_once "$build/zox" multi --zox-multi
    [ -n "${BASE:-}" ] && run_once "$BASE" base "${extra[@]}"
done
read -r new_s new_kib < <(best_of "$work/new.times")
tail -n 4 "$work/new.log"
echo "table lines: $(($(wc -l <"$work/new.zox") - 1))"
echo "analysis wall time (best of $runs): $new_s s, peak memory: $new_kib KB"
if [ -z "${TRANS:-}" ]; then
    read -r multi_s multi_kib < <(best_of "$work/multi.times")
    echo "multi-SNP table lines: $(($(wc -l <"$work/multi.mzox") - 1))"
    echo "multi-SNP analysis wall time (best of $runs): $multi_s s, peak memory: $multi_kib KB"
    echo "time ratio multi-SNP/cis: $(awk "BEGIN{printf \"%.3f\", $multi_s / $new_s}")"
fi
if [ -n "${BASE:-}" ]; then
    read -r base_s base_kib < <(best_of "$work/base.times")
    echo "older binary (best of $runs): $base_s s, peak memory: $base_kib KB"
    echo "time ratio new/older: $(awk "BEGIN{printf \"%.3f\", $new_s / $base_s}")"
    cmp "$work/new.zox" "$work/base.zox" && echo "tables: byte-identical"
fi
