/*
 * Hands the command line to zox_main and returns its status unchanged.
 */
#include "app/entry.h"

int main(int argc, char** argv) { return zox_main(argc, argv); }
