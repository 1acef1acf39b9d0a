#!/usr/bin/env bash
# Runs every task that writes a data set with two zox binaries on small
# generated inputs, at one and at eight threads, and compares every file each
# run writes and its console text (without the time lines) byte for byte.
# Making from ESD files (selected, dense, sparse, --geno-uni) and from a
# plink1.9 qassoc output, the three QTL tool layouts, --qfile (selected and
# dense), the re-makes (plain, p-value filters, --rm-technical, --beqtl-qc,
# --make-besd-dense on dense and sparse inputs), merge (selected, dense, sparse,
# --geno-uni), --meta, --mecs, --make-bld (--r, --r2) and the updates of .esi,
# .epi and frequencies.
# Usage: bench/data_set_outputs.sh OLD_ZOX NEW_ZOX GENERATORS_BUILD [WORK_DIR]
#   GENERATORS_BUILD: a build with -DZOX_BUILD_BENCH=ON (examples/zox_make_example
#   and bench/make_*). Prints one line per run and "SAME" or the differences.
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2") gen=$(realpath "$3")
work=${4:-$(mktemp -d /tmp/zox-data-sets.XXXXXX)}
mkdir -p "$work"
work=$(realpath "$work")
in=$work/in
mkdir -p "$in"
cd "$in"

# Inputs, made once.
if [ ! -f ex.besd ]; then
    "$gen/examples/zox_make_example" ex --individuals 120 --chromosomes 3 --snps-per-chr 700 --probes 60 >/dev/null
    "$gen/examples/zox_make_example" exd --individuals 80 --chromosomes 2 --snps-per-chr 200 --probes 12 \
        --dense >/dev/null
    # 24 files that overlap little (sparse) and 3 that overlap much (dense).
    mkdir -p esd esd3 && "$gen/bench/make_esd_files" "$in/esd" 24 600 >/dev/null
    "$gen/bench/make_esd_files" "$in/esd3" 3 600 >/dev/null
    sed 's/\tgene/\tg/' esd/list >esd/list_one   # the same list, other gene names
    # Probes whose files hold the same SNPs: --geno-uni.
    for k in 0 1 2 3 4 5; do
        awk -v k=$k 'NR == 1 { print; next } { $7 = $7 * (k + 1) * 0.9; print }' OFS='\t' esd/esd/probe0.esd \
            >esd/uni$k.esd
    done
    awk -v d="$in/esd" 'NR == 1 { print; next } NR <= 7 { $7 = d "/uni" (NR - 2) ".esd"; print }' OFS='\t' \
        esd/list >esd/list_uni
    "$gen/bench/make_tool_output" fastqtl.txt 9000 300 >/dev/null
    awk 'BEGIN { print "SNP\tgene\tbeta\tt-stat\tp-value" } { print $2 "\t" $1 "\t" $5 "\t" $5 * 10 "\t" $4 }' \
        fastqtl.txt >matrix_eqtl.txt
    awk '{ bp = 1000000 + NR; print $1 "\t1\t" bp "\t" bp + 10 "\t+\t300\t" $3 "\t" $2 "\t1\t" bp + $3 "\t" bp + $3 \
        "\t" $4 "\t" $5 "\t0" }' fastqtl.txt >qtltools.txt
    # A plink1.9 --assoc (qassoc) run per probe on the reference's genotypes.
    awk '{ srand(NR); print $1, $2, rand() }' ex.fam >pheno1.txt
    awk '{ srand(NR + 7); print $1, $2, rand() }' ex.fam >pheno2.txt
    for k in 1 2; do plink1.9 --bfile ex --assoc --pheno pheno$k.txt --allow-no-sex --out qa$k >/dev/null; done
    printf 'Chr\tProbeID\tGeneticDistance\tProbeBP\tGene\tOrientation\tPathOfEsd\tRef\n1\tq1\t0\t100000\tG1\t+\t%s\t%s\n1\tq2\t0\t200000\tG2\t-\t%s\t%s\n' \
        "$in/qa1.qassoc" "$in/ex" "$in/qa2.qassoc" "$in/ex" >qassoc.list
    mkdir -p parts cohorts
    "$gen/bench/make_merge_inputs" "$in/parts" 300 40 4 >/dev/null
    "$gen/bench/make_meta_cohorts" "$in/cohorts" 200 40 3 >/dev/null
    awk '{ print $2 }' ex.epi | head -30 >probes_a.txt
    awk '{ print $2 }' ex.epi | tail -30 >probes_b.txt
    awk 'NR % 9 == 1 { print $1, $2, $3 + 40000, $3 + 90000 }' ex.epi >regions.txt
    awk 'NR % 7 == 0 { print $1, $2, 0, $4 + 3, $5, $6, 0.25 }' ex.esi >esi_update.txt
    awk 'NR % 5 == 0 { print $1, $2, 0, $4 + 1, "NEWGENE", $6 }' ex.epi >epi_update.txt
    awk 'NR % 3 == 0 { print $2, $5, $6, 0.125 }' ex.esi >freq_update.txt
fi

# name|arguments (OUT is the output prefix; tasks that read a data set they
# write get their own copy of ex as COPY).
runs=(
    "flist-selected|--eqtl-flist $in/esd/list --make-besd --out OUT"
    "flist-dense|--eqtl-flist $in/esd3/list --make-besd-dense --out OUT"
    "flist-sparse|--eqtl-flist $in/esd/list --make-besd-dense --out OUT"
    "flist-geno-uni|--eqtl-flist $in/esd/list_uni --make-besd --geno-uni --out OUT"
    "flist-add-n|--eqtl-flist $in/esd/list_one --make-besd --add-n 321 --peqtl-trans 1e-3 --out OUT"
    "flist-qassoc|--eqtl-flist $in/qassoc.list --plink-qassoc-format --make-besd --out OUT"
    "flist-qassoc-dense|--eqtl-flist $in/qassoc.list --plink-qassoc-format --make-besd-dense --out OUT"
    "fastqtl|--eqtl-summary $in/fastqtl.txt --fastqtl-nominal-format --make-besd --out OUT"
    "fastqtl-n|--eqtl-summary $in/fastqtl.txt --fastqtl-nominal-format --make-besd --add-n 99 --out OUT"
    "matrix-eqtl|--eqtl-summary $in/matrix_eqtl.txt --matrix-eqtl-format --make-besd --out OUT"
    "qtltools|--eqtl-summary $in/qtltools.txt --qtltools-nominal-format --make-besd --out OUT"
    "qfile-selected|--qfile $in/q.txt --make-besd --out OUT"
    "qfile-dense|--qfile $in/q.txt --make-besd-dense --add-n 50 --out OUT"
    "remake|--beqtl-summary $in/ex --make-besd --out OUT"
    "remake-p|--beqtl-summary $in/ex --make-besd --extract-snp-p 1e-3 --exclude-snp-p 1e-12 --out OUT"
    "remake-technical|--beqtl-summary $in/ex --make-besd --rm-technical $in/regions.txt --out OUT"
    "remake-qc|--beqtl-summary $in/ex --make-besd --beqtl-qc 0 --out OUT"
    "remake-cis|--beqtl-summary $in/exd --make-besd --extract-cis --add-n 77 --out OUT"
    "same-format-sparse|--beqtl-summary $in/ex --make-besd-dense --extract-probe $in/probes_a.txt --out OUT"
    "same-format-dense|--beqtl-summary $in/exd --make-besd-dense --out OUT"
    "merge-selected|--besd-flist $in/split.list --out OUT"
    "merge-sparse-inputs|--besd-flist $in/parts/parts4.list --out OUT"
    "merge-dense|--besd-flist $in/split.list --make-besd-dense --out OUT"
    "merge-sparse|--besd-flist $in/parts/parts4.list --make-besd-dense --out OUT"
    "merge-geno-uni|--besd-flist $in/split.list --geno-uni --out OUT"
    "merge-geno-uni-dense|--besd-flist $in/split.list --geno-uni --make-besd-dense --out OUT"
    "merge-geno-uni-sparse|--besd-flist $in/splits.list --geno-uni --make-besd-dense --out OUT"
    "meta|--besd-flist $in/cohorts/cohorts.list --meta --out OUT"
    "mecs|--besd-flist $in/cohorts/cohorts.list --mecs --out OUT"
    "make-bld-r|--bfile $in/ex --make-bld --r --ld-wind 300 --out OUT"
    "make-bld-r2|--bfile $in/ex --make-bld --r2 --maf 0.05 --out OUT"
    "update-esi|--beqtl-summary COPY --update-esi $in/esi_update.txt"
    "update-epi-esi|--beqtl-summary COPY --update-epi $in/epi_update.txt --update-esi $in/esi_update.txt"
    "update-freq|--beqtl-summary COPY --update-freq $in/freq_update.txt"
)

# The inputs that are themselves made by zox (with the new binary, once).
if [ ! -f q.txt ]; then
    "$new" --beqtl-summary ex --query 1 --out q >/dev/null
    # Two dense halves of exd with one .esi (every SNP kept), for the --geno-uni merges.
    awk '{ print $2 }' exd.epi | head -6 >dhalf_a.txt
    awk '{ print $2 }' exd.epi | tail -6 >dhalf_b.txt
    for h in a b; do "$new" --beqtl-summary exd --make-besd-dense --extract-probe dhalf_$h.txt --out d$h >/dev/null; done
    printf '%s\n%s\n' "$in/da" "$in/db" >split.list
    for h in a b; do "$new" --beqtl-summary ex --make-besd-dense --extract-probe probes_$h.txt --out s$h >/dev/null; done
    printf '%s\n%s\n' "$in/sa" "$in/sb" >splits.list
fi

console() { grep -v -e '^Analysis started' -e '^Analysis completed' -e '^Computational time' "$1"; }

differ=0
for entry in "${runs[@]}"; do
    name=${entry%%|*}
    args=${entry#*|}
    for threads in 1 8; do
        for side in old new; do
            bin=$old
            [ "$side" = new ] && bin=$new
            dir=$work/$name.t$threads.$side
            rm -rf "$dir" && mkdir -p "$dir"
            cp "$in"/ex.esi "$in"/ex.epi "$in"/ex.besd "$dir"/ 2>/dev/null
            a=${args//OUT/$dir\/out}
            a=${a//COPY/$dir\/ex}
            # shellcheck disable=SC2086
            (cd "$dir" && "$bin" $a --thread-num "$threads" >console.txt 2>stderr.txt; echo "status $?" >>stderr.txt)
            console "$dir/console.txt" >"$dir/console.cmp" && rm "$dir/console.txt"
        done
        o=$work/$name.t$threads.old n=$work/$name.t$threads.new
        # The console names the folder of its run.
        sed -i "s|$o|DIR|g" "$o"/console.cmp "$o"/stderr.txt
        sed -i "s|$n|DIR|g" "$n"/console.cmp "$n"/stderr.txt
        files=$(cd "$o" && ls | sort | tr '\n' ' ')
        same=yes
        [ "$files" = "$(cd "$n" && ls | sort | tr '\n' ' ')" ] || same=no
        for f in $files; do cmp -s "$o/$f" "$n/$f" || { same=no; echo "  differs: $f"; }; done
        status=$(tail -1 "$n/stderr.txt")
        if [ $same = yes ]; then
            printf '%-24s threads %d  %-9s SAME  (%s)\n' "$name" "$threads" "$status" "$files"
        else
            printf '%-24s threads %d  %-9s DIFFERENT (%s | %s)\n' "$name" "$threads" "$status" "$files" \
                "$(cd "$n" && ls | sort | tr '\n' ' ')"
            differ=1
        fi
    done
done
exit $differ
