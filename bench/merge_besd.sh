#!/usr/bin/env bash
# Times --besd-flist on one generated sparse data set of PROBES probes with
# CIS_SNPS stored SNPs each (defaults 20000, 2000) split by chromosome into 22
# files, and into 44 (half chromosomes), 11 and 1 files for the memory
# comparison, each beside the baseline that reads and writes the same values
# once (merge_baseline). Runs
# alternate, each after the output of the run before is removed and a sync,
# with its inputs in the page cache; each of RUNS
# rounds (default 3) prints wall time and peak memory, the best and the median
# wall time of each close.
# The data (about 2.6 GB at the defaults, plus 0.65 GB per output) go to
# DATA_DIR and are removed at the end.
# Usage: bench/merge_besd.sh DATA_DIR [PROBES] [CIS_SNPS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:?usage: bench/merge_besd.sh DATA_DIR [PROBES] [CIS_SNPS] [RUNS]}
probes=${2:-20000}
snps=${3:-2000}
runs=${4:-3}
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_TESTS=OFF -DZOX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 4 --target zox make_merge_inputs merge_baseline >/dev/null
mkdir -p "$data"
trap 'rm -rf "$data"' EXIT
for files in 44 22 11 1; do "$build/bench/make_merge_inputs" "$data" "$probes" "$snps" "$files"; done
echo "data: $(du -sh "$data" | cut -f1)"  # the size only: the folder's path is this machine's
root=$PWD
declare -A best_wall best_cpu walls sums
measure() {  # NAME FILES COMMAND...: one timed run, its line, and the best wall and CPU times kept
    local name=$1 files=$2
    shift 2
    rm -f "$data"/merged* "$data/copy.bin"
    sync                              # no earlier run's dirty pages slow this one's writes
    cat "$data/part${files}_"* >/dev/null  # inputs from the page cache
    (cd "$data" && /usr/bin/time -f "%e %U %S %M" -o "$data/time" "$@" >"$data/log")
    read -r secs user sys kib <"$data/time"
    local cpu
    cpu=$(awk "BEGIN{print $user + $sys}")
    echo "[$name] ${secs} s wall, ${cpu} s CPU (${user} user + ${sys} system), peak ${kib} KiB;" \
        "load $(cut -d' ' -f1-3 /proc/loadavg)"
    walls[$name]="${walls[$name]:-} $secs"
    if [ -z "${best_wall[$name]:-}" ] || awk "BEGIN{exit !($secs < ${best_wall[$name]%% *})}"; then
        best_wall[$name]="$secs s wall, peak $kib KiB"
    fi
    if [ -z "${best_cpu[$name]:-}" ] || awk "BEGIN{exit !($cpu < ${best_cpu[$name]%% *})}"; then
        best_cpu[$name]="$cpu s CPU"
    fi
}
for run in $(seq "$runs"); do
    for files in 44 22 11 1; do
        measure "baseline $files" "$files" "$root/$build/bench/merge_baseline" "$data/parts$files.list" "$data/copy.bin"
        measure "merge $files" "$files" "$root/$build/zox" --besd-flist "$data/parts$files.list" --out "$data/merged$files"
        # A digest, not a kept copy: every run then starts just after the run
        # before it has removed its 640 MB output, so no command meets fresh
        # pages that another did not.
        sums[$files]=$(sha256sum <"$data/merged$files.besd")
        bytes=$(stat -c %s "$data/merged$files.besd")
    done
    same=yes
    for files in 44 11 1; do [ "${sums[$files]}" = "${sums[22]}" ] || same=NO; done
    echo "  output $bytes bytes; 44-, 22-, 11- and 1-file outputs identical: $same"
done
echo "best of $runs:"
echo "load average at the end: $(cat /proc/loadavg)"
for files in 44 22 11 1; do
    for name in "baseline $files" "merge $files"; do
        median=$(echo "${walls[$name]}" | tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR] = $1} END {
            print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}')
        echo "  $name: ${best_wall[$name]}; ${best_cpu[$name]}; median ${median} s wall"
    done
done
