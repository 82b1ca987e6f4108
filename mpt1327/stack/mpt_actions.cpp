// The MPT1327 received-message actions (see the header).
#include "mpt1327/stack/mpt_actions.h"

#include <cstring>

#include "mpt1327/procedures/mpt_cc_procedures.h"
#include "mpt1327/procedures/mpt_idle_incoming.h"
#include "mpt1327/procedures/mpt_protocol_ops.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/stack/mpt_address_match.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "signalling/stun/sig_stun.h"
#include "system/syserr.h"
#include "system/util_bits.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

// Frame length in slots for the 2-bit N of a GTC and the 4-bit N of an
// ALOHA or acknowledgement; random-access wait for the 3-bit wait field.
constexpr uint8_t kGtcFrameSlots[4] = {0, 1, 3, 6};
constexpr uint8_t kFrameSlots[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 19, 25, 32};
constexpr uint8_t kWaitSlots[8] = {0, 1, 2, 3, 4, 5, 10, 15};
// Request categories each ALOHA function admits ("ALH", "ALHS", "ALHD",
// "ALHE", "ALHR", "ALHX", "ALHF", 7): 0x01 RQS, 0x04 RQX, 0x08 RQT, 0x10 RQE,
// 0x20 RQR, 0x40 RQQ, 0x80 RQC.
constexpr uint8_t kAccessMask[8] = {0xFF, 0xFD, 0xFE, 0x10, 0x30, 0xDF, 0x00, 0x00};

constexpr uint32_t kFullAddress = MPT_ADDRESS_BITS;
constexpr uint16_t kIdentDigits = 8101;       // ACKT: digit codewords follow
constexpr uint16_t kIdentShortDigits = 8102;  // ACKT: one short digit codeword follows
constexpr uint16_t kIdentAppended = 8189;     // an address codeword follows
constexpr uint8_t kFunctionAckt = 6;
constexpr uint8_t kDigitCountUnknown = 170;   // appended expected until the first digit codeword
constexpr uint32_t kDigitNibbles = 31;
constexpr uint8_t kLevelTypeHunt = 2;
constexpr uint8_t kLevelTypeOther = 11;
constexpr uint16_t kCategoryBits = 0x0007;

// Status, status flags and the pending-call flag.
constexpr uint8_t kStatusHunting = 0x01;
constexpr uint8_t kAFlagSystem = 0x01;
constexpr uint8_t kAFlagCategory = 0x02;
constexpr uint8_t kAFlagChannel = 0x04;
constexpr uint8_t kBFlagMismatch = 0x04;
constexpr uint16_t kRequestAwaitsGtc = 1u << 9;

// Short-data flags.
constexpr uint8_t kSdMore = 0x01;
constexpr uint8_t kSdRunning = 0x02;
constexpr uint8_t kSdFirstExpected = 0x04;
constexpr uint8_t kSdKept = 0x20;
constexpr uint8_t kSdAborted = 0x40;
constexpr uint8_t kSdHeaderMark = 0x08;  // in the second flags byte
constexpr uint32_t kSdResultRunning = 1;
constexpr uint32_t kSdResultError = 3;
constexpr uint32_t kSegmentBytes = 24;
constexpr uint32_t kPayloadOffsetBits = 2;  // the 46 payload bits sit right-aligned in 6 bytes

// The short-data reception record (cleared by the module reset).
struct Reception {
    uint8_t lastSequence;
    uint8_t senderPrefix;
    uint16_t senderIdent;
    uint8_t segmentsReceived;
};
Reception g_rx{};

// Segment scratch (not reset).
uint8_t g_bitsCollected = 0;
UTIL_CopyBitsJob g_segmentJob{};
uint8_t g_segment[kSegmentBytes]{};

MPT_Common& C() { return MPT_CommonState; }

uint8_t U8(uint32_t offset) { return MPT_DecodedU8(offset); }
uint16_t U16(uint32_t offset) { return MPT_DecodedU16(offset); }
bool Hunting() { return (C().status & kStatusHunting) != 0; }
bool FirstOfSlot() { return (C().slotCodewordCounter & 1u) == 0; }

// The frame opens only when none runs and N is non-zero.
bool FrameRuns() { return C().frameSlotCounter <= C().alohaFrameLength; }
void OpenFrame(uint8_t slots) {
    C().alohaFrameLength = slots;
    C().slotCodewordCounter = 0;
    C().frameSlotCounter = 1;
}
void OpenFrameBy(uint8_t n, const uint8_t* table) {
    if (!FrameRuns() && n != 0) OpenFrame(table[n]);
}

// The address check over the message's prefix and idents, keeping `keep`.
void CheckAddress(uint32_t prefixField, uint16_t ident2, uint32_t n, uint8_t keep) {
    C().addressCheck = static_cast<uint8_t>(MPT_CheckAddress(U8(prefixField), U16(MPT_D_IDENT1), ident2, n) & keep);
}

// In the national form a 4-bit system part 2 lands in the first byte of its
// 16-bit place: move it into the low byte.
void MovePart2IfNational(void) {
    if (U8(MPT_D_REGIONAL_FLAG) == 0) MPT_SetDecodedU16(MPT_D_SYSTEM_PART2, U8(MPT_D_SYSTEM_PART2));
}

void StartMismatchCountdown(void) {
    MPT_StartCodewordCountdown(static_cast<uint8_t>(TRK_GetSystemCheckTimeoutSecs() * 9u));
}

// A second refusal in a row asks for a hunt to the preferred channels.
void RefuseTwice(uint8_t flag) {
    if ((C().statusFlagsA & flag) != 0) {
        MPT_PostChannelEvent(TRK_HUNT_PREFERRED, 0, 0);
        SIG_BroadcastRadioEvent(15);
    } else {
        C().statusFlagsA = static_cast<uint8_t>(C().statusFlagsA | flag);
    }
}

// The appended codeword that names the address of an AHY or AHYQ.
const MPT_KindDescriptor* ExpectAddressCodeword(const MPT_KindDescriptor* follower) {
    C().appendedExpected = 1;
    if ((C().addressCheck & MPT_ADDR_IDENT1_OWN) != 0) {
        C().addressedMark = 1;
    } else {
        C().addressedMark = 0;
        C().messageReceived = 0;
    }
    return follower;
}

// ---- digits

uint8_t Nibble(const uint8_t* bits, uint32_t bytes, uint32_t width, uint32_t i) {
    // Nibble i of a right-aligned string of width bits in `bytes` bytes.
    const uint32_t bit = bytes * 8 - width + i * 4;  // 0-based bit of the nibble's top
    return static_cast<uint8_t>(bits[bit / 8] >> (4 - bit % 8) & 0x0F);
}
void SetDigit(uint32_t i, uint8_t value) {
    uint8_t& b = C().digitBuffer[i / 2];
    b = (i % 2 == 0) ? static_cast<uint8_t>((b & 0x0F) | value << 4) : static_cast<uint8_t>((b & 0xF0) | value);
}
uint8_t Digit(uint32_t i) {
    const uint8_t b = C().digitBuffer[i / 2];
    return (i % 2 == 0) ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 0x0F);
}
// Writes count nibbles of the codeword's digit string from buffer position
// first; returns whether a terminator lies within the held nibbles and sets
// the digit count.
bool PutDigits(uint32_t field, uint32_t bytes, uint32_t width, uint32_t first, uint32_t count, uint32_t held) {
    for (uint32_t i = 0; i < count; ++i) SetDigit(first + i, Nibble(&C().decoded[field], bytes, width, i));
    for (uint32_t i = 0; i < held; ++i) {
        if (Digit(i) == 0x0F) {
            C().digitCount = static_cast<uint8_t>(i + 1);
            return i + 1 < held;  // a terminator in the last nibble counts as none
        }
    }
    C().digitCount = static_cast<uint8_t>(held);
    return false;
}

// ---- short data

uint8_t PayloadBits(uint32_t first, uint32_t width) {
    uint8_t v = 0;
    MPT_ExtractField(&C().decoded[MPT_D_PAYLOAD46], &v, first + kPayloadOffsetBits, width, MPT_FIELD_NUMBER);
    return v;
}

void CopyPayload(uint32_t first, uint32_t count) {
    g_segmentJob.source = &C().decoded[MPT_D_PAYLOAD46];
    g_segmentJob.sourceBit = static_cast<uint16_t>(first + kPayloadOffsetBits);
    g_segmentJob.count = static_cast<uint16_t>(count);
    UTIL_CopyBits(&g_segmentJob);
    g_bitsCollected = static_cast<uint8_t>(g_bitsCollected + count);
}

// The segment's payload: 42 bits after a header, else 46.
void CopySegmentPart(void) {
    if ((C().shortDataFlags2 & kSdHeaderMark) != 0) {
        CopyPayload(5, 42);
    } else {
        CopyPayload(1, 46);
    }
}

void Abort(uint32_t result) {
    C().shortDataFlags = static_cast<uint8_t>(C().shortDataFlags | kSdAborted);
    C().shortDataResult = result;
}

uint8_t Length(void) { return U8(MPT_D_LENGTH); }

}  // namespace

extern "C" {

// ---- checks

void MPT_CheckSystemCode(uint16_t code) {
    MPT_Common& c = C();
    const uint16_t expected = Hunting() ? MPT_GetSampleSystemCode() : TRK_GetSystemCode();
    if (((code ^ expected) & static_cast<uint16_t>(~kCategoryBits)) == 0) {
        MPT_StopCodewordCountdown();
        c.statusFlagsB = static_cast<uint8_t>(c.statusFlagsB & ~kBFlagMismatch);
        c.statusFlagsA = static_cast<uint8_t>(c.statusFlagsA & ~kAFlagSystem);
        return;
    }
    c.statusFlagsA = static_cast<uint8_t>(c.statusFlagsA | kAFlagSystem);
    if (MPT_IsSystemCheckEnabled() != 0 && (c.statusFlagsB & kBFlagMismatch) == 0) {
        c.statusFlagsB = static_cast<uint8_t>(c.statusFlagsB | kBFlagMismatch);
        StartMismatchCountdown();
    }
}

void MPT_CheckChannelLowBits(void) {
    if (C().ccProceduresEnabled == 0) return;
    if (U8(MPT_D_CHANNEL_LOW_BITS) == (TRK_GetCurrentChannel12() & 0x0Fu)) {
        C().statusFlagsA = static_cast<uint8_t>(C().statusFlagsA & ~kAFlagChannel);
    } else {
        RefuseTwice(kAFlagChannel);
    }
}

// A message whose appended codewords end at the second codeword of a slot
// reaches the kind handlers with the first codeword of the next slot, which
// the spare follower takes as one more appended codeword.
void MPT_CheckAppendedComplete(void) {
    MPT_Common& c = C();
    if (!FirstOfSlot()) {
        if (c.appendedReceived == c.appendedExpected) {
            c.appendedExpected = static_cast<uint8_t>(c.appendedExpected + 1);
            MPT_SetCurrentDescriptor(&MPT_FollowerSpare);
        }
    } else if (U8(MPT_D_FIRST_BIT) == 0 && c.addressedMark == 0) {
        c.messageReceived = 0;
    }
}

// ---- address codewords

const MPT_KindDescriptor* MPT_OnControlSystemCodeword(void) {
    MPT_Common& c = C();
    MovePart2IfNational();
    const uint16_t code = U16(MPT_D_SYSTEM_CODE);
    MPT_CheckSystemCode(code);
    if (c.ccProceduresEnabled != 0) {
        if (MPT_IsCategoryAllowed(code) != 0) {
            c.statusFlagsA = static_cast<uint8_t>(c.statusFlagsA & ~kAFlagCategory);
        } else if ((c.statusFlagsA & kAFlagCategory) != 0) {
            MPT_PostChannelEvent(TRK_HUNT_PREFERRED, 0, 0);
            SIG_BroadcastRadioEvent(15);
            return nullptr;  // the code is not reported
        } else {
            c.statusFlagsA = static_cast<uint8_t>(c.statusFlagsA | kAFlagCategory);
        }
    }
    TRK_PostSystemCode(&code);
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnGoToChannel(void) {
    MPT_Common& c = C();
    OpenFrameBy(U8(MPT_D_N), kGtcFrameSlots);
    c.messageReceived = 0;
    CheckAddress(MPT_D_PREFIX, U16(MPT_D_IDENT2), kFullAddress, 0x0F);
    if ((c.requestFlags & kRequestAwaitsGtc) != 0 && U16(MPT_D_IDENT1) == c.requestIdent1 &&
        U8(MPT_D_PREFIX) == c.requestPrefix) {
        c.addressCheck = static_cast<uint8_t>(c.addressCheck | MPT_ADDR_IDENT1_LISTED);
        c.requestFlags = static_cast<uint16_t>(c.requestFlags & ~kRequestAwaitsGtc);
    }
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAloha(void) {
    MPT_Common& c = C();
    c.frameFunction = U8(MPT_D_FUNCTION);
    c.messageReceived = 0;
    const uint8_t m = U8(MPT_D_M);
    c.addressCheck = MPT_CheckAddress(U8(MPT_D_PREFIX), U16(MPT_D_IDENT1), MPT_NO_IDENT, m);
    c.randomAccessWait = kWaitSlots[U8(MPT_D_WAIT) & 7u];
    const uint8_t n = U8(MPT_D_N) & 0x0Fu;
    if (!FrameRuns() && n != 0) {
        OpenFrame(kFrameSlots[n]);
        c.accessMask = kAccessMask[c.frameFunction & 7u];
        c.frameAddressed = (c.addressCheck & (MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT1_ALL)) != 0 ? 1 : 0;
    }
    if (m == kFullAddress) {
        if ((c.addressCheck & (MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT1_LISTED)) != 0) {
            c.addressCheck = static_cast<uint8_t>(c.addressCheck | 0x40u);
            c.frameAddressed = 1;
        } else {
            c.messageReceived = 1;
        }
    }
    // Requests of a normal category may go in the frame only when its ALOHA
    // invited this radio (its own address within the M bits, or all radios).
    c.normalAccess = c.frameAddressed;
    if (!Hunting()) MPT_CheckChannelLowBits();
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAcknowledge(void) {
    MPT_Common& c = C();
    OpenFrameBy(U8(MPT_D_N) & 0x0Fu, kFrameSlots);
    const uint16_t ident2 = U16(MPT_D_IDENT2);
    CheckAddress(MPT_D_PREFIX, ident2, kFullAddress, 0x0F);
    c.ackFunction = U8(MPT_D_FUNCTION);
    const MPT_KindDescriptor* next = nullptr;
    if (c.ackFunction == kFunctionAckt && U8(MPT_D_QUALIFIER) == 0) {
        // A call diverted through a gateway or to another prefix: ident 1
        // names the gateway (ident 2 is the caller) and the target follows.
        const uint16_t ident1 = U16(MPT_D_IDENT1);
        if (ident1 == kIdentShortDigits) {
            c.appendedExpected = 1;
            next = &MPT_FollowerA;
        } else if (ident1 == kIdentAppended) {
            c.appendedExpected = 1;
            next = &MPT_FollowerB;
        } else if (ident1 == kIdentDigits) {
            c.appendedExpected = kDigitCountUnknown;
            next = &MPT_FollowerC;
        }
    }
    if ((c.addressCheck & MPT_ADDR_IDENT2_OWN) != 0) {
        c.addressedMark = 1;
    } else {
        c.addressedMark = 0;
        c.messageReceived = 0;
    }
    return next;
}

const MPT_KindDescriptor* MPT_OnAhoy(void) {
    C().ahyAnswerMark = 0;
    CheckAddress(MPT_D_PREFIX, U16(MPT_D_IDENT2), kFullAddress, MPT_ADDR_IDENT1_OWN | MPT_ADDR_IDENT2_OWN);
    if (U8(MPT_D_APPENDED_DATA) != 0) return ExpectAddressCodeword(&MPT_FollowerD);
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAhyx(void) {
    CheckAddress(MPT_D_PREFIX, MPT_NO_IDENT, kFullAddress, 0x01);
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAhyp(void) {
    CheckAddress(MPT_D_PREFIX, MPT_NO_IDENT, kFullAddress, 0x07);
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAhyq(void) {
    const uint16_t ident2 = U16(MPT_D_IDENT2);
    CheckAddress(MPT_D_PREFIX, ident2, kFullAddress, 0x0B);
    if (ident2 == kIdentAppended) return ExpectAddressCodeword(&MPT_FollowerE);
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAhyc(void) {
    CheckAddress(MPT_D_PREFIX, U16(MPT_D_IDENT2), kFullAddress, 0xFF);
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnAhyi(void) {
    CheckAddress(MPT_D_PREFIX, MPT_NO_IDENT, kFullAddress, 0x03);
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnMark(void) {
    C().messageReceived = 0;
    if (C().ccProceduresEnabled != 0) {
        MPT_CheckSystemCode(U16(MPT_D_SYSTEM_CODE));
        if (!Hunting()) MPT_CheckChannelLowBits();
    }
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnMaint(void) {
    CheckAddress(MPT_D_PREFIX, MPT_NO_IDENT, kFullAddress, 0x01);
    return nullptr;
}

const MPT_KindDescriptor* MPT_NoAction(void) { return nullptr; }

// ---- broadcasts

const MPT_KindDescriptor* MPT_OnBcastAnnounce(void) {
    C().messageReceived = 0;
    if (C().ccProceduresEnabled != 0) TRK_AddStoredCandidate(U16(MPT_D_CHANNEL), U8(MPT_D_BIT_K) != 0 ? 1 : 0);
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastWithdraw(void) {
    C().messageReceived = 0;
    if (C().ccProceduresEnabled != 0) TRK_RemoveCandidate(U16(MPT_D_CHANNEL));
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastCallParams(void) {
    MPT_Common& c = C();
    c.messageReceived = 0;
    if (c.ccProceduresEnabled == 0 || U16(MPT_D_SYSTEM_CODE) != TRK_GetSystemCode()) return nullptr;
    c.callParameter = U8(MPT_D_PARAMETER_OFF) != 0 ? 0 : U8(MPT_D_CALL_PARAMETER);
    c.callBit37Clear = U8(MPT_D_BIT37) == 0 ? 1 : 0;
    c.callBit38Set = U8(MPT_D_BIT38) == 1 ? 1 : 0;
    const uint8_t t = U8(MPT_D_CALL_TIME);
    if (t != 0) {
        const uint32_t v = t == 255 ? 0u : t >= 10 ? t : (t + 4u) * 60u;
        const uint32_t words[4] = {0, 0, v, v};
        uint8_t record[16];
        for (uint32_t i = 0; i < 4; ++i) {
            record[4 * i] = static_cast<uint8_t>(words[i] >> 24);
            record[4 * i + 1] = static_cast<uint8_t>(words[i] >> 16);
            record[4 * i + 2] = static_cast<uint8_t>(words[i] >> 8);
            record[4 * i + 3] = static_cast<uint8_t>(words[i]);
        }
        TRK_NotifySiteParams(record);
    }
    return nullptr;
}

// The parameters apply to the wanted system's area (its area value and
// second area field, kept in the common state by the registration).
const MPT_KindDescriptor* MPT_OnBcastRegParams(void) {
    C().messageReceived = 0;
    const uint16_t code = U16(MPT_D_SYSTEM_CODE);
    if (C().ccProceduresEnabled == 0 || code != TRK_GetSystemCode()) return nullptr;
    MPT_SetRememberedAreas(U8(MPT_D_REGISTRATION_FIELD));
    MPT_OnRegistrationParameters(C().wantedArea, C().wantedField2, U8(MPT_D_REGISTRATION_BIT) == 1 ? 1u : 2u);
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastAdjacentSite(void) {
    C().messageReceived = 0;
    if (C().ccProceduresEnabled == 0) return nullptr;
    const uint16_t channel = U16(MPT_D_CHANNEL);
    TRK_TraceHuntEvent(14, channel, 0);
    const TRK_BroadcastChannelRecord r{channel, U8(MPT_D_BIT_K) != 0 ? 1u : 0u, 0, 0, {0, 0}};
    TRK_PostServingSiteChannel(&r);
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastVoteNow(void) {
    C().messageReceived = 0;
    if (C().ccProceduresEnabled == 0) return nullptr;
    MovePart2IfNational();
    const uint16_t channel = U16(MPT_D_CHANNEL);
    const uint16_t code = U16(MPT_D_SYSTEM_CODE);
    TRK_TraceHuntEvent(13, channel, 0);
    const TRK_BroadcastChannelRecord r{channel, U8(MPT_D_BIT_K) != 0 ? 1u : 0u, 0, 0, {0, 0}};
    TRK_PostServingSiteChannel(&r);
    if (TRK_IsAdjacentSiteCandidate(channel, code) != 0) MPT_PostChannelEvent(TRK_HUNT_VOTE_NOW, channel, code);
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastChannelOffer(void) {
    C().messageReceived = 0;
    if (C().ccProceduresEnabled == 0) return nullptr;
    MPT_CheckSystemCode(U16(MPT_D_SYSTEM_CODE));
    const bool k = U8(MPT_D_BIT_K) != 0;
    const uint32_t channel = Hunting() ? TRK_GetMptHuntWord() : TRK_GetCurrentChannel12();
    const TRK_BroadcastChannelRecord r{channel, k ? 1u : 0u, 0, 0, {0, 0}};
    TRK_PostServingSiteChannel(&r);
    if (k) StartMismatchCountdown();
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnBcastLevels(void) {
    C().messageReceived = 0;
    MPT_CheckSystemCode(U16(MPT_D_SYSTEM_CODE));
    const uint8_t type = U8(MPT_D_LEVEL_TYPE);
    const uint8_t value = U8(MPT_D_LEVEL_VALUE);
    if (type == kLevelTypeHunt && value >= 80 && value <= 110 && MPT_IsLevelBroadcastEnabled() != 0) {
        TRK_SetNetField92452(static_cast<int16_t>(-(value * 10)));
    } else if (type == kLevelTypeOther && value >= 1 && value <= 15 && MPT_IsLevelBroadcastEnabled() != 0) {
        TRK_SetNetField93188(static_cast<uint16_t>(value * 10));
    }
    return nullptr;
}

// ---- appended data

const MPT_KindDescriptor* MPT_OnExtendedHeader(void) {
    MPT_Common& c = C();
    c.extendedMark = U8(MPT_D_BIT_M);
    c.extendedCount = U8(MPT_D_APPENDED_COUNT);
    c.appendedExpected = c.extendedCount;
    return &MPT_CodewordDescriptors[29];
}

const MPT_KindDescriptor* MPT_OnExtendedData(void) {
    return C().appendedReceived != C().appendedExpected ? &MPT_CodewordDescriptors[29] : nullptr;
}

const MPT_KindDescriptor* MPT_OnDigitCodeword(void) {
    MPT_Common& c = C();
    const uint8_t count = U8(MPT_D_DIGIT_CODEWORDS);
    if (c.appendedExpected == kDigitCountUnknown) c.appendedExpected = static_cast<uint8_t>(count + 1);
    // 44 digit bits, right-aligned in 6 bytes.
    bool terminated;
    if (c.appendedReceived <= 1) {
        terminated = PutDigits(MPT_D_DIGITS44, 6, 44, 0, 11, 11);
    } else if (c.appendedReceived == 2) {
        terminated = PutDigits(MPT_D_DIGITS44, 6, 44, 11, 11, 22);
    } else {
        terminated = PutDigits(MPT_D_DIGITS44, 6, 44, 22, 10, kDigitNibbles);
    }
    if (count != 0 && !terminated) return &MPT_FollowerB;
    c.appendedExpected = c.appendedReceived;
    return nullptr;
}

const MPT_KindDescriptor* MPT_OnShortDigitCodeword(void) {
    if (U8(MPT_D_DIGITS_FLAG) == 0) (void)PutDigits(MPT_D_DIGITS36, 5, 36, 0, 9, 9);
    return nullptr;
}

// ---- short data

const MPT_KindDescriptor* MPT_OnShortDataHeader(void) {
    MPT_Common& c = C();
    if (c.shortDataMark != 0) {
        c.addressCheck = 0;
        c.addressedMark = 0;
    } else {
        CheckAddress(MPT_D_HEADER_PREFIX, MPT_NO_IDENT, kFullAddress, 0x07);
        if (c.addressCheck != 0) {
            c.addressedMark = 1;
        } else {
            c.addressedMark = 0;
            c.messageReceived = 0;
        }
    }
    const uint8_t prefix2 = U8(MPT_D_PREFIX2);
    const uint16_t ident2 = U16(MPT_D_IDENT2);
    if ((c.shortDataFlags & (kSdMore | kSdRunning)) == 0) {
        g_rx.senderPrefix = prefix2;
        g_rx.senderIdent = ident2;
        g_rx.segmentsReceived = 0;
    } else if (prefix2 != g_rx.senderPrefix || ident2 != g_rx.senderIdent) {
        Abort(kSdResultError);
    }
    c.appendedExpected = static_cast<uint8_t>(Length() + 1);
    if (c.appendedExpected <= 2) c.shortDataSequence = 0;
    c.shortDataState = g_rx.segmentsReceived != 0 ? 2 : 0;
    return &MPT_CodewordDescriptors[44];
}

const MPT_KindDescriptor* MPT_OnShortDataCodeword(void) {
    MPT_Common& c = C();
    const MPT_KindDescriptor* self = &MPT_CodewordDescriptors[44];
    if (c.addressedMark != 1 || (c.shortDataFlags & kSdAborted) != 0) return self;
    switch (c.shortDataState) {
        case 0:
            c.shortDataFlags = static_cast<uint8_t>((c.shortDataFlags & kSdKept) | kSdFirstExpected);
            std::memset(c.shortDataBuffer, 0, sizeof c.shortDataBuffer);
            c.shortDataJob = UTIL_CopyBitsJob{g_segment, c.shortDataBuffer, 1, 1, 0};
            c.shortDataTotalBits = 0;
            c.shortDataState = 2;
            [[fallthrough]];
        case 2: {
            if ((c.shortDataFlags & kSdMore) == 0) {
                c.shortDataFlags = static_cast<uint8_t>(c.shortDataFlags | kSdRunning);
            }
            std::memset(g_segment, 0, sizeof g_segment);
            g_segmentJob = UTIL_CopyBitsJob{nullptr, g_segment, 1, 1, 0};
            c.shortDataResult = kSdResultRunning;
            g_bitsCollected = 0;
            if (U8(MPT_D_FIRST_BIT) == 1) {
                c.shortDataFlags2 = static_cast<uint8_t>(c.shortDataFlags2 | kSdHeaderMark);
                c.shortDataFormat = PayloadBits(1, 3);
                c.shortDataBitA = PayloadBits(4, 1);
                c.shortDataField6 = PayloadBits(13, 6);
                const bool firstExpected = (c.shortDataFlags & kSdFirstExpected) != 0;
                const bool accepted =
                    c.shortDataBitA == 1 ? (firstExpected || g_rx.segmentsReceived <= 1) : !firstExpected;
                if (!accepted) {
                    Abort(kSdResultError);
                    return self;
                }
            } else {
                c.shortDataFlags2 = static_cast<uint8_t>(c.shortDataFlags2 & ~kSdHeaderMark);
            }
            CopySegmentPart();
            if (Length() == 0) {
                MPT_StoreShortDataSegment();
                c.shortDataState = 0;
            } else {
                c.shortDataState = 3;
            }
            break;
        }
        case 3:
            CopyPayload(1, 46);
            if (Length() == 1) {
                MPT_StoreShortDataSegment();
                c.shortDataState = 0;
            } else {
                c.shortDataState = 4;
            }
            break;
        case 4:
            if ((c.shortDataFlags2 & kSdHeaderMark) != 0) {
                c.shortDataSequence = PayloadBits(1, 2);
                if (c.shortDataSequence != 0) {
                    c.shortDataFlags = static_cast<uint8_t>((c.shortDataFlags | kSdMore) & ~kSdRunning);
                }
                c.shortDataBitB = PayloadBits(3, 1);
                if ((c.shortDataFlags & kSdFirstExpected) == 0 && g_rx.lastSequence != c.shortDataSequence + 1) {
                    // The same sequence again is a repeated segment; any
                    // other but the next one down is a gap.
                    Abort(g_rx.lastSequence == c.shortDataSequence ? kSdResultRunning : kSdResultError);
                    c.shortDataState = 2;
                    return self;
                }
            }
            CopySegmentPart();
            if (Length() == 2) {
                MPT_StoreShortDataSegment();
                c.shortDataState = 0;
            } else {
                c.shortDataState = 5;
            }
            break;
        case 5:
            CopyPayload(1, 46);
            if ((c.shortDataFlags & kSdMore) == 0) {
                MPT_StoreShortDataSegment();
                c.shortDataState = 0;
            } else {
                c.shortDataFlags = static_cast<uint8_t>(c.shortDataFlags & ~kSdFirstExpected);
                g_rx.lastSequence = c.shortDataSequence;
                MPT_StoreShortDataSegment();
                if (c.shortDataSequence == 0) {
                    c.shortDataState = 0;
                } else {
                    c.shortDataState = 2;
                    g_rx.segmentsReceived = static_cast<uint8_t>(g_rx.segmentsReceived + 1);
                }
            }
            break;
        default:
            SYSERR_Fatal(c.shortDataState, 0, SYSERR_CALLER());
    }
    return self;
}

void MPT_StoreShortDataSegment(void) {
    MPT_Common& c = C();
    if (g_bitsCollected == 0) return;
    // A message longer than the reassembly buffer is an error, never an
    // overrun.
    if (c.shortDataJob.destinationBit == 0 ||
        c.shortDataJob.destinationBit - 1u + g_bitsCollected > MPT_SHORT_DATA_BYTES * 8u) {
        Abort(kSdResultError);
        return;
    }
    c.shortDataTotalBits = static_cast<uint16_t>(c.shortDataTotalBits + g_bitsCollected);
    c.shortDataJob.source = g_segment;
    c.shortDataJob.sourceBit = 1;
    c.shortDataJob.count = g_bitsCollected;
    UTIL_CopyBits(&c.shortDataJob);
}

void MPT_ClearShortDataState(void) {
    C().shortDataState = 0;
    C().shortDataFlags = 0;
    C().shortDataFlags2 = 0;
}

void MPT_ResetActions(void) { g_rx = Reception{}; }
}
