// Unbiased random numbers by rejection: of the 2^31 possible draws, the top
// (2^31 mod n) are thrown away so that every residue mod n is equally likely.
#include "system/util_random.h"

#include <cstdlib>

namespace {

constexpr uint32_t kDrawSpan = 0x80000000u;  // rand covers [0, 2^31)

uint32_t Draw31() { return static_cast<uint32_t>(std::rand()) & 0x7FFFFFFFu; }

// A uniform 32-bit value from two draws (16 bits of each).
uint32_t Draw32() { return ((Draw31() & 0xFFFFu) << 16) | (Draw31() & 0xFFFFu); }

}  // namespace

extern "C" void UTIL_SeedRandom(uint32_t seed) { std::srand(seed); }

extern "C" uint32_t UTIL_RandomBelow(uint32_t n) {
    if (n == 0) {
        return 0;
    }
    if (n > kDrawSpan) {
        // One draw cannot reach the upper part of such a range; draw 32 bits
        // and keep values below n (more than half of them qualify).
        uint32_t draw;
        do {
            draw = Draw32();
        } while (draw >= n);
        return draw;
    }
    const uint32_t limit = kDrawSpan % n;
    uint32_t draw;
    do {
        draw = Draw31();
    } while (draw > 0x7FFFFFFFu - limit);
    return draw % n;
}

extern "C" int32_t UTIL_RandomRange(int32_t lo, int32_t hi) {
    if (hi < lo) {
        return lo;
    }
    const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    // span 0 means the whole 32-bit range.
    const uint32_t offset = (span == 0) ? Draw32() : UTIL_RandomBelow(span);
    return static_cast<int32_t>(static_cast<uint32_t>(lo) + offset);
}

extern "C" int32_t UTIL_Random16(void) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(std::rand()) & 0xFFFFu));
}
