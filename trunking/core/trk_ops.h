// The protocol-operations table: the trunking core reaches the active
// trunking protocol (MPT1327 or DMR Tier III) only through the table of
// operations each protocol supplies, looked up by protocol id.
//
// Each protocol module owns a variable holding the address of its constant
// TRK_ProtocolOps (T3_ProtocolOps of DMR Tier III, MPT_ProtocolOps of
// MPT1327); the registry lists those two variables, Tier III first, and a
// variable that is null is skipped. The lookup runs again on every wrapper
// call, so a module may swap its table at run time (tests point a variable
// at a scripted table).
//
// The wrappers run in the "CP task". When no table answers for the protocol
// a wrapper reports its own code (caller address, 0, 0) and returns its
// default. Wrappers of slots 1 to 7 take the protocol id explicitly (hunting
// handles candidates of either protocol); the others use the active
// protocol.
#pragma once

#include <cstdint>

#include "trunking/core/trk_types.h"

// The result of ClassifyChannel, returned by value (12 bytes).
struct TRK_ChannelClass {
    uint32_t system_class;  // 1 acceptable, 2 not acceptable; 0 only when no table answered
    uint8_t rank;           // protocol-defined preference of an acceptable system, 0 none
    uint16_t code;          // the system identity code classified
    uint8_t acceptable;     // 1 when system_class is 1
    uint8_t lesser;         // acceptable, but ranked below the ranked ones
};
static_assert(sizeof(TRK_ChannelClass) == 12);

inline constexpr uint32_t TRK_CLASS_ACCEPTABLE = 1;
inline constexpr uint32_t TRK_CLASS_NOT_ACCEPTABLE = 2;

// A finding of the control-channel check of slot 15 (and, from DMR Tier
// III, the answer to slot 16): code 1 continuation, 2 carrier present
// ("ChBusy"), 3 carrier missing or level too low ("ChNotBusy"), 4 or 10
// channel not usable ("ChNG"), 5 sync found ("SyncOK"), 6 sync not found
// ("SyncNG"); value protocol-defined (MPT1327 0). The record belongs to the
// caller of the callback and lives only for the call.
struct TRK_ChannelCheckRecord {
    uint32_t code;
    uint32_t value;
};
typedef void TRK_ChannelCheckCallback(const TRK_ChannelCheckRecord* record);

// The end of a registration (slot 17): result 1 registered (detail: the
// byte handed on with the success), 0 or 2 refused or failed; any result
// ends a deregistration. May run in the protocol's task.
typedef void TRK_RegistrationDoneCallback(uint32_t result, uint32_t detail);

// One protocol's operations. Word 0 holds the protocol id in bits 31-24,
// the other bits 0 (TRK_ProtocolWord); the slots follow in their fixed
// order. Slots 5, 8, 16 and 18 answer in a full word: the wrappers keep
// its low 8 bits.
struct TRK_ProtocolOps {
    uint32_t protocol_word;
    // 1-3: asynchronous samples of the pair's channel (level; level and
    // identity; level, identity and reception quality). The protocol copies
    // the pair before returning.
    void (*sample_channel_level)(const TRK_ChannelPair* pair);
    void (*sample_channel_sync)(const TRK_ChannelPair* pair);
    void (*sample_channel_system)(const TRK_ChannelPair* pair);
    // 4: whether the system of a reported identity code is acceptable.
    TRK_ChannelClass (*classify_channel)(uint16_t code);
    // 5: non-zero when the code is complete enough to be followed.
    uint32_t (*channel_has_slot)(uint16_t code);
    // 6: kind 0 the base response time; kind 1 the time for a repeated
    // response, the repeat count chosen by n; milliseconds.
    uint32_t (*response_time_ms)(uint32_t kind, uint32_t n);
    // 7: 2 the same system, 1 the same but one side gives no partition,
    // 0 different.
    uint32_t (*compare_channels)(uint32_t a, uint32_t b);
    // 8: never called by the core.
    uint32_t (*spare8)(void);
    // 9-14: stop request; background hunt suspend; registration abort;
    // background hunt resume; control-channel procedures on and off.
    void (*on_stop_requested)(void);
    void (*suspend_background_hunt)(void);
    void (*abort_registration)(void);
    void (*resume_background_hunt)(void);
    void (*enable_cc_procedures)(void);
    void (*disable_cc_procedures)(void);
    // 15: asynchronous check of a selected control channel. The channel
    // word (channel number in bits 0-11) comes first; arguments 2 to 4 are
    // the Tier III acquisition's frequencies and parameter byte, which the
    // core passes as 0; then the mode (the core passes 1), a word the core
    // passes as 0, and the callback that receives each finding.
    void (*spare15)(TRK_ChannelWord channel, uint32_t arg2, uint32_t arg3, uint32_t arg4,
                    uint32_t mode, uint32_t arg6, TRK_ChannelCheckCallback* callback);
    // 16: asked before background hunting leaves the control channel: 0 go
    // on at once, non-zero wait for the continuation (code 1) through the
    // channel-check callback.
    uint32_t (*protocol_query)(void);
    // 17: asynchronous registration: kind 1 register, 2 register again at
    // the network's request, 3 deregister; value the system code (kinds 1
    // and 3, low 16 bits) or the value of the network's request (kind 2).
    void (*start_registration)(uint32_t kind, uint32_t value, TRK_RegistrationDoneCallback* done);
    // 18: asked with flag 0 when carrier is present: 0 counts it as sync
    // found, non-zero waits for the protocol's own sync report.
    uint32_t (*spare18)(uint32_t flag);
    // 19: the radio has entered service on the control channel.
    void (*enter_service)(void);
};

constexpr uint32_t TRK_ProtocolWord(uint8_t protocol) { return static_cast<uint32_t>(protocol) << 24; }

extern "C" {
// The active protocol: 1 MPT1327, 2 DMR Tier III; 0 with a report when the
// stored byte is neither.
void TRK_SetServiceKind(uint8_t protocol);
uint8_t TRK_GetActiveProtocol(void);

// The first registered table whose word 0 carries the protocol id in bits
// 31-24, or null. Looked up afresh on every call.
const TRK_ProtocolOps* TRK_FindProtocolOps(uint8_t protocol);

// Slots 1-3: the pair is copied before the call.
void TRK_OpSampleChannelLevel(uint8_t protocol, const TRK_ChannelPair* pair);   // 48
void TRK_OpSampleChannelSync(uint8_t protocol, const TRK_ChannelPair* pair);    // 60
void TRK_OpSampleChannelSystem(uint8_t protocol, const TRK_ChannelPair* pair);  // 72
// Slot 4: all zero (class 0, neither acceptable nor rejected) without a table.
TRK_ChannelClass TRK_OpClassifyChannel(uint8_t protocol, uint16_t code);  // 579
uint8_t TRK_OpChannelHasSlot(uint16_t code, uint8_t protocol);            // 466, 0
// Slot 6 kind 1 (n chooses the repeat count) and kind 0.
uint32_t TRK_OpResponseTimeMs(uint32_t n, uint8_t protocol);               // 479, 0
uint32_t TRK_OpBaseResponseTimeMs(uint8_t protocol);                       // 492, 0
uint32_t TRK_OpCompareChannels(uint32_t a, uint32_t b, uint8_t protocol);  // 353, 0
// The active protocol's slots.
void TRK_OpOnStopRequested(void);        // 49
void TRK_OpSuspendBackgroundHunt(void);  // 59
void TRK_OpAbortRegistration(void);      // 90
void TRK_OpResumeBackgroundHunt(void);   // 69
void TRK_OpEnableCcProcedures(void);     // 101
void TRK_OpDisableCcProcedures(void);    // 111
// Slot 15 as (channel, 0, 0, 0, mode, zero, callback).
void TRK_OpSpare15(TRK_ChannelWord channel, uint32_t mode, uint32_t zero,
                   TRK_ChannelCheckCallback* callback);  // 123
uint8_t TRK_OpProtocolQuery(void);                       // 134, 1
void TRK_OpStartRegistration(uint32_t kind, uint32_t value,
                             TRK_RegistrationDoneCallback* done);  // 148
uint8_t TRK_OpSpare18(uint32_t flag);                              // 159, 0
void TRK_OpEnterService(void);                                     // 79
}
