// SHA-1 as FIPS 180-1 describes it: 512-bit blocks, 80 rounds, big-endian
// words, the message padded with a 1 bit, zeros and its 64-bit bit length.
#include "dmr_tier3/procedures/t3_sha1.h"

#include <algorithm>
#include <cstring>

#include "system/be_bytes.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kErrSelfTest = 1760;  // a digest of the known-answer test differs

// The count must stay between 1 and 31, because with 0 the right shift would be by 32, which is
// undefined. The rounds use 1, 5 and 30.
constexpr uint32_t Rotl(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// Mixes one 64-byte block into the five chaining words. T3_Sha1Update calls it for each block that
// fills up, T3_Sha1Final for the last one or two padded blocks.
void Compress(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (uint32_t t = 0; t < 16; ++t) w[t] = be::Get32(block + 4 * t);
    for (uint32_t t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (uint32_t t = 0; t < 80; ++t) {
        uint32_t f;
        uint32_t k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Computed before the shift-down below, which overwrites e, d, c, b and a in turn. The sum
        // wraps modulo 2^32, as the algorithm requires.
        const uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

struct KnownAnswer {
    const char* message;
    uint8_t digest[T3_SHA1_DIGEST_BYTES];
};

constexpr KnownAnswer kKnownAnswers[] = {
    {"abc",
     {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
      0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D}},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     {0x84, 0x98, 0x3E, 0x44, 0x1C, 0x3B, 0xD2, 0x6E, 0xBA, 0xAE,
      0x4A, 0xA1, 0xF9, 0x51, 0x29, 0xE5, 0xE5, 0x46, 0x70, 0xF1}},
};

}  // namespace

extern "C" {

// Needed before the first update, and again after T3_Sha1Final, which zeroes the chaining words as
// well.
void T3_Sha1Init(T3_Sha1Context* ctx) {
    ctx->h[0] = 0x67452301;
    ctx->h[1] = 0xEFCDAB89;
    ctx->h[2] = 0x98BADCFE;
    ctx->h[3] = 0x10325476;
    ctx->h[4] = 0xC3D2E1F0;
    ctx->bytes = 0;
    ctx->used = 0;
}

void T3_Sha1Update(T3_Sha1Context* ctx, const uint8_t* data, uint32_t length) {
    ctx->bytes += length;
    while (length > 0) {
        const uint32_t take = std::min<uint32_t>(length, sizeof ctx->block - ctx->used);
        std::memcpy(ctx->block + ctx->used, data, take);
        ctx->used += take;
        data += take;
        length -= take;
        // Compressing a full block at once leaves used below 64 on return, so T3_Sha1Final has
        // room for its 0x80 byte.
        if (ctx->used == sizeof ctx->block) {
            Compress(ctx->h, ctx->block);
            ctx->used = 0;
        }
    }
}

void T3_Sha1Final(T3_Sha1Context* ctx, uint8_t* out20) {
    // Padding is not part of the message length, so the bit count comes from bytes, which the
    // steps below leave alone.
    const uint64_t bits = ctx->bytes * 8;
    ctx->block[ctx->used++] = 0x80;
    // The length takes the last 8 bytes of a block. A 55-byte message gives used = 56 and fits in
    // one block; 56 bytes give 57, so this block is zero-filled and compressed and the length goes
    // into a second one. The 56-byte test message takes this path.
    if (ctx->used > 56) {
        std::memset(ctx->block + ctx->used, 0, sizeof ctx->block - ctx->used);
        Compress(ctx->h, ctx->block);
        ctx->used = 0;
    }
    std::memset(ctx->block + ctx->used, 0, 56 - ctx->used);
    be::Put32(ctx->block + 56, static_cast<uint32_t>(bits >> 32));
    be::Put32(ctx->block + 60, static_cast<uint32_t>(bits));
    Compress(ctx->h, ctx->block);
    for (uint32_t i = 0; i < 5; ++i) be::Put32(out20 + 4 * i, ctx->h[i]);
    // Clears the message remainder and chaining state from the caller's stack.
    std::memset(ctx, 0, sizeof *ctx);
}

bool T3_Sha1SelfTest(void) {
    for (const KnownAnswer& k : kKnownAnswers) {
        T3_Sha1Context ctx;
        T3_Sha1Init(&ctx);
        T3_Sha1Update(&ctx, reinterpret_cast<const uint8_t*>(k.message),
                      static_cast<uint32_t>(std::strlen(k.message)));
        uint8_t digest[T3_SHA1_DIGEST_BYTES];
        T3_Sha1Final(&ctx, digest);
        if (std::memcmp(digest, k.digest, sizeof digest) != 0) {
            SYSERR_Report(kErrSelfTest, SYSERR_HERE(), 0, 0);
            return false;
        }
    }
    return true;
}
}
