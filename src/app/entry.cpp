#include "app/entry.h"

#include <cstdio>

// Placeholder until the command line is built.
int zox_main(int argc, char** argv) {
    (void)argv;
    std::printf("ZOX %d\n", argc);
    return 0;
}
