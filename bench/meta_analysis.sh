#!/usr/bin/env bash
# Times --meta on COHORTS generated sparse cohorts of PROBES probes with
# CIS_SNPS stored SNPs each (defaults 3, 20000, 2000) and prints the wall time
# and peak memory of each of RUNS runs (default 3). The data (about 0.65 GB a
# cohort at the defaults) go to DATA_DIR and are removed at the end.
# Usage: bench/meta_analysis.sh DATA_DIR [PROBES] [CIS_SNPS] [COHORTS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:?usage: bench/meta_analysis.sh DATA_DIR [PROBES] [CIS_SNPS] [COHORTS] [RUNS]}
probes=${2:-20000}
snps=${3:-2000}
cohorts=${4:-3}
runs=${5:-3}
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_TESTS=OFF -DZOX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 6 --target zox make_meta_cohorts >/dev/null
mkdir -p "$data"
trap 'rm -rf "$data"' EXIT
"$build/bench/make_meta_cohorts" "$data" "$probes" "$snps" "$cohorts"
du -sh "$data"
for run in $(seq "$runs"); do
    cat "$data"/cohort* >/dev/null   # inputs from the page cache
    (cd "$data" && /usr/bin/time -f "%e s, peak %M KiB" -o "$data/time" "$OLDPWD/$build/zox" \
        --besd-flist "$data/cohorts.list" --meta --out "$data/meta" >"$data/log")
    echo "[meta $run] $(cat "$data/time"); output $(stat -c %s "$data/meta.besd") bytes," \
        "$(wc -l <"$data/meta.epi") probes, $(wc -l <"$data/meta.esi") SNPs"
done
