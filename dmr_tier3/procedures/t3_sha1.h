// SHA-1 (FIPS 180-1) for the Tier III default authentication key, with its
// known-answer self-test. The context lives on the caller's stack.
#pragma once

#include <cstdint>

inline constexpr uint32_t T3_SHA1_DIGEST_BYTES = 20;

struct T3_Sha1Context {
    uint32_t h[5];
    uint64_t bytes;      // message length so far
    uint8_t block[64];
    uint32_t used;       // bytes in block
};

extern "C" {
void T3_Sha1Init(T3_Sha1Context* ctx);
void T3_Sha1Update(T3_Sha1Context* ctx, const uint8_t* data, uint32_t length);
// The digest: five 32-bit words, most significant byte first.
void T3_Sha1Final(T3_Sha1Context* ctx, uint8_t* out20);
// Hashes the two FIPS 180-1 test messages; a mismatch is reported, false.
bool T3_Sha1SelfTest(void);
}
