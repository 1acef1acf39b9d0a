// The program entry, callable in-process so tests can drive it.
#pragma once

// Runs the whole program on the words of a command line; returns the exit status.
int zox_main(int argc, char** argv);
