// The web module's rand() must give glibc's sequence, or a seed's cards in the page differ from
// the native program's. Here, on glibc, the two generators run side by side.
#include <gtest/gtest.h>

#include <cstdlib>

#include "web/glibc_rand.h"

namespace {

TEST(GlibcRandTest, GivesGlibcsSequenceForEverySeed) {
    // Unseeded first: both as if seeded with 1. Then 0 (taken as 1), small and time-like seeds,
    // and those whose signed word is negative, where the seeding arithmetic changes course.
    std::srand(1);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(NextGlibcRand(), std::rand()) << "unseeded, " << i;
    const unsigned seeds[] = {0u,          1u,          2u,          7u,
                              127773u,     1700000000u, 2147483646u, 2147483647u,
                              2147483648u, 2147483649u, 3000000000u, 4294967295u};
    for (const unsigned seed : seeds) {
        std::srand(seed);
        SeedGlibcRand(seed);
        for (int i = 0; i < 100000; ++i) {
            ASSERT_EQ(NextGlibcRand(), std::rand()) << "seed " << seed << ", value " << i;
        }
    }
}

}  // namespace
