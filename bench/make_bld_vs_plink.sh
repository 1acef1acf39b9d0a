#!/usr/bin/env bash
# Times --make-bld --r --ld-wind 1000 against plink1.9 --r with the same
# window on one generated reference (default 500 individuals x 100,000 SNPs
# on 10 chromosomes), both on one thread; prints the best seconds of RUNS runs,
# the ratio and the peak memory of each. With BASE=/path/to/an/older/zox that
# binary runs in turns with the new one, its .bld and .esi are compared byte for
# byte and the ratio new/older is printed. WORK=DIR keeps the data in DIR.
# Usage: [BASE=ZOX] [WORK=DIR] bench/make_bld_vs_plink.sh [PEOPLE] [SNPS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
people=${1:-500}
snps=${2:-100000}
runs=${3:-3}
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_TESTS=OFF -DZOX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 8 --target zox make_reference >/dev/null
if [ -n "${WORK:-}" ]; then
    work=$WORK
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/zox_bench_XXXXXX)
    trap 'rm -rf "$work"' EXIT
fi
"$build/bench/make_reference" "$work/ref" "$people" "$snps"

# Appends "seconds KiB" of one run of the command to the file named first.
run_once() {
    local times=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time" >>"$times"
}
# Best seconds and largest peak of a times file.
best_of() { sort -n "$1" | awk 'NR == 1 {s = $1} {if ($2 > m) m = $2} END {print s, m}'; }

zox_run() { env OMP_NUM_THREADS=1 "$1" --bfile "$work/ref" --make-bld --r --ld-wind 1000 --out "$work/$2"; }
rm -f "$work"/*.times
for _ in $(seq "$runs"); do
    run_once "$work/zox.times" zox_run "$build/zox" zox
    [ -n "${BASE:-}" ] && run_once "$work/base.times" zox_run "$BASE" base
    run_once "$work/plink.times" /usr/bin/plink1.9 --bfile "$work/ref" --threads 1 --r --ld-window-kb 1000 \
        --ld-window 99999 --ld-window-r2 0 --out "$work/plink"
done
read -r zox_s zox_kib < <(best_of "$work/zox.times")
read -r plink_s plink_kib < <(best_of "$work/plink.times")
pairs=$(( ($(stat -c %s "$work/zox.bld") - 80 - 8 * snps) / 4 ))
plink_pairs=$(( $(wc -l <"$work/plink.ld") - 1 ))
echo "reference: $people individuals x $snps SNPs; pairs stored: $pairs (plink lines: $plink_pairs); best of $runs runs"
printf "zox --make-bld --r:  %6.2f s  peak %7.1f MiB\n" "$zox_s" "$(awk "BEGIN{print $zox_kib/1024}")"
if [ -n "${BASE:-}" ]; then
    read -r base_s base_kib < <(best_of "$work/base.times")
    printf "older zox:           %6.2f s  peak %7.1f MiB\n" "$base_s" "$(awk "BEGIN{print $base_kib/1024}")"
fi
printf "plink1.9 --r:        %6.2f s  peak %7.1f MiB\n" "$plink_s" "$(awk "BEGIN{print $plink_kib/1024}")"
printf "time ratio zox/plink: %.3f\n" "$(awk "BEGIN{print $zox_s/$plink_s}")"
if [ -n "${BASE:-}" ]; then
    printf "time ratio zox/older zox: %.3f\n" "$(awk "BEGIN{print $zox_s/$base_s}")"
    cmp "$work/zox.bld" "$work/base.bld" && cmp "$work/zox.esi" "$work/base.esi" && echo ".bld and .esi: byte-identical"
fi
