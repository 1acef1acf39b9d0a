// The .bed read where the file cannot be mapped: the positioned reads give the
// genotypes and messages of a mapping, and a file cut shorter while it is read
// ends the run as a read of the mapping beyond its end does.
#include "genotype/bed_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "genotype/bfile.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// Runs f in a child process with stdout sent to `out`; a ZoxError ends it as
// main does (its text on its stream, its status). The child's exit status.
template <class F>
int run_child(const std::string& out, F&& f) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(out.c_str(), "w", stdout)) _exit(90);
        try {
            f();
        } catch (const ZoxError& e) {
            std::fputs(e.what(), e.to_stderr() ? stderr : stdout);
            std::fflush(stdout);
            _exit(e.status());
        }
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// A file cut shorter after its size was taken: the bytes before the cut are
// the file's, and asking for the lost ones ends the run with one message,
// whether they come from the mapping or from reads.
TEST(BedBytes, AFileCutShorterWhileItIsReadEndsTheRunAsFromAMapping) {
    TempDir dir;
    const std::string bed = dir.file("r.bed"), out = dir.file("out");
    std::string content(3 * 4096, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 1);
    for (bool map : {true, false}) {
        write_file(bed, content);
        const int status = run_child(out, [&] {
            const int fd = open(bed.c_str(), O_RDONLY);
            if (fd < 0) _exit(91);
            const BedBytes bytes(fd, content.size(), bed, map);
            if (bytes.mapped() != map) _exit(92);
            std::vector<unsigned char> buf(8192);
            const BedBytes::Run head = bytes.run(buf.data(), 4096, 100);
            if (head.got != 4096 ||
                std::string(reinterpret_cast<const char*>(head.bytes), 4096) != content.substr(100, 4096))
                _exit(93);
            std::printf("Reading ...\n");
            if (truncate(bed.c_str(), 4096) != 0) _exit(94);
            const BedBytes::Run tail = bytes.run(buf.data(), 8192, 4096);
            if (tail.got < 8192) bytes.stopped(tail, 4096);
            const volatile unsigned char* lost = tail.bytes;
            _exit(lost[0] == 0 ? 95 : 96);
        });
        EXPECT_EQ(status, 1) << map;
        EXPECT_EQ(read_file(out),
                  "Reading ...\nERROR: file [" + bed + "] at byte 4096: the file was cut shorter while it was read.\n")
            << map;
    }
}

// A read that fails (a folder in place of the file) ends the run naming the
// file, the byte and the system's reason.
TEST(BedBytes, AFailedReadEndsTheRunNamingTheFile) {
    TempDir dir;
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const BedBytes bytes(fd, 4096, dir.path(), false);
    std::vector<unsigned char> buf(64);
    const Captured c = capture([&] {
        const BedBytes::Run r = bytes.run(buf.data(), buf.size(), 12);
        if (r.got < buf.size()) bytes.stopped(r, 12);
    });
    close(fd);
    EXPECT_TRUE(
        ended_on_stdout(c, "ERROR: file [" + dir.path() + "] at byte 12: the file cannot be read (Is a directory).\n"))
        << c.message;
}

namespace {

// A fileset of kPeople x kSnps written byte by byte: the .bed code of SNP s
// and individual j is code(s, j); individuals "Fj Ij", SNPs "s1_S" (from 1).
constexpr int kPeople = 4093, kSnps = 24000;  // 1,024 bytes per SNP, 24.6 MB
constexpr size_t kBlock = (kPeople + 3) / 4;
unsigned code(int s, int j) { return static_cast<unsigned>(s * 7 + j * 3 + (s / 5) * (j / 11)) % 4; }

void write_fileset(const std::string& prefix) {
    std::string fam, bim;
    for (int j = 0; j < kPeople; ++j) fam += "F" + std::to_string(j) + " I" + std::to_string(j) + " 0 0 1 -9\n";
    for (int s = 0; s < kSnps; ++s)
        bim += "1\ts1_" + std::to_string(s + 1) + "\t0\t" + std::to_string(1000 + s) + "\tA\tG\n";
    std::string bed("\x6C\x1B\x01", 3);
    bed.resize(3 + kBlock * kSnps, '\0');
    for (int s = 0; s < kSnps; ++s)
        for (int j = 0; j < kPeople; ++j)
            bed[3 + s * kBlock + j / 4] =
                static_cast<char>(bed[3 + s * kBlock + j / 4] | (code(s, j) << (2 * (j % 4))));
    write_file(prefix + ".fam", fam);
    write_file(prefix + ".bim", bim);
    write_file(prefix + ".bed", bed);
}

// The copies of A1 a .bed code stands for (-1: missing).
int copies(unsigned c) { return c == 0 ? 2 : c == 1 ? -1 : c == 2 ? 1 : 0; }

// The virtual memory of this process, in bytes.
uint64_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

// Under an address-space limit (ulimit -v, a batch queue's memory limit) that
// leaves room for the genotypes but not for a mapping of the .bed beside them,
// the .bed is read by position: the same genotypes, console lines and first
// error as from the mapping, on every thread count.
TEST(PlinkBed, AFileThatCannotBeMappedUnderTheAddressSpaceLimitIsReadByPosition) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer reserves and holds address space of its own";
#endif
    TempDir dir;
    const std::string prefix = dir.file("r"), report = dir.file("report"), out = dir.file("out");
    write_fileset(prefix);
    std::string keep;
    for (int j = 1; j < kPeople; j += 4) keep += "F" + std::to_string(j) + " I" + std::to_string(j) + "\n";
    write_file(dir.file("keep"), keep);
    std::string exclude;  // SNP 1 and a gap every 1,000 SNPs
    for (int s = 0; s < kSnps; s += 1000) exclude += "s1_" + std::to_string(s + 1) + "\n";
    write_file(dir.file("exclude"), exclude);
    // SNP 20,001 goes on past the last individual (a set bit in its padding).
    std::string padded = read_file(prefix + ".bed");
    padded[3 + 20000 * kBlock + kBlock - 1] |= 0x10;
    write_file(dir.file("p.bed"), padded);
    symlink((prefix + ".fam").c_str(), dir.file("p.fam").c_str());
    symlink((prefix + ".bim").c_str(), dir.file("p.bim").c_str());

    const int status = run_child(out, [&] {
        std::FILE* rep = std::fopen(report.c_str(), "w");
        if (!rep) _exit(91);
        // Thread stacks of a known size, freed memory given back at once: the
        // limit below is then what the read needs beside the genotypes.
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, size_t{1} << 20);
        pthread_setattr_default_np(&attr);
        mallopt(M_MMAP_THRESHOLD, 64 << 10);
        mallopt(M_TRIM_THRESHOLD, 64 << 10);
        struct Read {
            Captured c;
            BfileData b;
            bool mapped_beside;  // a mapping of the .bed still fits beside the genotypes
        };
        auto read = [&](const std::string& p, bool some_people, bool some_snps, int threads, bool limited) {
            Read r;
            read_plink_fam(r.b, p + ".fam");
            if (some_people) keep_bfile_individuals(r.b, dir.file("keep"));
            read_plink_bim(r.b, p + ".bim", threads);
            if (some_snps) exclude_bfile_snps_by_list(r.b, dir.file("exclude"));
            const uint64_t planes = 2 * uint64_t{8} * r.b.snp_include.size() * ((r.b.indi_keep.size() + 63) / 64);
            const uint64_t room = threads * ((uint64_t{1} << 20) + (64 << 10) + (256 << 10)) + (uint64_t{4} << 20);
            const rlimit none{RLIM_INFINITY, RLIM_INFINITY},
                tight{address_space_in_use() + planes + room, RLIM_INFINITY};
            if (limited) setrlimit(RLIMIT_AS, &tight);
            r.c = capture([&] { read_plink_bed(r.b, p + ".bed", threads); });
            const int fd = open((p + ".bed").c_str(), O_RDONLY);
            void* m = mmap(nullptr, 3 + kBlock * kSnps, PROT_READ, MAP_PRIVATE, fd, 0);
            r.mapped_beside = m != MAP_FAILED;
            if (r.mapped_beside) munmap(m, 3 + kBlock * kSnps);
            close(fd);
            setrlimit(RLIMIT_AS, &none);
            return r;
        };
        for (int threads : {1, 2, 7})
            for (bool some : {false, true}) {
                const std::string where =
                    std::to_string(threads) + " threads, " + (some ? "some people and SNPs" : "all") + ": ";
                const Read mapped = read(prefix, some, some, threads, false);
                const Read by_reads = read(prefix, some, some, threads, true);
                if (by_reads.mapped_beside) std::fprintf(rep, "%sthe limit leaves room for a mapping\n", where.c_str());
                if (by_reads.c.ended || by_reads.c.out != mapped.c.out || by_reads.c.err != mapped.c.err)
                    std::fprintf(rep, "%sconsole [%s] [%s] [%s], mapped [%s]\n", where.c_str(), by_reads.c.out.c_str(),
                                 by_reads.c.err.c_str(), by_reads.c.message.c_str(), mapped.c.out.c_str());
                const BfileData& b = by_reads.b;
                const size_t snps = some ? kSnps - kSnps / 1000 : kSnps, people = some ? kPeople / 4 : kPeople;
                if (b.snp_num != static_cast<int>(snps) || b.indi_num != static_cast<int>(people)) {
                    std::fprintf(rep, "%s%d SNPs, %d individuals\n", where.c_str(), b.snp_num, b.indi_num);
                    continue;
                }
                long wrong = 0;
                for (int r = 0; r < b.snp_num; ++r) {
                    const int s = std::stoi(b.snp_name[r].substr(3)) - 1;
                    for (int k = 0; k < b.indi_num; ++k) {
                        const bool b1 = b.geno_bit1[r][k], b2 = b.geno_bit2[r][k];
                        const int held = b1 && !b2 ? -1 : int(b1) + int(b2);
                        wrong += held != copies(code(s, some ? 1 + 4 * k : k));
                    }
                }
                if (wrong) std::fprintf(rep, "%s%ld genotypes wrong\n", where.c_str(), wrong);
            }
        const std::string disagree = "ERROR: " + dir.file("p.bed") + " and " + dir.file("p.fam") +
                                     " disagree: the genotypes of the SNP in row 20001 of the .bim go on past the "
                                     "last of the 4093 individuals.\n";
        for (int threads : {1, 7}) {
            const Read mapped = read(dir.file("p"), false, false, threads, false);
            const Read by_reads = read(dir.file("p"), false, false, threads, true);
            if (by_reads.mapped_beside) std::fprintf(rep, "padding, %d threads: room for a mapping\n", threads);
            if (!ended_on_stdout(mapped.c, disagree) || !ended_on_stdout(by_reads.c, disagree) ||
                by_reads.c.out != mapped.c.out)
                std::fprintf(rep, "padding, %d threads: [%s] [%s], mapped [%s] [%s]\n", threads, by_reads.c.out.c_str(),
                             by_reads.c.message.c_str(), mapped.c.out.c_str(), mapped.c.message.c_str());
        }
        std::fclose(rep);
    });
    EXPECT_EQ(status, 0) << read_file(out);
    EXPECT_EQ(read_file(report), "");
}
