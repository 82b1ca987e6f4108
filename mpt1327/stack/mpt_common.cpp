// The common state of the "MPT task" and its decoded-record helpers.
#include "mpt1327/stack/mpt_common.h"

#include <cstring>

#include "system/syserr.h"

namespace {

constexpr uint32_t kMessageKindOffset = 0;

uint8_t* At(uint32_t offset, uint32_t size, uint32_t caller) {
    if (offset > MPT_DECODED_BYTES || size > MPT_DECODED_BYTES - offset) SYSERR_Fatal(0, offset, caller);
    return &MPT_CommonState.decoded[offset];
}

}  // namespace

extern "C" {

MPT_Common MPT_CommonState{};

uint8_t MPT_DecodedU8(uint32_t offset) { return *At(offset, 1, SYSERR_CALLER()); }

uint16_t MPT_DecodedU16(uint32_t offset) {
    const uint8_t* p = At(offset, 2, SYSERR_CALLER());
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t MPT_DecodedU32(uint32_t offset) {
    const uint8_t* p = At(offset, 4, SYSERR_CALLER());
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void MPT_SetDecodedU8(uint32_t offset, uint8_t value) { *At(offset, 1, SYSERR_CALLER()) = value; }

void MPT_SetDecodedU16(uint32_t offset, uint16_t value) {
    uint8_t* p = At(offset, 2, SYSERR_CALLER());
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void MPT_SetDecodedU32(uint32_t offset, uint32_t value) {
    uint8_t* p = At(offset, 4, SYSERR_CALLER());
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

void MPT_ClearDecoded(void) { std::memset(MPT_CommonState.decoded, 0, sizeof MPT_CommonState.decoded); }

uint32_t MPT_GetMessageKind(void) { return MPT_DecodedU32(kMessageKindOffset); }
void MPT_SetMessageKind(uint32_t kind) { MPT_SetDecodedU32(kMessageKindOffset, kind); }
}
