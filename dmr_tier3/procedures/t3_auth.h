// Tier III authentication: the 24-bit response to a 24-bit challenge is
// taken from an ARC4 keystream keyed with the challenge and the 16-byte
// authentication key, after dropping 256 bytes. The key is the one
// provisioned for the network (site parameters); without one, a default key
// is derived with SHA-1 from the radio's serial number and a built-in text.
// Runs in the "CP task"; no heap.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_pdu_io.h"

inline constexpr uint32_t T3_AUTH_ACK_REASON = 0x48;  // reason of the answer to a challenge
inline constexpr uint32_t T3_AUTH_DROP_BYTES = 256;

extern "C" {
// Response for the challenge's low 24 bits and a 16-byte key.
uint32_t T3_AuthResponse(uint32_t challenge, const uint8_t* key16);
// Response with the radio's key (provisioned, else derived from the serial).
uint32_t T3_AuthComputeResponse(uint32_t challenge);
bool T3_AuthVerify(uint32_t challenge, uint32_t response);
void T3_DeriveDefaultAuthKey(uint32_t serial, uint8_t* out16);
// Known-answer test of the response computation.
bool T3_AuthSelfTest(void);
// ARC4: key schedule over `key`, drop `drop` bytes, write the next `length`.
void T3_Arc4Keystream(const uint8_t* key, uint16_t keyLength, uint16_t drop, uint16_t length, uint8_t* out);
// Answers a network challenge on the control channel (C_ACKU, or P_ACKU on
// a payload channel, reason 0x48 with the response as target).
void T3_SendAuthResponse(uint32_t challenge, T3_UplinkDoneFn* completion);
}
