// The program entry, callable in-process so tests can drive it.
#pragma once

#include <ctime>
#include <string>

// Runs the whole program on the words of a command line; returns the exit
// status: 0 after a completed run, 1 after a caught message text, the usage
// listing or an invalid flag, or the status a task ended the run with; 1 when
// the standard output could not be written.
int zox_main(int argc, char** argv);

// The time stamp "H:M:S,Wkd Mon D,YYYY" with plain numbers (9:5:3,Mon Jan 5,2015).
std::string format_time_stamp(const std::tm& t);
// Elapsed seconds as "H:M:S" with plain numbers (3725 gives 1:2:5).
std::string format_elapsed(long long seconds);
