#include "web/glibc_rand.h"

namespace {

constexpr int kWords = 31;  // the words the generator keeps
constexpr int kLag = 3;     // the nearer of the two words that each new word sums
constexpr int kDiscarded = 10 * kWords;

// The last 31 words: word i lies at i % 31. Counted from the first word the seed made.
std::uint32_t Words[kWords];
std::int64_t Made = 0;
bool Seeded = false;

std::uint32_t NextWord() {
    const int at = static_cast<int>(Made % kWords);  // the word 31 places back, replaced
    const int nearer = static_cast<int>((Made - kLag) % kWords);
    Words[at] += Words[nearer];
    ++Made;
    return Words[at];
}

}  // namespace

void SeedGlibcRand(std::uint32_t seed) {
    // The seed is taken as a signed 32-bit word, 0 as 1. Each next word is 16807 times the
    // last modulo 2^31 - 1, worked out without overflow (Schrage's method) with divisions that
    // truncate toward zero: for a negative seed that gives words of its own, not the residue.
    std::int64_t word = static_cast<std::int32_t>(seed == 0 ? 1 : seed);
    Words[0] = static_cast<std::uint32_t>(word);
    for (int i = 1; i < kWords; ++i) {
        const std::int64_t high = word / 127773, low = word % 127773;
        word = 16807 * low - 2836 * high;
        if (word < 0) word += 2147483647;
        Words[i] = static_cast<std::uint32_t>(word);
    }
    // Words 31 to 33 repeat words 0 to 2, which lie where they would: the sums start at word 34.
    Made = kWords + kLag;
    for (int i = 0; i < kDiscarded; ++i) NextWord();
    Seeded = true;
}

std::int32_t NextGlibcRand() {
    if (!Seeded) SeedGlibcRand(1);  // as if seeded with 1, like any C library's rand()
    return static_cast<std::int32_t>(NextWord() >> 1);
}
