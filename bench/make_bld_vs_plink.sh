#!/usr/bin/env bash
# Times --make-bld --r --ld-wind 1000 against plink1.9 --r with the same
# window on one generated reference (default 500 individuals x 100,000 SNPs
# on 10 chromosomes), both on one thread; prints seconds, the ratio and the
# peak memory of each. Usage: bench/make_bld_vs_plink.sh [PEOPLE] [SNPS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
people=${1:-500}
snps=${2:-100000}
runs=${3:-3}
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_TESTS=OFF -DZOX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 8 --target zox make_reference >/dev/null
work=$(mktemp -d /tmp/zox_bench_XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_reference" "$work/ref" "$people" "$snps"

# Runs a command `runs` times; prints the best wall time and the peak RSS (KiB).
measure() {
    local best="" peak=0
    for _ in $(seq "$runs"); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
        read -r secs kib <"$work/time"
        if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    echo "$best $peak"
}

read -r zox_s zox_kib < <(measure env OMP_NUM_THREADS=1 "$build/zox" --bfile "$work/ref" --make-bld --r \
    --ld-wind 1000 --out "$work/zox")
read -r plink_s plink_kib < <(measure /usr/bin/plink1.9 --bfile "$work/ref" --threads 1 --r --ld-window-kb 1000 \
    --ld-window 99999 --ld-window-r2 0 --out "$work/plink")
pairs=$(( ($(stat -c %s "$work/zox.bld") - 80 - 8 * snps) / 4 ))
plink_pairs=$(( $(wc -l <"$work/plink.ld") - 1 ))
echo "reference: $people individuals x $snps SNPs; pairs stored: $pairs (plink lines: $plink_pairs)"
printf "zox --make-bld --r:  %6.2f s  peak %7.1f MiB\n" "$zox_s" "$(awk "BEGIN{print $zox_kib/1024}")"
printf "plink1.9 --r:        %6.2f s  peak %7.1f MiB\n" "$plink_s" "$(awk "BEGIN{print $plink_kib/1024}")"
printf "time ratio zox/plink: %.3f\n" "$(awk "BEGIN{print $zox_s/$plink_s}")"
