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
rm -rf "$out"
mkdir -p "$out"/{gwas,esi_epi,besd,bld,plink}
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
