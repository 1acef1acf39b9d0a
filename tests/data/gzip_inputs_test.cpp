// Every text reader stops on a cut gzip file rather than reading a shorter one.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "common/name_lists.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "genotype/bfile.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// The file is complete only once gzclose has run: it writes out what zlib still buffers and the
// gzip trailer, so a test may read or cut the file only after this returns.
void write_gz(const std::string& path, const std::string& text) {
    gzFile gz = gzopen(path.c_str(), "wb");
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    gzclose(gz);
}

// Joins row(0) to row(n - 1) with nothing between them, so each row function must end its own
// line; n of 0 gives an empty string.
std::string rows(const std::function<std::string(int)>& row, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += row(i);
    return text;
}

}  // namespace

// Each reader runs twice on the same text, first whole and then cut. The whole read shows that the
// rows themselves are acceptable, so the end seen on the second read can only come from the cut.
TEST(GzipInputs, EveryTextReaderRefusesACutFile) {
    TempDir dir;
    struct Reader {
        const char* what;
        std::string text;
        // Each of these functions fills a fresh local record, so nothing from the whole read
        // carries over into the cut one.
        std::function<void(const std::string&)> read;
    };
    const std::vector<Reader> readers = {
        {"GWAS summary",
         "SNP A1 A2 freq b se p n\n" +
             rows([](int i) { return "rs" + std::to_string(i) + " A G 0.3 0.01 0.002 1e-5 1000\n"; }, 3000),
         [](const std::string& f) {
             GwasData g;
             read_gwas_summary(g, f);
         }},
        {".esi",
         rows([](int i) { return "1\trs" + std::to_string(i) + "\t0\t" + std::to_string(i + 1) + "\tA\tG\t0.3\n"; },
              3000),
         [](const std::string& f) {
             EqtlData e;
             read_esi_file(e, f, true);
         }},
        {".epi",
         rows([](int i) { return "1\tprobe" + std::to_string(i) + "\t0\t" + std::to_string(i + 1) + "\tGENE\t+\n"; },
              3000),
         [](const std::string& f) {
             EqtlData e;
             read_epi_file(e, f, true);
         }},
        {"name list", rows([](int i) { return "rs" + std::to_string(i) + "\n"; }, 5000),
         [](const std::string& f) {
             std::vector<std::string> names;
             read_name_list(f, names, "SNPs");
         }},
    };
    for (const Reader& r : readers) {
        // Both names are reused for every reader; each pass writes the files anew before reading
        // them.
        const std::string whole = dir.file("whole.gz"), cut = dir.file("cut.gz");
        write_gz(whole, r.text);
        Captured c = capture([&] { r.read(whole); });
        EXPECT_FALSE(c.ended) << r.what << ": " << c.message;
        const std::string bytes = read_file(whole);
        // The compressed bytes are halved, not the text, so the deflate stream breaks off midway
        // and the trailer with its checksum and length is gone.
        write_file(cut, bytes.substr(0, bytes.size() / 2));
        c = capture([&] { r.read(cut); });
        EXPECT_TRUE(c.ended) << r.what;
        EXPECT_EQ(c.message, "ERROR: " + cut + " is a truncated or damaged gzip file.\n") << r.what;
    }
}

// Read on several threads, a cut file still gives the warnings of the rows
// before the cut, or the error of a bad row before it, as one thread does;
// the .bim, read in blocks at every thread count, gives its bad row too.
TEST(GzipInputs, ACutFileReadOnSeveralThreadsEndsAfterTheRowsBeforeTheCut) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const std::string&, int)> read;
        // Each entry is looked for anywhere in the printed output, so it may be only part of a
        // line, and the order of entries is not checked.
        std::vector<std::string> lines;  // printed before the end
        // "BIM" is a marker as well: that error contains the path of the cut file, which is known
        // only inside the loop. Other text is compared as it stands.
        std::string message;             // "": the cut
    };
    auto gwas_row = [](int i) {
        // Row 21 repeats the id of row 20 to cause the renaming warning. The NA sits at i = 9,
        // reported as row 11 because the header is row 1 and i starts at 0.
        const std::string name = i == 21 ? "rs20" : "rs" + std::to_string(i);
        return name + " A G 0.3 " + (i == 9 ? "NA" : "0.01") + " 0.002 1e-5 1000\n";
    };
    // Ids start again at rs0 from i = 2000, so a longer table also holds repeats; the NA allele at
    // i = 5 comes early, well before the cut.
    auto esi_row = [](int i) {
        return "1\trs" + std::to_string(i % 2000) + "\t0\t" + std::to_string(i + 1) + "\t" + (i == 5 ? "NA" : "A") +
               "\tG\t0.3\n";
    };
    auto read_gwas = [](const std::string& f, int threads) {
        GwasData g;
        read_gwas_summary(g, f, threads);
    };
    auto read_esi = [](const std::string& f, int threads) {
        EqtlData e;
        read_esi_file(e, f, true, threads);
    };
    auto bim_row = [](int i) { return "1\trs" + std::to_string(i) + "\t0\t" + std::to_string(i + 1) + "\tA\tG\n"; };
    auto read_bim = [](const std::string& f, int threads) {
        BfileData b;
        read_plink_bim(b, f, threads);
    };
    const std::string header = "SNP A1 A2 freq b se p n\n";
    // The bad rows follow 30 good ones, so they lie far ahead of the cut and must be reported
    // instead of it. With the GWAS header that is row 1 + 30 + 1 = 32; the .esi and .bim have no
    // header, giving 31.
    const std::vector<Case> cases = {
        {"GWAS warnings",
         header + rows(gwas_row, 3000),
         read_gwas,
         {"WARNING: effect size is 'NA' in row 11.", "WARNING: Duplicated SNP ID \"rs20\" has been changed to"},
         ""},
        {"GWAS bad row",
         header + rows(gwas_row, 30) + "rs30 A G 0.3\n" + rows(gwas_row, 3000),
         read_gwas,
         {"WARNING: effect size is 'NA' in row 11."},
         "ERROR: column number is not correct in row 32!\n"},
        {".esi warnings", rows(esi_row, 4000), read_esi, {"WARNING: at least one allele1 is \"NA\"."}, ""},
        {".esi bad row",
         rows(esi_row, 30) + "1\tx\t0\n" + rows(esi_row, 3000),
         read_esi,
         {"WARNING: at least one allele1 is \"NA\"."},
         "ERROR: the number of columns is incorrect in row 31!\n"},
        {".bim bad row", rows(bim_row, 30) + "1\trs30\t0\n" + rows(bim_row, 3000), read_bim, {}, "BIM"},
    };
    for (const Case& c : cases) {
        const std::string whole = dir.file("whole.gz"), cut = dir.file("cut.gz");
        write_gz(whole, c.text);
        const std::string bytes = read_file(whole);
        write_file(cut, bytes.substr(0, bytes.size() / 2));
        std::string message =
            c.message.empty() ? "ERROR: " + cut + " is a truncated or damaged gzip file.\n" : c.message;
        if (c.message == "BIM") message = "Error: line 31 of the file [" + cut + "]: expected 6 fields, found 3.";
        // The expected message and lines are the same for every thread count, so the
        // single-threaded result is the standard the others must match.
        for (int threads : {1, 2, 7}) {
            const Captured r = capture([&] { c.read(cut, threads); });
            EXPECT_TRUE(r.ended) << c.what << " " << threads;
            EXPECT_EQ(r.message, message) << c.what << " " << threads;
            for (const std::string& line : c.lines)
                EXPECT_NE(r.out.find(line), std::string::npos) << c.what << " " << threads << ": " << line << "\n"
                                                               << r.out;
        }
    }
}
