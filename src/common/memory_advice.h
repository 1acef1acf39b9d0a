// Hints to the kernel about large blocks of memory.
#pragma once

#include <cstddef>

// Asks for transparent huge pages over the whole 2 MiB pages inside
// [p, p + bytes), before they are first touched: a large table looked up at
// random then misses the TLB far less often. Blocks under 4 MiB are left
// alone; the hint may be refused, which changes nothing but speed.
void advise_huge_pages(const void* p, size_t bytes);
