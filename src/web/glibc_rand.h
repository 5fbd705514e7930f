// The pseudo-random sequence of the GNU C library's rand(), for a C library that has another.
//
// The card that follows each edge-on turn is std::rand() % 49, so a seed's frames depend on the
// C library's generator. The native program is built against glibc; the web module against
// wasi-libc, whose rand() is a different generator. The module's rand() and srand() are these,
// so that a seed shows the same cards in a browser as in the native program.
//
// Written from the algorithm's published description: the seed fills 31 words through the
// multiplicative generator 16807 * x mod (2^31 - 1); from then on each word is the sum, modulo
// 2^32, of the words 3 and 31 places before it; the first 310 sums are thrown away, and each
// result is a sum without its lowest bit.
#pragma once

#include <cstdint>

void SeedGlibcRand(std::uint32_t seed);
// 0 to 2^31 - 1.
std::int32_t NextGlibcRand();
