// Times the summary-data readers on generated data:
//   summary_read gen DIR          writes the data sets into DIR
//   summary_read split DIR        line reading and field split of DIR/gwas.txt only
//   summary_read gwas DIR         reads DIR/gwas.txt (10 million rows)
//   summary_read esi DIR          reads DIR/qtl.esi (10 million SNPs)
//   summary_read besd DIR         reads DIR/qtl.{esi,epi,besd} whole (20,000 probes x 2,000 SNPs)
//   summary_read besd-part DIR    the same with every other probe and a tenth of the SNPs
//   summary_read gz-split DIR     line reading and field split of DIR/gwas.txt.gz
//   summary_read gz-lines DIR     line reading alone of DIR/gwas.txt.gz
//   summary_read gz-gwas DIR      reads DIR/gwas.txt.gz
//   summary_read ref-gwas DIR     the reference reader (reference_reader.h) on DIR/gwas.txt
//   summary_read ref-esi DIR      the reference reader on DIR/qtl.esi
//   summary_read ref-besd DIR     DIR/qtl.besd read() whole into one array: the floor of a whole read
// Prints the throughput (of uncompressed text for the gz modes) and the bytes
// the record holds; run under /usr/bin/time -v for the peak memory
// (bench/summary_read.sh does both).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/str_func.h"
#include "common/text_io.h"
#include "data/summary_io.h"
#include "reference_reader.h"

namespace {
constexpr uint64_t kGwasRows = 10000000, kEsiSnps = 10000000;
constexpr uint64_t kProbes = 20000, kSnpsPerProbe = 2000, kProbeStep = 500;

double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

uint64_t file_bytes(const std::string& f) {
    struct stat st;
    return stat(f.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void generate(const std::string& dir) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0, 1);
    const char* al = "ACGT";
    std::FILE* g = std::fopen((dir + "/gwas.txt").c_str(), "w");
    std::fprintf(g, "SNP A1 A2 freq b se p n\n");
    for (uint64_t i = 0; i < kGwasRows; ++i)
        std::fprintf(g, "rs%llu\t%c\t%c\t%.4f\t%.6f\t%.6f\t%.4e\t%d\n", static_cast<unsigned long long>(i), al[i % 4],
                     al[(i + 1) % 4], u(rng), u(rng) - 0.5, 0.01 + 0.1 * u(rng), u(rng), 10000);
    std::fclose(g);
    std::FILE* e = std::fopen((dir + "/qtl.esi").c_str(), "w");
    for (uint64_t i = 0; i < kEsiSnps; ++i)
        std::fprintf(e, "%d\trs%llu\t0\t%llu\t%c\t%c\t%.4f\n", static_cast<int>(1 + i / 500000),
                     static_cast<unsigned long long>(i), static_cast<unsigned long long>(100 + 10 * (i % 500000)),
                     al[i % 4], al[(i + 1) % 4], u(rng));
    std::fclose(e);
    std::FILE* p = std::fopen((dir + "/qtl.epi").c_str(), "w");
    for (uint64_t i = 0; i < kProbes; ++i)
        std::fprintf(p, "%d\tprb%llu\t0\t%llu\tgene%llu\t+\n", static_cast<int>(1 + i * kProbeStep / 500000),
                     static_cast<unsigned long long>(i), static_cast<unsigned long long>(1000 + i),
                     static_cast<unsigned long long>(i));
    std::fclose(p);
    // Sparse word 3: probe i stores SNPs i*step ... i*step + 1999.
    std::FILE* b = std::fopen((dir + "/qtl.besd").c_str(), "wb");
    int32_t head[16] = {3, 1000, static_cast<int32_t>(kEsiSnps), static_cast<int32_t>(kProbes)};
    for (int k = 4; k < 16; ++k) head[k] = -9;
    std::fwrite(head, 4, 16, b);
    const uint64_t v = 2 * kProbes * kSnpsPerProbe;
    std::fwrite(&v, 8, 1, b);
    for (uint64_t k = 0; k <= 2 * kProbes; ++k) {
        uint64_t o = k * kSnpsPerProbe;
        std::fwrite(&o, 8, 1, b);
    }
    std::vector<uint32_t> rows(kSnpsPerProbe);
    for (uint64_t i = 0; i < kProbes; ++i) {
        const uint64_t start = (i * kProbeStep) % (kEsiSnps - kSnpsPerProbe);
        for (uint64_t j = 0; j < kSnpsPerProbe; ++j) rows[j] = static_cast<uint32_t>(start + j);
        std::fwrite(rows.data(), 4, kSnpsPerProbe, b);
        std::fwrite(rows.data(), 4, kSnpsPerProbe, b);
    }
    std::vector<float> vals(2 * kSnpsPerProbe);
    for (uint64_t i = 0; i < kProbes; ++i) {
        for (auto& x : vals) x = static_cast<float>(u(rng));
        std::fwrite(vals.data(), 4, vals.size(), b);
    }
    std::fclose(b);
}

template <class T, class A>
uint64_t vec_bytes(const std::vector<T, A>& v) {
    return v.size() * sizeof(T);
}
uint64_t str_bytes(const std::vector<std::string>& v) {
    uint64_t b = vec_bytes(v);
    for (const auto& s : v) b += s.capacity() > 15 ? s.capacity() + 1 : 0;
    return b;
}
// Entries in use and the probe slots (all of which are written).
uint64_t map_bytes(const NameMap& m) {
    return m.size() * sizeof(NameMap::value_type) + m.slot_count() * sizeof(uint64_t);
}
uint64_t map_bytes(const NameIndex& m) { return m.slot_count() * sizeof(uint64_t); }
template <size_t N>
uint64_t str_bytes(const TextColumn<N>& c) {
    return c.bytes();
}

uint64_t held(const EqtlData& e) {
    return vec_bytes(e.snp_chr) + str_bytes(e.snp_name) + vec_bytes(e.snp_gd) + vec_bytes(e.snp_bp) +
           str_bytes(e.snp_allele1) + str_bytes(e.snp_allele2) + vec_bytes(e.snp_include) + map_bytes(e.snp_map) +
           vec_bytes(e.snp_freq) + vec_bytes(e.probe_chr) + str_bytes(e.probe_name) + str_bytes(e.probe_gene) +
           map_bytes(e.probe_map) + vec_bytes(e.sparse_offsets) + vec_bytes(e.sparse_snp_index) +
           vec_bytes(e.sparse_values);
}

uint64_t held(const GwasData& g) {
    return str_bytes(g.snp_name) + str_bytes(g.allele1) + str_bytes(g.allele2) + vec_bytes(g.freq) + vec_bytes(g.beta) +
           vec_bytes(g.se) + vec_bytes(g.p) + vec_bytes(g.n) + vec_bytes(g.snp_include) + map_bytes(g.snp_map);
}

void report(const char* what, uint64_t bytes, double secs, uint64_t held_bytes) {
    std::fprintf(stderr, "BENCH %s: %.1f MB in %.3f s = %.0f MB/s; record holds %.1f MB\n", what, bytes / 1e6, secs,
                 bytes / 1e6 / secs, held_bytes / 1e6);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(
            stderr,
            "usage: summary_read gen|split|gwas|esi|besd|besd-part|gz-lines|gz-split|gz-gwas|ref-gwas|ref-esi|ref-besd "
            "DIR\n");
        return 2;
    }
    const std::string mode = argv[1], dir = argv[2];
    try {
        if (mode == "gen") {
            generate(dir);
        } else if (mode == "split" || mode == "gz-split") {
            // The line reader and the field split alone, over the GWAS file.
            LineReader reader;
            if (!reader.open(dir + (mode == "split" ? "/gwas.txt" : "/gwas.txt.gz")))
                throw std::runtime_error("cannot open the GWAS file");
            const StrFunc::FieldSeparators seps(",\t \n");
            std::vector<std::string_view> fields;
            std::string_view line;
            uint64_t count = 0;
            double t = now();
            while (reader.next_line(line)) count += StrFunc::split_fields(line, seps, fields);
            report(mode == "split" ? "line reading and field split" : "gzip line reading and field split",
                   file_bytes(dir + "/gwas.txt"), now() - t, 0);
            std::printf("%llu fields\n", static_cast<unsigned long long>(count));
        } else if (mode == "gz-lines") {
            LineReader reader;
            if (!reader.open(dir + "/gwas.txt.gz")) throw std::runtime_error("cannot open the GWAS file");
            std::string_view line;
            uint64_t count = 0;
            double t = now();
            while (reader.next_line(line)) count += line.size();
            report("gzip line reading", file_bytes(dir + "/gwas.txt"), now() - t, 0);
            std::printf("%llu bytes\n", static_cast<unsigned long long>(count));
        } else if (mode == "gwas" || mode == "gz-gwas") {
            GwasData g;
            double t = now();
            read_gwas_summary(g, dir + (mode == "gwas" ? "/gwas.txt" : "/gwas.txt.gz"));
            report(mode == "gwas" ? "gwas text" : "gzip gwas text", file_bytes(dir + "/gwas.txt"), now() - t, held(g));
        } else if (mode == "ref-gwas") {
            const uint64_t bytes = file_bytes(dir + "/gwas.txt");
            double t = now();
            reference::Gwas g(bytes / 16 + 16, bytes);
            reference::read_gwas(g, dir + "/gwas.txt");
            report("gwas text, reference", bytes, now() - t, g.bytes());
            std::printf("%zu rows\n", g.names.rows());
        } else if (mode == "ref-esi") {
            const uint64_t bytes = file_bytes(dir + "/qtl.esi");
            double t = now();
            reference::Esi e(bytes / 12 + 16, bytes);
            reference::read_esi(e, dir + "/qtl.esi");
            report("esi text, reference", bytes, now() - t, e.bytes());
            std::printf("%zu rows\n", e.names.rows());
        } else if (mode == "ref-besd") {
            const uint64_t bytes = file_bytes(dir + "/qtl.besd");
            double t = now();
            const uint64_t sum = reference::read_whole(dir + "/qtl.besd", bytes);
            report("besd bytes read() whole, reference", bytes, now() - t, bytes);
            std::printf("%llu\n", static_cast<unsigned long long>(sum));
        } else if (mode == "esi") {
            EqtlData e;
            double t = now();
            read_esi_file(e, dir + "/qtl.esi", true);
            report("esi text", file_bytes(dir + "/qtl.esi"), now() - t, held(e));
        } else {
            EqtlData e;
            read_esi_file(e, dir + "/qtl.esi", true);
            read_epi_file(e, dir + "/qtl.epi", true);
            uint64_t bytes = file_bytes(dir + "/qtl.besd");
            if (mode == "besd-part") {
                std::vector<int> p, s;
                for (int i = 0; i < static_cast<int>(kProbes); i += 2) p.push_back(i);
                for (int i = 0; i < static_cast<int>(kEsiSnps); i += 10) s.push_back(i);
                e.probe_include = p;
                e.snp_include = s;
                bytes = bytes / 2;  // half the probes' values are read
            }
            double t = now();
            read_besd_file(e, dir + "/qtl.besd", true);
            report(mode == "besd" ? "besd values (whole)" : "besd values (partial)", bytes, now() - t, held(e));
        }
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", ex.what());
        return 1;
    }
    return 0;
}
