// Every text reader stops on a cut gzip file rather than reading a shorter one.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "common/name_lists.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

void write_gz(const std::string& path, const std::string& text) {
    gzFile gz = gzopen(path.c_str(), "wb");
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    gzclose(gz);
}

std::string rows(const std::function<std::string(int)>& row, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += row(i);
    return text;
}

}  // namespace

TEST(GzipInputs, EveryTextReaderRefusesACutFile) {
    TempDir dir;
    struct Reader {
        const char* what;
        std::string text;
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
        const std::string whole = dir.file("whole.gz"), cut = dir.file("cut.gz");
        write_gz(whole, r.text);
        Captured c = capture([&] { r.read(whole); });
        EXPECT_FALSE(c.ended) << r.what << ": " << c.message;
        const std::string bytes = read_file(whole);
        write_file(cut, bytes.substr(0, bytes.size() / 2));
        c = capture([&] { r.read(cut); });
        EXPECT_TRUE(c.ended) << r.what;
        EXPECT_EQ(c.message, "ERROR: " + cut + " is a truncated or damaged gzip file.\n") << r.what;
    }
}
