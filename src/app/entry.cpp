#include "app/entry.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "common/error.h"
#include "common/output_lock.h"
#include "common/text_io.h"

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

void print_banner() {
    const std::string stars(67, '*');
    std::printf("%s\n", stars.c_str());
    std::printf("* ZOX\n");
    std::printf("* version 1.03\n");
    std::printf("* Integrative analysis of GWAS and molecular QTL summary data\n");
    std::printf("%s\n", stars.c_str());
}

std::string local_time_stamp(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    return format_time_stamp(t);
}

void print_end_lines(std::time_t start) {
    std::time_t end = std::time(nullptr);
    std::printf("\nAnalysis completed: %s\n", local_time_stamp(end).c_str());
    std::printf("Computational time: %s\n", format_elapsed(static_cast<long long>(end - start)).c_str());
}

void print_message(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s\n", text.c_str());
}

enum class RunEnd { Completed, MessageCaught, Exited };

void report_exit(const ZoxError& e) {
    std::fflush(stdout);
    std::fputs(e.what(), e.to_stderr() ? stderr : stdout);
    std::fflush(stdout);
}

RunEnd run_task(const std::vector<std::string>& words, int* status) {
    try {
        parse_and_dispatch(words);
    } catch (const ZoxError& e) {
        if (e.kind() == ErrorKind::Exit) {
            report_exit(e);
            *status = e.status();
            return RunEnd::Exited;
        }
        print_message(e.what());
        return RunEnd::MessageCaught;
    } catch (const std::string& text) {
        print_message(text);
        return RunEnd::MessageCaught;
    } catch (const char* text) {
        print_message(text ? text : "");
        return RunEnd::MessageCaught;
    } catch (const std::bad_alloc&) {
        const std::string& file = file_being_read();
        print_message(file.empty() ? std::string("ERROR: not enough memory.")
                                   : "ERROR: not enough memory while reading the file " + file + ".");
        return RunEnd::MessageCaught;
    } catch (const std::exception& e) {
        // Anything else (such as a failed allocation) ends the run as a failure
        // with a message rather than an abort.
        print_message(std::string("ERROR: ") + e.what());
        return RunEnd::MessageCaught;
    }
    return RunEnd::Completed;
}

// Runs the parser and the task inside the guard. Exited: the run ended with
// *status and prints no end lines.
RunEnd run_guarded(const std::vector<std::string>& words, int* status) {
    RunEnd end = run_task(words, status);
    // Outputs kept for the run's end appear only when the run ended well.
    if (end == RunEnd::Completed) {
        try {
            commit_run_outputs();
        } catch (const ZoxError& e) {
            report_exit(e);
            *status = e.status();
            end = RunEnd::Exited;
        }
    } else {
        discard_run_outputs();
    }
    // Every output is renamed or removed: the prefix is free for the next run.
    release_output_prefix();
    return end;
}

}  // namespace

std::string format_time_stamp(const std::tm& t) {
    const char* month = (t.tm_mon >= 0 && t.tm_mon < 12) ? kMonths[t.tm_mon] : "???";
    const char* day = (t.tm_wday >= 0 && t.tm_wday < 7) ? kWeekdays[t.tm_wday] : "???";
    return format_text("%d:%d:%d,%s %s %d,%d", t.tm_hour, t.tm_min, t.tm_sec, day, month, t.tm_mday, t.tm_year + 1900);
}

std::string format_elapsed(long long seconds) {
    if (seconds < 0) seconds = 0;  // the clock was set back during the run
    return format_text("%lld:%lld:%lld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

namespace {

// The run's status, or 1 when what it printed could not all be written.
int checked_stdout(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "ERROR: failed to write the standard output.\n");
    return 1;
}

int run_program(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    print_banner();
    if (argc < 3) {
        std::fputs(usage_listing().c_str(), stdout);
        std::fflush(stdout);
        return 1;
    }
    if (const std::string* bad = first_invalid_flag(words)) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: Invalid option\n", bad->c_str());
        return 1;
    }
    std::time_t start = std::time(nullptr);
    std::printf("Analysis started: %s\n", local_time_stamp(start).c_str());
    std::printf("\nOptions:\n");
    int status = 0;
    RunEnd end = run_guarded(words, &status);
    if (end == RunEnd::Exited) return status;
    print_end_lines(start);
    return end == RunEnd::MessageCaught ? 1 : 0;
}

// A run stopped by a signal (Ctrl-C, a batch system's TERM or HUP, a closed
// pipe on stdout) removes its temporary files and its prefix lock, then ends
// by the same signal as before, so that the caller sees how it ended.
extern "C" void on_stop_signal(int sig) {
    remove_output_temporaries_now();
    remove_output_lock_now();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void remove_outputs_on_stop_signals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction old {};
        // A signal the caller ignores (nohup, a shell's background job) stays ignored.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

int zox_main(int argc, char** argv) {
    // A write beyond a file-size limit (ulimit -f) then fails with EFBIG and
    // is reported like one onto a full disk, instead of killing the run
    // without a word, its console text and temporary files left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    remove_outputs_on_stop_signals();
    return checked_stdout(run_program(argc, argv));
}
