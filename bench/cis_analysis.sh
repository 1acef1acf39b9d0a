#!/usr/bin/env bash
# Times the cis analysis on a generated genome-scale data set: a reference of
# 500 individuals x 1,000,000 SNPs, a 1,000,000-SNP GWAS file and a sparse BESD
# of 20,000 probes with about 2,000 cis SNPs each. Prints wall time and peak
# memory of the analysis (GNU time). Usage: bench/cis_analysis.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$build/bench-cis}
cmake --build "$build" -j 8 --target zox zox_make_example >/dev/null
mkdir -p "$work"
if [ ! -f "$work/genome.besd" ]; then
    echo "Generating the data set in $work ..."
    /usr/bin/time -f "generator: %e s, %M KB" "$build/examples/zox_make_example" "$work/genome" \
        --individuals 500 --chromosomes 22 --snps-per-chr 45455 --spacing-bp 2000 \
        --probes 20000 --signal-share 0.15
fi
ls -l "$work"/genome.*
/usr/bin/time -f "analysis wall time: %e s, peak memory: %M KB" "$build/zox" --bfile "$work/genome" \
    --gwas-summary "$work/genome.ma" --beqtl-summary "$work/genome" --out "$work/genome" >"$work/run.log"
tail -n 4 "$work/run.log"
echo "table lines: $(($(wc -l <"$work/genome.zox") - 1))"
