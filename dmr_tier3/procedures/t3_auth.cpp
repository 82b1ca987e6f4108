// Tier III authentication: ARC4 keyed with {challenge (3 bytes), key (16)},
// 256 bytes dropped, the next three bytes are the response. The default key
// is the first 16 bytes of SHA-1 over {serial (4 bytes), 12 characters of
// the built-in text}. Key material lives only on the stack and is wiped.
#include "dmr_tier3/procedures/t3_auth.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/procedures/t3_auth_constants.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_sha1.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "system/be_bytes.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace {

constexpr uint32_t kChallengeBytes = 3;
constexpr uint32_t kMessageAcku = 28;   // C_ACKU, control channel
constexpr uint32_t kMessagePAcku = 29;  // P_ACKU, payload channel
constexpr uint32_t kSlotUsePayload = 2;
constexpr uint16_t kReplyPairDelta = 1;
constexpr uint32_t kOptionWord = 2;

// Overwrites key material so that it does not linger on the stack.
void Wipe(void* p, uint32_t n) {
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    while (n-- > 0) *b++ = 0;
}

struct Arc4 {
    uint8_t s[256];
    uint8_t i = 0;
    uint8_t j = 0;

    Arc4(const uint8_t* key, uint32_t length) {
        for (uint32_t n = 0; n < 256; ++n) s[n] = static_cast<uint8_t>(n);
        uint8_t k = 0;
        for (uint32_t n = 0; n < 256; ++n) {
            k = static_cast<uint8_t>(k + s[n] + key[n % length]);
            std::swap(s[n], s[k]);
        }
    }
    ~Arc4() { Wipe(s, sizeof s); }
    Arc4(const Arc4&) = delete;
    Arc4& operator=(const Arc4&) = delete;

    uint8_t Next() {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        return s[static_cast<uint8_t>(s[i] + s[j])];
    }
};

}  // namespace

extern "C" {

void T3_Arc4Keystream(const uint8_t* key, uint16_t keyLength, uint16_t drop, uint16_t length, uint8_t* out) {
    if (keyLength == 0) return;
    Arc4 rc4(key, keyLength);
    for (uint32_t n = 0; n < drop; ++n) rc4.Next();
    for (uint32_t n = 0; n < length; ++n) out[n] = rc4.Next();
}

uint32_t T3_AuthResponse(uint32_t challenge, const uint8_t* key16) {
    uint8_t key[kChallengeBytes + T3_AUTH_KEY_BYTES];
    key[0] = static_cast<uint8_t>(challenge >> 16);
    key[1] = static_cast<uint8_t>(challenge >> 8);
    key[2] = static_cast<uint8_t>(challenge);
    std::memcpy(key + kChallengeBytes, key16, T3_AUTH_KEY_BYTES);
    uint8_t k[3];
    T3_Arc4Keystream(key, sizeof key, T3_AUTH_DROP_BYTES, sizeof k, k);
    Wipe(key, sizeof key);
    return static_cast<uint32_t>(k[0]) << 16 | static_cast<uint32_t>(k[1]) << 8 | k[2];
}

void T3_DeriveDefaultAuthKey(uint32_t serial, uint8_t* out16) {
    uint8_t message[4 + T3_AUTH_DEFAULT_KEY_CHARS];
    be::Put32(message, serial);
    std::memcpy(message + 4, T3_AUTH_DEFAULT_KEY_TEXT, T3_AUTH_DEFAULT_KEY_CHARS);
    T3_Sha1Context ctx;
    T3_Sha1Init(&ctx);
    T3_Sha1Update(&ctx, message, sizeof message);
    uint8_t digest[T3_SHA1_DIGEST_BYTES];
    T3_Sha1Final(&ctx, digest);
    std::memcpy(out16, digest, T3_AUTH_KEY_BYTES);
    Wipe(digest, sizeof digest);
}

uint32_t T3_AuthComputeResponse(uint32_t challenge) {
    uint8_t key[T3_AUTH_KEY_BYTES];
    if (!T3_GetAuthKey(key)) T3_DeriveDefaultAuthKey(TRK_GetRadioSerial(), key);
    const uint32_t response = T3_AuthResponse(challenge, key);
    Wipe(key, sizeof key);
    return response;
}

bool T3_AuthVerify(uint32_t challenge, uint32_t response) { return T3_AuthComputeResponse(challenge) == response; }

bool T3_AuthSelfTest(void) {
    // The radio's own response first: it reads (and caches) the provisioned key.
    (void)T3_AuthComputeResponse(T3_AUTH_TEST_CHALLENGE);
    return T3_AuthResponse(T3_AUTH_TEST_CHALLENGE, T3_AUTH_TEST_KEY) == T3_AUTH_TEST_RESPONSE;
}

void T3_SendAuthResponse(uint32_t challenge, T3_UplinkDoneFn* completion) {
    T3_AckuFields fields{};
    fields.reasonCode = T3_AUTH_ACK_REASON;
    fields.target = T3_AuthComputeResponse(challenge);
    fields.source = TRK_GetOwnAddress().value;
    fields.responseInfo = static_cast<uint8_t>(TRK_GetSystemCode() >> 2 & 0x3F);
    const uint16_t peer = TRK_GetControlChannel();
    const uint32_t id = T3_GetSlotUse(peer) == kSlotUsePayload ? kMessagePAcku : kMessageAcku;
    const T3_AddressPair pair = T3_GetReplyAddressPair(kReplyPairDelta);
    T3_SendUplinkPdu(peer, id, &fields, 1, 1, pair.word, kOptionWord, completion);
}
}
