#!/usr/bin/env bash
# Times the cis analysis on a generated genome-scale data set: a reference of
# 500 individuals x 1,000,000 SNPs, a 1,000,000-SNP GWAS file and a sparse BESD
# of 20,000 probes with about 2,000 cis SNPs each, with --thread-num 1, 4 and 8
# (THREADS), and the multi-SNP analysis (--zox-multi) on the same data in turns
# with it. Prints per analysis and thread count the best wall time of RUNS runs
# (default 3), the 1-minute load average when that run started, the peak memory
# (GNU time), the time of the probe loop alone (from its 0% to its 100%
# progress mark) and the speed-ups over the first count; the tables of every
# count are compared byte for byte, and the ratio multi-SNP/cis is printed.
# With BASE=/path/to/an/older/zox that binary runs the cis analysis on one
# thread in turns in the same session, its table is compared and the ratio is
# printed.
# TRANS=1 runs the trans analysis on the same data instead, with a cis window
# of 100 Kb so that the stored values beyond it are trans values (and no
# multi-SNP analysis).
# Usage: [RUNS=N] [BASE=ZOX] [TRANS=1] [THREADS="1 4 8"] bench/cis_analysis.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$build/bench-cis}
runs=${RUNS:-3}
threads=${THREADS:-"1 4 8"}
extra=()
[ -n "${TRANS:-}" ] && extra=(--trans --cis-wind 100)
cmake --build "$build" -j 8 --target zox zox_make_example >/dev/null
. bench/genome_data.sh
make_genome_data "$build" "$work"
ls -l "$work"/genome.*

# One run of binary $1 with $3 threads writing $work/$2.* (more options after
# $3); appends "seconds KiB load loop-seconds" to $work/$2.times.
run_once() {
    local bin=$1 name=$2 t=$3 load loop
    shift 3
    load=$(cut -d' ' -f1 /proc/loadavg)
    loop=$(bench/stamp_progress.py "$work/$name.log" /usr/bin/time -f "%e %M" -o "$work/time" "$bin" \
        --bfile "$work/genome" --gwas-summary "$work/genome.ma" --beqtl-summary "$work/genome" --thread-num "$t" \
        "$@" --out "$work/$name")
    echo "$(cat "$work/time") $load $loop" >>"$work/$name.times"
}
# Best seconds, largest peak, the load of the best run and the best loop time of a .times file.
best_of() {
    sort -n "$1" | awk 'NR == 1 {s = $1; l = $3} {if ($2 > m) m = $2} NR == 1 || $4 < t {t = $4} END {print s, m, l, t}'
}
# The figures of analysis $1 (cis or multi) whose tables end in $2, per thread count.
report() {
    local kind=$1 ext=$2 one_s one_loop s kib load loop
    read -r one_s _ _ one_loop < <(best_of "$work/${kind}_t$first.times")
    echo "$kind: table lines $(($(wc -l <"$work/${kind}_t$first.$ext") - 1))"
    for t in $threads; do
        read -r s kib load loop < <(best_of "$work/${kind}_t$t.times")
        printf -- "%s --thread-num %-2s wall %7.2f s (load %5s, peak %s KB), speed-up %5.2f; probe loop %7.3f s, speed-up %5.2f\n" \
            "$kind" "$t" "$s" "$load" "$kib" "$(awk "BEGIN{print $one_s/$s}")" "$loop" \
            "$(awk "BEGIN{print ($loop > 0) ? $one_loop/$loop : 0}")"
        cmp "$work/${kind}_t$t.$ext" "$work/${kind}_t$first.$ext" || { echo "$kind table of --thread-num $t differs"; exit 1; }
    done
    echo "$kind tables: byte-identical for --thread-num $threads"
}

rm -f "$work"/*.times
for _ in $(seq "$runs"); do
    for t in $threads; do
        run_once "$build/zox" "cis_t$t" "$t" "${extra[@]}"
        [ -z "${TRANS:-}" ] && run_once "$build/zox" "multi_t$t" "$t" --zox-multi
    done
    [ -n "${BASE:-}" ] && run_once "$BASE" base 1 "${extra[@]}"
done
first=${threads%% *}
tail -n 4 "$work/cis_t$first.log"
echo "load average now: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
report cis zox
if [ -z "${TRANS:-}" ]; then
    report multi mzox
    read -r cis_s _ < <(best_of "$work/cis_t$first.times")
    read -r multi_s _ < <(best_of "$work/multi_t$first.times")
    echo "time ratio multi-SNP/cis (--thread-num $first): $(awk "BEGIN{printf \"%.3f\", $multi_s / $cis_s}")"
fi
if [ -n "${BASE:-}" ]; then
    read -r one_s _ < <(best_of "$work/cis_t$first.times")
    read -r base_s base_kib base_load _ < <(best_of "$work/base.times")
    echo "older binary (best of $runs): $base_s s (load $base_load), peak memory: $base_kib KB"
    echo "time ratio new/older (--thread-num $first): $(awk "BEGIN{printf \"%.3f\", $one_s / $base_s}")"
    cmp "$work/cis_t$first.zox" "$work/base.zox" && echo "tables: byte-identical to the older binary"
fi
