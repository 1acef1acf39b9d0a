#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into OUT (one folder per target)
# from a small generated example made with the binaries of BUILD.
# Usage: tests/fuzz/make_seeds.sh BUILD OUT
set -euo pipefail
build=$1
out=$2
work=$(mktemp -d /tmp/zox_seeds_XXXXXX)
trap 'rm -rf "$work"' EXIT
small=(--individuals 12 --chromosomes 2 --snps-per-chr 200 --probes 2 --cis-kb 20)
"$build/examples/zox_make_example" "$work/s" "${small[@]}" >/dev/null
"$build/examples/zox_make_example" "$work/d" "${small[@]}" --dense >/dev/null
head -n 30 "$work/s.bim" | awk '{print $2}' >"$work/first30"
"$build/zox" --bfile "$work/s" --extract-snp "$work/first30" --make-bld --r --ld-wind 20 --out "$work/ld" >/dev/null
"$build/zox" --bfile "$work/s" --extract-snp "$work/first30" --make-bld --r2 --ld-wind 20 --out "$work/ld2" >/dev/null
# Every pair of the sparse example in the query layout, the source of the text seeds.
"$build/zox" --beqtl-summary "$work/s" --query 1 --out "$work/q" >/dev/null
rm -rf "$out"
mkdir -p "$out"/{gwas,esi_epi,besd,bld,plink,flist,qtl_tool,qfile,update}
nul() { printf '\0'; }

# GWAS: the generated file, a gzip copy, one cut inside a row.
head -n 60 "$work/s.ma" >"$out/gwas/plain"
gzip -c "$out/gwas/plain" >"$out/gwas/gzip"
head -c 700 "$out/gwas/plain" >"$out/gwas/cut"

# .esi and .epi
{ head -n 40 "$work/s.esi"; nul; cat "$work/s.epi"; } >"$out/esi_epi/plain"
{ gzip -c "$work/s.esi"; nul; cat "$work/s.epi"; } >"$out/esi_epi/gzip_esi"

# BESD: mode byte (whole, partial probes and SNPs, probe at a time), then the
# tables and the value file, in the sparse and dense words and the two legacy
# words made from them (their bodies begin right after the format word).
besd_seed() {  # NAME MODE PREFIX BODY-MAKER
    { printf "\\$(printf '%03o' "$2")"; cat "$3.esi"; nul; cat "$3.epi"; nul; $4 "$3"; } >"$out/besd/$1"
}
as_is() { cat "$1.besd"; }
legacy_dense() { printf '\0\0\0\0'; tail -c +65 "$1.besd"; }
legacy_sparse() { printf '\0\0\100\100'; tail -c +65 "$1.besd"; }
for mode in 0 3 16 19; do
    besd_seed "sparse_$mode" "$mode" "$work/s" as_is
    besd_seed "dense_$mode" "$mode" "$work/d" as_is
done
besd_seed legacy_sparse 0 "$work/s" legacy_sparse
besd_seed legacy_dense 1 "$work/d" legacy_dense

# .bld with the .esi beside it, r and r squared.
{ cat "$work/ld.esi"; nul; cat "$work/ld.bld"; } >"$out/bld/r"
{ cat "$work/ld2.esi"; nul; cat "$work/ld2.bld"; } >"$out/bld/r2"

# PLINK: .fam, .bim and .bed of the first 30 SNPs.
bed_bytes=$(( ( $(wc -l <"$work/s.fam") + 3 ) / 4 ))
{ cat "$work/s.fam"; nul; head -n 30 "$work/s.bim"; nul; head -c $((3 + 30 * bed_bytes)) "$work/s.bed"; } >"$out/plink/first30"

# The query columns: 1 SNP, 2 Chr, 3 BP, 4 A1, 5 A2, 6 Freq, 7 Probe, 8 Probe_Chr,
# 9 Probe_bp, 10 Gene, 11 Orientation, 12 b, 13 SE, 14 p.
from_query() {  # HEADER AWK-ROW [PROBE]: the header line, then one row per pair (of PROBE)
    printf '%b\n' "$1"
    awk -v probe="${3:-}" 'BEGIN { FS = OFS = "\t" } NR > 1 && (probe == "" || $7 == probe) { '"$2"' }' "$work/q.txt"
}
selector() { printf "\\$(printf '%03o' "$1")"; }

# ESD lists and per-probe files: selector (format, dense, first file only),
# the list ("%" the folder of the files), the files of probe1 and probe2, the
# reference file. The list's rows come from the example's .epi.
esd_header='Chr\tSNP\tBp\tA1\tA2\tFreq\tBeta\tse\tp'
esd_row='print $2, $1, $3, $4, $5, $6, $12, $13, $14'
qassoc_header=' CHR SNP BP NMISS BETA SE R2 T P'
qassoc_row='print $2, $1, $3, 12, $12, $13, 0.01, $12 / $13, $14'
gemma_header='chr\trs\tps\tn_miss\tallele1\tallele0\taf\tbeta\tse\tl_remle\tp_wald'
gemma_row='print $2, $1, $3, 0, $4, $5, $6, $12, $13, 1, $14'
bolt_header='SNP\tCHR\tBP\tGENPOS\tALLELE1\tALLELE0\tA1FREQ\tF_MISS\tBETA\tSE\tP_BOLT_LMM_INF\tP_BOLT_LMM'
bolt_row='print $1, $2, $3, 0, $4, $5, $6, 0, $12, $13, $14, $14'
merlin_header='CHR\tSNP\tA1\tA2\tFREQ\tN\tBETA\tSE\tCHISQ\tH2\tP'
merlin_row='print $2, $1, $4, $5, $6, 12, $12, $13, ($12 / $13) ^ 2, 0.01, $14'
flist_seed() {  # NAME SELECTOR FORMAT SUFFIX REFERENCE
    local header=${3}_header row=${3}_row
    {
        selector "$2"
        printf 'Chr\tProbeID\tGeneticDistance\tProbeBp\tGene\tOrientation\tPathOfEsd\tReference\n'
        awk -v suffix="$4" -v ref="$5" 'BEGIN { OFS = "\t" } {
            print $1, $2, $3, $4, $5, $6, "%" (NR == 1 ? "a" : "b") suffix (ref == "" ? "" : "\t%ref") }' \
            "$work/s.epi"
        nul; from_query "${!header}" "${!row}" probe1
        nul; from_query "${!header}" "${!row}" probe2
        nul; [ -z "$5" ] || cat "$5"
    } >"$out/flist/$1"
}
awk '{ print $1, $2, $4 }' "$work/s.bim" >"$work/snps3"
flist_seed esd 0 esd "" ""
flist_seed esd_dense 8 esd "" ""
flist_seed esd_gz_first_only 16 esd .gz ""
flist_seed qassoc 1 qassoc "" "$work/s.bim"
flist_seed qassoc_gz_dense 9 qassoc .gz "$work/s.bim"
flist_seed gemma 2 gemma "" ""
flist_seed gemma_dense 10 gemma "" ""
flist_seed bolt 3 bolt "" ""
flist_seed bolt_dense 11 bolt "" ""
flist_seed merlin 4 merlin "" "$work/snps3"

# The genome-wide QTL mapper outputs: selector, then the text.
tool_seed() {  # NAME SELECTOR HEADER AWK-ROW
    { selector "$2"; from_query "$3" "$4"; } >"$out/qtl_tool/$1"
}
tool_seed matrix_eqtl 0 'SNP\tgene\tbeta\tt-stat\tp-value\tFDR' 'print $1, $7, $12, $12 / $13, $14, $14'
tool_seed matrix_eqtl5 0 'SNP\tgene\tbeta\tt-stat\tp-value' 'print $1, $7, $12, $12 / $13, $14'
# FastQTL and QTLtools outputs have no header: from_query's first line is cut.
tool_seed fastqtl_nominal 1 '' 'print $7, $1, $3 - $9, $14, $12'
tool_seed fastqtl_permu 2 '' 'print $7, 40, 1.0, 1.1, 30, $1, $3 - $9, $14, $12, 0.01, 0.02'
tool_seed qtltools_nominal 3 '' \
    'print $7, "chr" $8, $9, $9 + 1, $11, 40, $3 - $9, $1, "chr" $2, $3, $3, $14, $12, 0'
tool_seed qtltools_permu 4 '' \
    'print $7, "chr" $8, $9, $9 + 1, $11, 40, $3 - $9, $1, "chr" $2, $3, $3, 30, 28, 1, 1.1, $14, $12, 0.01, 0.02'
for f in fastqtl_nominal fastqtl_permu qtltools_nominal qtltools_permu; do
    { head -c 1 "$out/qtl_tool/$f"; tail -c +3 "$out/qtl_tool/$f"; } >"$work/cut" && mv "$work/cut" "$out/qtl_tool/$f"
done

# The query file: selector (dense road, narrow windows), then the text.
for mode in 0 1 2 3; do
    { selector "$mode"; cat "$work/q.txt"; } >"$out/qfile/mode_$mode"
done

# The updates: selector, the .epi, the .esi, the first and second update files.
awk '{ print $1, $2, $3, $4 + 5, "NEW" $5, "-" }' "$work/s.epi" >"$work/epi_update"
awk 'NR % 2 { print $1, $2, $3, $4 + 1, $5, $6, 0.25 } !(NR % 2) { print $1, $2, $3, $4, $5, $6 }' \
    "$work/s.esi" >"$work/esi_update"
awk 'NR % 3 == 0 { print $2, $6, $5, 0.3 } NR % 3 == 1 { print $2, $5, $6, 0.4 } NR % 3 == 2 { print $2, "A", "T", 0.5 }' \
    "$work/s.esi" >"$work/freq_update"
update_seed() {  # NAME SELECTOR FIRST SECOND
    { selector "$2"; cat "$work/s.epi"; nul; cat "$work/s.esi"; nul; cat "$3"; nul; cat "$4"; } >"$out/update/$1"
}
update_seed epi 0 "$work/epi_update" /dev/null
update_seed esi 1 "$work/esi_update" /dev/null
update_seed both 2 "$work/epi_update" "$work/esi_update"
update_seed freq 3 "$work/freq_update" /dev/null
