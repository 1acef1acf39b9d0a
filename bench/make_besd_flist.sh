#!/usr/bin/env bash
# Makes sparse BESD from 2000 ESD files of 20000 SNPs each (plain and gzip),
# with --make-besd (cis/trans/other selection; every SNP of a file lies in its
# probe's cis window, so all are kept) and --make-besd-dense (every value; the
# data fill 4% of the table, so the storage is sparse). Reports the time, the
# MB/s of text, the peak memory and its ratio to the values stored (the .besd
# body: a 4-byte row id and a 4-byte float per stored value).
# Usage: bench/make_besd_flist.sh [DATA_DIR]   (default /tmp/zox_esd_bench)
# FILES=N and SNPS=N change the size; RUNS=N repeats each measurement (default 3);
# MODES="--make-besd" picks one storage.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-/tmp/zox_esd_bench}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_BENCH=ON -DZOX_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j 8 --target zox make_esd_files >/dev/null
mkdir -p "$data"
if [ ! -f "$data/list_gz" ]; then
    build-bench/bench/make_esd_files "$data" "${FILES:-2000}" "${SNPS:-20000}"
    find "$data/esd" -name '*.esd' -print0 | xargs -0 -n 50 -P 6 gzip -k -6
fi
plain_bytes=$(find "$data/esd" -name '*.esd' -printf '%s\n' | awk '{s += $1} END {printf "%d", s}')
gz_bytes=$(find "$data/esd" -name '*.esd.gz' -printf '%s\n' | awk '{s += $1} END {printf "%d", s}')
echo "text: $((plain_bytes / 1000000)) MB plain, $((gz_bytes / 1000000)) MB compressed"
for mode in ${MODES:---make-besd --make-besd-dense}; do
    for list in list list_gz; do
        for run in $(seq "${RUNS:-3}"); do
            find "$data/esd" -name "*.esd$([ "$list" = list_gz ] && echo .gz)" -print0 | xargs -0 cat >/dev/null
            log=$(/usr/bin/time -v build-bench/zox --eqtl-flist "$data/$list" "$mode" --out "$data/out" 2>&1 >/dev/null)
            secs=$(echo "$log" | awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}')
            cpu=$(echo "$log" | awk -F': ' '/User time|System time/ {s += $2} END {print s}')
            rss=$(echo "$log" | awk -F': ' '/Maximum resident/ {print $2}')
            body=$(($(stat -c %s "$data/out.besd") - 64))
            echo "$mode $list run $run: $secs s elapsed, $cpu s of CPU;" \
                "$(awk -v b="$plain_bytes" -v s="$secs" 'BEGIN {printf "%.1f", b / 1e6 / s}') MB/s of text elapsed," \
                "$(awk -v b="$plain_bytes" -v s="$cpu" 'BEGIN {printf "%.1f", b / 1e6 / s}') MB/s per CPU second;" \
                "peak $((rss / 1024)) MiB, $(awk -v r="$rss" -v b="$body" 'BEGIN {printf "%.2f", r * 1024 / b}') x the" \
                "$((body / 1048576)) MiB of values stored"
        done
    done
done
ls -l "$data"/out.* | awk '{print $5, $9}'
