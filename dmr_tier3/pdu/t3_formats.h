// Message formats of the control PDU registry: the field struct and the codec
// pair of every one-block (CSBK) and two-block (MBC) message, conventional
// (ETSI TS 102 361-2) and Tier III (ETSI TS 102 361-4). The UDT headers and
// the appended data block have their own module (t3_udt.h), the 72-bit
// link-control blocks theirs (t3_lc.h).
//
// Each decoder takes a received buffer and the decoded record that the
// registry has begun (its message id set); it allocates the field struct on
// the checked heap, fills it, and stores the address-check results of the
// message's target and source. Each encoder packs the struct into a zeroed
// buffer of the message's class and returns 1 (0 on a null buffer). Codecs
// are reached through T3_DecodePdu / T3_EncodePdu only.
//
// Field structs are in-memory records: every one begins with the common head
// (lb, pf, opcode, fid), members follow in the order given here with natural
// alignment, and other modules read some of them at fixed offsets (asserted
// below). Addresses are u32 holding 24 bits. Decoders always fill the head;
// encoders write LB 1, PF 0, the message's opcode and FID 0x00 (FID 0x10 for
// the FID-0x10 messages; C_RAND and P_MAINT take it from the struct).
//
// Everything runs in the "CP task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "dmr_tier3/pdu/t3_pdu.h"

extern "C" {

// ---- Tier III control-channel messages

// Id 2, C_ALOHA (opcode 0x19). The MS address is checked as an individual
// with the mask as the number of low bits that count; the address the check
// matched is kept in matchedAddress.
struct T3_AlohaFields {
    T3_CsbkHead head;
    uint8_t reserved;          // 18
    uint8_t siteTsSync;        // 19
    uint8_t version;           // 20-22
    uint8_t offset;            // 23
    uint8_t activeConnection;  // 24
    uint8_t mask;              // 25-29
    uint8_t serviceFunction;   // 30-31
    uint8_t nRandWait;         // 32-35
    uint8_t reg;               // 36
    uint16_t systemCode;       // 41-56
    uint8_t backoff;           // 37-40
    uint32_t msAddress;        // 57-80
    uint32_t matchedAddress;   // set by the address check
};

// Id 5, C_AHOY (opcode 0x1C). The target is checked as a group when ig is
// set, else as an individual; the source as an individual.
struct T3_AhoyFields {
    T3_CsbkHead head;
    uint8_t serviceOptions;    // 17-23
    uint8_t serviceKindFlag;   // 24 (the "option byte", +5)
    uint8_t ambientListening;  // 25
    uint8_t ig;                // 26
    uint8_t appendedBlocks;    // 27-28
    uint8_t serviceKind;       // 29-32
    uint32_t target;           // 33-56
    uint32_t source;           // 57-80
};
static_assert(offsetof(T3_AhoyFields, serviceKindFlag) == 5);
static_assert(offsetof(T3_AhoyFields, ig) == 7);
static_assert(offsetof(T3_AhoyFields, target) == 12);

// C_BCAST announcement types.
enum : uint8_t {
    T3_BCAST_ANNOUNCE_WITHDRAW = 0,
    T3_BCAST_TIMERS = 1,
    T3_BCAST_VOTE_NOW = 2,
    T3_BCAST_LOCAL_TIME = 3,
    T3_BCAST_MASS_REG = 4,
    T3_BCAST_CHANNEL_FREQ = 5,
    T3_BCAST_ADJACENT_SITE = 6,
    T3_BCAST_TYPE7 = 7,
};

// The eight parameter bytes of a C_BCAST, by announcement type.
struct T3_BcastAnnounce {  // type 0
    uint8_t colourCode1;        // 26-29
    uint8_t colourCode2;        // 30-33
    uint8_t announceWithdraw1;  // 34
    uint8_t announceWithdraw2;  // 35
    uint16_t channel1;          // 57-68
    uint16_t channel2;          // 69-80
};
struct T3_BcastTimers {  // type 1 (coded values)
    uint16_t timer1;  // 22-30
    uint16_t timer2;  // 31-35
    uint16_t timer3;  // 57-68
    uint16_t timer4;  // 69-80
};
struct T3_BcastSite {  // types 2 and 6
    uint16_t systemIdentity;  // the 14 bits 22-35 times 4
    uint8_t flag1;            // 57 (level 2 and above)
    uint8_t flag2;            // 58 (type 6 below level 2: bit 57)
    uint8_t value1;           // 59-61
    uint8_t value2;           // 62-64
    uint16_t channel;         // 69-80 (type 6: level 2 and above only)
};
struct T3_BcastTime {  // type 3
    uint8_t day;                // 22-26
    uint8_t month;              // 27-30
    uint8_t utcOffset;          // 31-35
    uint8_t hours;              // 57-61
    uint8_t minutes;            // 62-67
    uint8_t seconds;            // 68-73
    uint8_t dayOfWeek;          // 74-76
    uint8_t utcOffsetFraction;  // 77-78
};
struct T3_BcastMassReg {  // type 4
    uint8_t value;       // 27-30
    uint8_t mask;        // 31-35
    uint32_t msAddress;  // 57-80
};
struct T3_BcastType7 {  // type 7, level 4 and above
    uint8_t flagA;  // 58
    uint8_t flagB;  // 73
};

// Id 7, C_BCAST (opcode 0x28). Both check results are set to 8.
struct T3_BcastFields {
    T3_CsbkHead head;
    uint8_t announcementType;  // 17-21
    uint8_t reg;               // 36
    uint8_t backoff;           // 37-40
    uint16_t systemCode;       // 41-56
    union {
        T3_BcastAnnounce announce;
        T3_BcastTimers timers;
        T3_BcastSite site;
        T3_BcastTime time;
        T3_BcastMassReg massReg;
        T3_BcastType7 type7;
    } params;
};

// Id 9, P_CLEAR (opcode 0x2E). Target: group when ig, else individual;
// source: individual or group.
struct T3_PClearFields {
    T3_CsbkHead head;
    uint16_t lpcn;    // 17-28
    uint8_t ig;       // 32
    uint32_t target;  // 33-56
    uint32_t source;  // 57-80
};
static_assert(offsetof(T3_PClearFields, ig) == 6);
static_assert(offsetof(T3_PClearFields, target) == 8);

// Id 10, P_PROTECT (opcode 0x2F). Target: group when ig, else individual;
// source: individual.
struct T3_PProtectFields {
    T3_CsbkHead head;
    uint8_t protectKind;  // 29-31
    uint8_t ig;           // 32
    uint32_t target;      // 33-56
    uint32_t source;      // 57-80
};
static_assert(offsetof(T3_PProtectFields, protectKind) == 4);
static_assert(offsetof(T3_PProtectFields, ig) == 5);
static_assert(offsetof(T3_PProtectFields, target) == 8);

// Ids 18 and 19, C_MOVE (opcode 0x39), one block or with an absolute channel
// in the appended block (bits 45-56 then hold 0xFFF). The MS address is
// checked as an individual with the mask as the width. channel is lpcn in
// both forms; the absolute-channel members are those of the two-block grants
// (read only when channelKind is 0), zero in the one-block form.
struct T3_MoveFields {
    T3_CsbkHead head;
    uint8_t mask;        // 26-30
    uint8_t reg;         // 36
    uint8_t backoff;     // 37-40
    uint16_t lpcn;       // 45-56
    uint32_t msAddress;  // 57-80
    uint16_t channel;    // = lpcn
    uint8_t code4;        // 109-112
    uint8_t channelKind;  // 113-114
    uint16_t absLpcn;     // 119-130
    uint16_t firstMhz;    // 131-140
    uint16_t firstUnits;  // 141-153 (125 Hz)
    uint16_t secondMhz;   // 154-163
    uint16_t secondUnits; // 164-176
    uint32_t secondFrequencyHz;
    uint32_t firstFrequencyHz;
};

// Ids 26 and 27, C_ACKD (0x20) and P_ACKD (0x22). Target: individual.
// Source: individual for reason codes 0x62, 0x63 and 0x65, else group when
// bit 6 of responseInfo is set, else individual.
struct T3_AckdFields {
    T3_CsbkHead head;
    uint8_t responseInfo;  // 17-23
    uint8_t reasonCode;    // 24-31
    uint32_t target;       // 33-56
    uint32_t source;       // 57-80
};
static_assert(offsetof(T3_AckdFields, reasonCode) == 5);
static_assert(offsetof(T3_AckdFields, target) == 8);
static_assert(offsetof(T3_AckdFields, source) == 12);

// Ids 11-17 (one block) and 31-37 (with the absolute channel in the appended
// block): the channel grants, decoded into the call record (zeroed first).
struct T3_CallRecord {
    T3_CsbkHead head;
    uint16_t lpcn;          // 17-28
    uint8_t lcn;            // 29: 1 = second timeslot
    uint8_t lateEntry;      // 30 (voice grants TV, BTV)
    uint8_t hiRate;         // 30 (data grants; PV_GRANT two-block form)
    uint8_t emergency;      // 31
    uint8_t offset;         // 32
    uint32_t target;        // 33-56
    uint32_t source;        // 57-80
    uint8_t code4;          // 109-112 (two-block form)
    uint8_t channelKind;    // 113-114: the next five only when 0
    uint16_t absLpcn;       // 119-130
    uint16_t firstMhz;      // 131-140
    uint16_t firstUnits;    // 141-153 (125 Hz)
    uint16_t secondMhz;     // 154-163
    uint16_t secondUnits;   // 164-176
    uint16_t channelWord;   // channel | 0x4000 (timeslot 1) or 0x8000 (timeslot 2)
    uint8_t group;          // group call
    uint8_t broadcast;      // broadcast call (TV_GRANT to 0xFFFFFF, BTV_GRANT)
    uint8_t fromLc;         // 1 in a record built from a link control
    uint8_t requested;      // set in a record taken from the grant mailbox
    uint8_t data;           // data call
    uint32_t secondFrequencyHz;
    uint32_t firstFrequencyHz;
};
static_assert(sizeof(T3_CallRecord) == 48);
static_assert(offsetof(T3_CallRecord, target) == 12);
static_assert(offsetof(T3_CallRecord, channelWord) == 32);

// ---- uplink messages (sent only)

// Id 25, C_RAND (opcode 0x1F); the FID comes from the fid member.
struct T3_RandomAccessFields {
    T3_CsbkHead head;
    uint8_t serviceOptions;         // 17-23
    uint8_t proxy;                  // 24
    uint8_t appendedSupplementary;  // 25-26
    uint8_t appendedBlocks;         // 27-28
    uint8_t serviceKind;            // 29-32
    uint32_t target;                // 33-56
    uint32_t source;                // 57-80
    uint8_t fid;                    // 9-16
};

// Id 24, C_ACKVIT (opcode 0x1E): service kind 13 is sent as a constant.
struct T3_AckvitFields {
    T3_CsbkHead head;
    uint8_t flag;     // 24
    uint32_t target;  // 33-56
    uint32_t source;  // 57-80
};

// Ids 28 and 29, C_ACKU (0x21, control channel) and P_ACKU (0x23, payload
// channel).
struct T3_AckuFields {
    T3_CsbkHead head;
    uint8_t reasonCode;    // 24-31
    uint32_t target;       // 33-56
    uint32_t source;       // 57-80
    uint8_t responseInfo;  // 17-23
};

// ---- conventional channel timing

// Id 44, channel timing CSBK (opcode 0x07, FID 0x00 only). The encoder
// splits channelTimingOp into op0 (its bit 1) and op1 (its bit 0) and stores
// both back into the caller's struct.
struct T3_ChannelTimingFields {
    T3_CsbkHead head;
    uint16_t syncAge;          // 17-27
    uint8_t generation;        // 28-32
    uint32_t leaderId;         // 33-52
    uint8_t leaderDynamicId;   // 54-55
    uint8_t newLeader;         // 53
    uint8_t channelTimingOp;   // op0 << 1 | op1
    uint8_t op0;               // 56
    uint8_t op1;               // 80
    uint32_t sourceId;         // 57-76
    uint8_t sourceDynamicId;   // 78-79
};

// ---- codecs (T3_PduDecodeFn / T3_PduEncodeFn)

// Conventional and unit-to-unit CSBKs (field structs in t3_pdu.h).
void T3_DecodeUuVoiceRequest(const uint8_t* buffer, T3_DecodedPdu* out);      // 21
uint8_t T3_EncodeUuVoiceRequest(void* fields, uint8_t* buffer);
void T3_DecodeUuAnswerResponse(const uint8_t* buffer, T3_DecodedPdu* out);    // 1
uint8_t T3_EncodeUuAnswerResponse(void* fields, uint8_t* buffer);
void T3_DecodeNackResponse(const uint8_t* buffer, T3_DecodedPdu* out);        // 6
uint8_t T3_EncodeNackResponse(void* fields, uint8_t* buffer);
void T3_DecodePreamble(const uint8_t* buffer, T3_DecodedPdu* out);            // 20
uint8_t T3_EncodePreamble(void* fields, uint8_t* buffer);
uint8_t T3_EncodeBsActivation(void* fields, uint8_t* buffer);                 // 30
uint8_t T3_EncodeMaint(void* fields, uint8_t* buffer);                        // 8
void T3_DecodeChannelTiming(const uint8_t* buffer, T3_DecodedPdu* out);       // 44
uint8_t T3_EncodeChannelTiming(void* fields, uint8_t* buffer);

// FID-0x10 messages.
void T3_DecodeCallAlert(const uint8_t* buffer, T3_DecodedPdu* out);           // 39
uint8_t T3_EncodeCallAlert(void* fields, uint8_t* buffer);
void T3_DecodeAck(const uint8_t* buffer, T3_DecodedPdu* out);                 // 40
uint8_t T3_EncodeAck(void* fields, uint8_t* buffer);
void T3_DecodeGroupStatus(const uint8_t* buffer, T3_DecodedPdu* out);         // 41
uint8_t T3_EncodeGroupStatus(void* fields, uint8_t* buffer);
void T3_DecodeCheck(const uint8_t* buffer, T3_DecodedPdu* out);               // 42
uint8_t T3_EncodeCheck(void* fields, uint8_t* buffer);
void T3_DecodeFunction(const uint8_t* buffer, T3_DecodedPdu* out);            // 43
uint8_t T3_EncodeFunction(void* fields, uint8_t* buffer);

// Tier III received messages.
void T3_DecodeAloha(const uint8_t* buffer, T3_DecodedPdu* out);               // 2
void T3_DecodeAhoy(const uint8_t* buffer, T3_DecodedPdu* out);                // 5
void T3_DecodeBcast(const uint8_t* buffer, T3_DecodedPdu* out);               // 7
void T3_DecodePClear(const uint8_t* buffer, T3_DecodedPdu* out);              // 9
void T3_DecodePProtect(const uint8_t* buffer, T3_DecodedPdu* out);            // 10
void T3_DecodeMove(const uint8_t* buffer, T3_DecodedPdu* out);                // 18
void T3_DecodeMoveAbsolute(const uint8_t* buffer, T3_DecodedPdu* out);        // 19
void T3_DecodeAckd(const uint8_t* buffer, T3_DecodedPdu* out);                // 26, 27
// One-block grants 11-17 and two-block grants 31-37, by out->messageId.
void T3_DecodeGrant(const uint8_t* buffer, T3_DecodedPdu* out);
void T3_DecodeGrantAbsolute(const uint8_t* buffer, T3_DecodedPdu* out);

// Tier III uplink messages.
uint8_t T3_EncodeRandomAccess(void* fields, uint8_t* buffer);                 // 25
uint8_t T3_EncodeAckvit(void* fields, uint8_t* buffer);                       // 24
uint8_t T3_EncodeCAcku(void* fields, uint8_t* buffer);                        // 28
uint8_t T3_EncodePAcku(void* fields, uint8_t* buffer);                        // 29
}
