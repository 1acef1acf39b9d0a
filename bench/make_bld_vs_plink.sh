#!/usr/bin/env bash
# Times --make-bld --r --ld-wind 1000 against plink1.9 --r with the same
# window on one generated reference (default 500 individuals x 100,000 SNPs
# on 10 chromosomes): zox with --thread-num 1, 4 and 8 (THREADS) and plink1.9
# with --threads 1 and 8 (PLINK_THREADS), in turns in one session. Prints per
# configuration the best seconds of RUNS runs, the 1-minute load average when
# that run started, the peak memory, the speed-up over one thread, the time
# of the LD rows alone (0% to 100% of their progress) and its speed-up, and the
# ratio to plink1.9 at the same thread count; every zox .bld and .esi is
# compared byte for byte with the one-thread files. In the same turns it times
# one writer alone writing a file of the .bld's size (bench/bld_write_floor):
# the LD rows go out through that writer, so with the time the last thread
# count takes before its first row and after its last, it bounds that run and
# its speed-up from below and above. With BASE=/path/to/an/older/zox
# that binary runs on one thread in turns with the new one, its files are
# compared and the ratio new/older is printed. WORK=DIR keeps the data in DIR.
# GAPS="MIN MAX" sets the bp between neighbouring SNPs (default 2000 6000:
# about 250 partners per SNP in the window, the density of a genotyping array
# of ~700,000 SNPs over the genome; "5000 35000" gives about 50). Every run
# writes new files: the outputs of the run before are removed before the
# clock starts, so that no run pays the file system for deleting them. zox
# wall times are taken to the millisecond (bench/stamp_progress.py).
# Usage: [BASE=ZOX] [WORK=DIR] [THREADS="1 4 8"] [PLINK_THREADS="1 8"] [GAPS="MIN MAX"]
#        bench/make_bld_vs_plink.sh [PEOPLE] [SNPS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
people=${1:-500}
snps=${2:-100000}
runs=${3:-3}
threads=${THREADS:-"1 4 8"}
plink_threads=${PLINK_THREADS:-"1 8"}
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_TESTS=OFF -DZOX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 8 --target zox make_reference bld_write_floor >/dev/null
if [ -n "${WORK:-}" ]; then
    work=$WORK
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/zox_bench_XXXXXX)
    trap 'rm -rf "$work"' EXIT
fi
# shellcheck disable=SC2086
"$build/bench/make_reference" "$work/ref" "$people" "$snps" 10 ${GAPS:-2000 6000}

# Appends "seconds KiB load" of one run of the command to the file named first.
run_once() {
    local times=$1
    shift
    local load
    rm -f "${times%.times}.ld" "${times%.times}.log" "${times%.times}.nosex"
    load=$(cut -d' ' -f1 /proc/loadavg)
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log"; exit 1; }
    echo "$(cat "$work/time") $load" >>"$times"
}
# One run of zox binary $1 with $3 threads writing $work/$2.*; appends
# "seconds KiB load LD-row-seconds" (0% to 100% of the rows) to $work/$2.times.
run_zox_once() {
    local bin=$1 name=$2 t=$3 load rows
    rm -f "$work/$name.bld" "$work/$name.esi"
    load=$(cut -d' ' -f1 /proc/loadavg)
    rows=$(WALL_FILE="$work/wall" MARKS_FILE="$work/marks" bench/stamp_progress.py "$work/$name.log" /usr/bin/time -f "%M" -o "$work/time" \
        "$bin" --bfile "$work/ref" --make-bld --r --ld-wind 1000 --thread-num "$t" --out "$work/$name") ||
        { cat "$work/$name.log"; exit 1; }
    echo "$(cat "$work/wall") $(cat "$work/time") $load $rows $(cat "$work/marks")" >>"$work/$name.times"
}
# Best seconds, largest peak, the load of the best run, the best LD-row time of a times file, and of
# the best run the seconds before its first LD row and after its last.
best_of() {
    sort -n "$1" | awk 'NR == 1 {s = $1; l = $3; f = $5; e = $1 - $6} {if ($2 > m) m = $2} NR == 1 || $4 < t {t = $4}
        END {print s, m, l, t, f, e}'
}

# The plink1.9 command (time runs programs, not shell functions).
plink_run() {
    echo /usr/bin/plink1.9 --bfile "$work/ref" --threads "$1" --r --ld-window-kb 1000 --ld-window 99999 \
        --ld-window-r2 0 --out "$work/plink_t$1"
}
rm -f "$work"/*.times
for _ in $(seq "$runs"); do
    for t in $threads; do run_zox_once "$build/zox" "zox_t$t" "$t"; done
    [ -n "${BASE:-}" ] && run_zox_once "$BASE" base 1
    # The LD rows go out through one writer: its time alone for a file of the .bld's size, in the same turns.
    "$build/bench/bld_write_floor" "$work/floor.bin" "$(stat -c %s "$work/zox_t${threads%% *}.bld")" 1 >>"$work/floor.times"
    # shellcheck disable=SC2046
    for t in $plink_threads; do run_once "$work/plink_t$t.times" $(plink_run "$t"); done
done
first=${threads%% *}
pairs=$(( ($(stat -c %s "$work/zox_t$first.bld") - 80 - 8 * snps) / 4 ))
plink_pairs=$(( $(wc -l <"$work/plink_t${plink_threads%% *}.ld") - 1 ))
echo "reference: $people individuals x $snps SNPs, gaps ${GAPS:-2000 6000} bp; pairs stored: $pairs (plink lines: $plink_pairs); best of $runs runs"
echo "load average now: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
read -r one_s _ _ one_rows _ < <(best_of "$work/zox_t$first.times")
for t in $threads; do
    read -r s kib load rows _ < <(best_of "$work/zox_t$t.times")
    line=$(printf "zox --make-bld --r --thread-num %-2s %7.3f s  load %5s  peak %7.1f MiB  speed-up %5.2f  LD rows %7.3f s, speed-up %5.2f" \
        "$t" "$s" "$load" "$(awk "BEGIN{print $kib/1024}")" "$(awk "BEGIN{print $one_s/$s}")" "$rows" \
        "$(awk "BEGIN{print ($rows > 0) ? $one_rows/$rows : 0}")")
    if [ -f "$work/plink_t$t.times" ]; then
        read -r ps _ _ _ < <(best_of "$work/plink_t$t.times")
        line="$line  zox/plink $(awk "BEGIN{printf \"%.3f\", $s/$ps}")"
    fi
    echo "$line"
    if [ "$t" != "$first" ]; then
        cmp "$work/zox_t$t.bld" "$work/zox_t$first.bld" && cmp "$work/zox_t$t.esi" "$work/zox_t$first.esi" ||
            { echo "files of --thread-num $t differ"; exit 1; }
    fi
done
for t in $plink_threads; do
    read -r s kib load _ < <(best_of "$work/plink_t$t.times")
    printf "plink1.9 --r --threads %-2s         %7.3f s  load %5s  peak %7.1f MiB\n" "$t" "$s" "$load" \
        "$(awk "BEGIN{print $kib/1024}")"
done
echo "zox .bld and .esi: byte-identical for --thread-num $threads"
floor=$(sort -n "$work/floor.times" | head -1)
last=${threads##* }
read -r _ _ _ _ front tail < <(best_of "$work/zox_t$last.times")
printf "one writer alone, a file of the .bld's size: %.3f s (best of %s); --thread-num %s: %.3f s to the first LD row, %.3f s from the last to exit\n" \
    "$floor" "$runs" "$last" "$front" "$tail"
printf "so --thread-num %s takes at least %.3f s (speed-up at most %.2f), and %.3f s with no work before or after the rows (at most %.2f)\n" \
    "$last" "$(awk "BEGIN{print $front + $floor + $tail}")" "$(awk "BEGIN{print $one_s / ($front + $floor + $tail)}")" \
    "$floor" "$(awk "BEGIN{print $one_s / $floor}")"
if [ -n "${BASE:-}" ]; then
    read -r base_s base_kib base_load _ < <(best_of "$work/base.times")
    printf "older zox (1 thread): %6.3f s  load %s  peak %7.1f MiB\n" "$base_s" "$base_load" \
        "$(awk "BEGIN{print $base_kib/1024}")"
    printf "time ratio zox/older zox: %.3f\n" "$(awk "BEGIN{print $one_s/$base_s}")"
    cmp "$work/zox_t$first.bld" "$work/base.bld" && cmp "$work/zox_t$first.esi" "$work/base.esi" &&
        echo ".bld and .esi: byte-identical to the older zox"
fi
