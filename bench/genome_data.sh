# Sourced by the benchmarks that run on the genome-scale data set: a reference
# of 500 individuals x 1,000,010 SNPs on 22 chromosomes, a GWAS file and a
# sparse BESD of 20,000 probes with about 2,000 cis SNPs each, made once in a
# work folder by the example generator.
# make_genome_data BUILD_DIR WORK_DIR: generates WORK_DIR/genome.* unless its .besd exists.
make_genome_data() {
    local build=$1 work=$2
    mkdir -p "$work"
    if [ ! -f "$work/genome.besd" ]; then
        echo "Generating the data set in $work ..."
        /usr/bin/time -f "generator: %e s, %M KB" "$build/examples/zox_make_example" "$work/genome" \
            --individuals 500 --chromosomes 22 --snps-per-chr 45455 --spacing-bp 2000 \
            --probes 20000 --signal-share 0.15 >/dev/null
    fi
}
