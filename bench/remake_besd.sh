#!/usr/bin/env bash
# Times the re-makes of a BESD data set on the cis-analysis benchmark's sparse
# BESD (20,000 probes with about 2,000 cis SNPs each, 1,000,000 SNPs; generated
# once by bench/genome_data.sh) beside the whole read of the same data
# set by the BESD reader (bench/besd_read_prefix.cpp): --make-besd without a
# filter, with --extract-snp-p 1e-3, with --beqtl-qc 0, and --make-besd-dense.
# Prints wall time and peak memory (GNU time) of each.
# Usage: bench/remake_besd.sh [BUILD_DIR] [WORK_DIR]   (RUNS=N repeats, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
work=${2:-$build/bench-cis}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 8 --target zox zox_make_example besd_read_prefix >/dev/null
. bench/genome_data.sh
make_genome_data "$build" "$work"
ls -l "$work"/genome.besd "$work"/genome.esi "$work"/genome.epi
timed() {
    local label=$1
    shift
    /usr/bin/time -f "[$label] wall time: %e s, peak memory: %M KB" "$@" 2>&1 >"$work/$label.log" | grep wall
}
for run in $(seq "${RUNS:-3}"); do
    cat "$work"/genome.besd "$work"/genome.esi "$work"/genome.epi >/dev/null   # from the page cache
    /usr/bin/time -f "[read $run] wall time: %e s, peak memory: %M KB" "$build/bench/besd_read_prefix" \
        "$work/genome" 2>&1 | grep -E "BENCH|wall"
    timed "make-besd-$run" "$build/zox" --beqtl-summary "$work/genome" --make-besd --out "$work/remake"
    timed "extract-p-$run" "$build/zox" --beqtl-summary "$work/genome" --make-besd --extract-snp-p 1e-3 \
        --out "$work/remake-p"
    timed "qc-$run" "$build/zox" --beqtl-summary "$work/genome" --make-besd --beqtl-qc 0 --out "$work/remake-qc"
    timed "dense-$run" "$build/zox" --beqtl-summary "$work/genome" --make-besd-dense --out "$work/remake-same"
done
ls -l "$work"/remake.besd "$work"/remake-p.besd "$work"/remake-qc.besd "$work"/remake-same.besd
