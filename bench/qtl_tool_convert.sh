#!/usr/bin/env bash
# Converts a simulated 10-million-row FastQTL nominal output into sparse BESD
# (plain and gzip input) and reports the time, MB/s of input and peak memory.
# Usage: bench/qtl_tool_convert.sh [DATA_DIR]   (default /tmp/zox_tool_bench)
# ROWS=N changes the row count; RUNS=N repeats each measurement (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-/tmp/zox_tool_bench}
rows=${ROWS:-10000000}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_BENCH=ON -DZOX_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j 8 --target zox make_tool_output >/dev/null
mkdir -p "$data"
in="$data/nominal_$rows.txt"
[ -f "$in" ] || build-bench/bench/make_tool_output "$in" "$rows"
[ -f "$in.gz" ] || gzip -1 -c "$in" >"$in.gz"
bytes=$(stat -c %s "$in")
for input in "$in" "$in.gz"; do
    for run in $(seq "${RUNS:-3}"); do
        cat "$input" >/dev/null  # from the page cache
        log=$(/usr/bin/time -v build-bench/zox --make-besd --fastqtl-nominal-format --eqtl-summary "$input" \
            --out "$data/out" 2>&1 >/dev/null)
        secs=$(echo "$log" | awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}')
        rss=$(echo "$log" | awk -F': ' '/Maximum resident/ {print $2}')
        echo "$(basename "$input") run $run: $secs s, $(awk -v b="$bytes" -v s="$secs" 'BEGIN {printf "%.1f", b / 1e6 / s}') MB/s of text, peak $((rss / 1024)) MiB"
    done
done
ls -l "$data"/out.* | awk '{print $5, $9}'
