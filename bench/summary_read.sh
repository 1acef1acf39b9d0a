#!/usr/bin/env bash
# Times the program's summary-data readers beside the reference reader of
# bench/reference_reader.h on generated data (made once, with a gzip copy of
# the GWAS file), each measurement RUNS times (default 3) in turns, and prints
# the best time of each with its peak memory (GNU time) and the ratios:
#   GWAS text and .esi against the reference (targets: time within 1.1x, peak
#   within 1.3x), gzip GWAS text through the line reader (target: 400 MB/s of
#   uncompressed text), the whole BESD read against read() of the file (1.1x).
# Usage: [RUNS=N] bench/summary_read.sh [DATA_DIR]   (default /tmp/zox_bench_data)
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-/tmp/zox_bench_data}
runs=${RUNS:-3}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_BENCH=ON -DZOX_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j 8 --target summary_read >/dev/null
bin=build-bench/bench/summary_read
mkdir -p "$data"
[ -f "$data/qtl.besd" ] || "$bin" gen "$data"
[ -f "$data/gwas.txt.gz" ] || gzip -c "$data/gwas.txt" >"$data/gwas.txt.gz"
modes="gwas ref-gwas esi ref-esi gz-lines gz-split gz-gwas split besd ref-besd besd-part"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for run in $(seq "$runs"); do
    for mode in $modes; do
        cat "$data"/* >/dev/null  # from the page cache
        /usr/bin/time -f "PEAK %M" "$bin" "$mode" "$data" 2>&1 >/dev/null |
            awk -v m="$mode" '/^BENCH/ {for (i = 1; i <= NF; ++i) {if ($i == "in") s = $(i + 1);
                                                                  if ($(i + 1) == "MB" && $(i + 2) == "in") mb = $i}}
                              /^PEAK/ {print m, s, mb, $2}' >>"$log"
    done
done
# mode -> best seconds, megabytes, largest peak (KiB)
best() { awk -v m="$1" '$1 == m {if (s == "" || $2 < s) s = $2; mb = $3; if ($4 > p) p = $4} END {print s, mb, p}' "$log"; }
line() {
    read -r s mb kib < <(best "$2")
    printf "%-34s %8.3f s %8.0f MB/s %9.1f MiB\n" "$1" "$s" "$(awk "BEGIN{print $mb / $s}")" \
        "$(awk "BEGIN{print $kib / 1024}")"
}
ratio() {
    read -r s1 _ k1 < <(best "$2")
    read -r s2 _ k2 < <(best "$3")
    printf "%-34s time %.3f  peak %.3f\n" "$1" "$(awk "BEGIN{print $s1 / $s2}")" "$(awk "BEGIN{print $k1 / $k2}")"
}
echo "best of $runs runs each, in turns; files from the page cache"
line "GWAS text (zox)" gwas
line "GWAS text (reference)" ref-gwas
line ".esi (zox)" esi
line ".esi (reference)" ref-esi
line "gzip GWAS, line reader" gz-lines
line "gzip GWAS, line reader + split" gz-split
line "gzip GWAS text (zox reader)" gz-gwas
line "plain GWAS, line reader + split" split
line "BESD whole read (zox)" besd
line "BESD bytes read() (floor)" ref-besd
line "BESD partial read (zox)" besd-part
ratio "GWAS zox/reference" gwas ref-gwas
ratio ".esi zox/reference" esi ref-esi
ratio "BESD whole read zox/read()" besd ref-besd
