// TEA encipherment. Blocks and keys are loaded from and stored to bytes
// explicitly (most significant byte first), never through word casts.
#include "system/util_tea.h"

namespace {

// Enciphers one block by mixing its two words with the key words over 32 cycles. The byte function
// loads block and key into words, runs the word function on them and stores the result over the
// block. Decipherment is not provided here.
constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

uint32_t LoadBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

extern "C" void UTIL_TeaEncryptWords(uint32_t* v, const uint32_t* k) {
    uint32_t y = v[0];
    uint32_t z = v[1];
    uint32_t sum = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        sum += kDelta;
        // The order matters: z is computed from the y just updated, and both use the sum already
        // advanced for this cycle. The arithmetic relies on unsigned wraparound modulo 2^32.
        y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    }
    v[0] = y;
    v[1] = z;
}

extern "C" uint8_t* UTIL_TeaEncryptBlock(uint8_t* block, const uint8_t* key) {
    uint32_t v[2] = {LoadBe32(block), LoadBe32(block + 4)};
    const uint32_t k[4] = {LoadBe32(key), LoadBe32(key + 4), LoadBe32(key + 8), LoadBe32(key + 12)};
    UTIL_TeaEncryptWords(v, k);
    StoreBe32(block, v[0]);
    StoreBe32(block + 4, v[1]);
    return block;
}
