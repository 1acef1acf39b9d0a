#include "support/read_data_set.h"

#include "data/summary_io.h"
#include "support/capture.h"

EqtlData read_data_set(const std::string& prefix, int threads) {
    EqtlData e;
    const Captured c = capture([&] {
        read_esi_file(e, prefix + ".esi", false);
        read_epi_file(e, prefix + ".epi", false);
        read_besd_file(e, prefix + ".besd", false, threads);
    });
    // A data set the readers refuse would leave e half filled.
    EXPECT_FALSE(c.ended) << prefix << ": " << c.message;
    return e;
}
