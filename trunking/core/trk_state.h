// What the trunking core knows about the channel the radio is on: the
// control channel and its details, the traffic channel, the system identity,
// the service and on-control-channel flags, the exclusion list of up to
// eight channels; the persisted current channel and system (settings item
// 14, with the stored candidate channels of each network); the
// channel-status report for the application's display, the "CURRENT CHAN="
// trace line and the site messages 0x1CE6, 0x1CE8 and 0x1CE9 to the "PERS
// task".
//
// Tasks: the channel state belongs to the "CP task" and is read from the
// protocols' tasks too. The persisted state changes under the scheduler
// lock: its save runs in the "PERS task" and copies the whole block under
// the same lock.
#pragma once

#include <cstdint>

#include "trunking/core/trk_types.h"

struct CP_RfTrackerConfig;

// Settings item 14: the persisted current state, a big-endian image.
inline constexpr uint32_t TRK_STATE_ITEM = 14;
inline constexpr uint32_t TRK_STATE_BYTES = 344;
// Stored candidates: 20 slots for each of the network indexes 0..3.
inline constexpr uint32_t TRK_STORED_NETWORKS = 4;
inline constexpr uint32_t TRK_STORED_CANDIDATES = 20;
inline constexpr uint16_t TRK_CANDIDATE_EMPTY = 0xFFFF;
// The exclusion list's entries.
inline constexpr uint32_t TRK_EXCLUDED_MAX = 8;

// Messages to the "PERS task".
inline constexpr uint16_t TRK_MSG_CURRENT_FREQUENCIES = 0x1CE6;
inline constexpr uint16_t TRK_MSG_CURRENT_SITE = 0x1CE8;
inline constexpr uint16_t TRK_MSG_SITE_HISTORY = 0x1CE9;
inline constexpr uint16_t TRK_CURRENT_FREQUENCIES_BYTES = 28;
inline constexpr uint16_t TRK_CURRENT_SITE_BYTES = 40;
inline constexpr uint16_t TRK_SITE_HISTORY_BYTES = 52;
inline constexpr uint32_t TRK_SITE_HISTORY_ENTRIES = 6;

// Quality thresholds of the crossing test (hundredths of a percent).
inline constexpr uint16_t TRK_CC_QUALITY_THRESHOLD = 7000;
inline constexpr uint16_t TRK_TC_QUALITY_THRESHOLD = 9500;

// Trace switch word bits.
inline constexpr uint16_t TRK_TRACE_CHANNEL_STATUS = 1u << 1;
inline constexpr uint16_t TRK_TRACE_CODEWORD = 1u << 2;
inline constexpr uint16_t TRK_TRACE_HUNT = 1u << 3;
inline constexpr uint16_t TRK_TRACE_SWITCH_8 = 1u << 8;

// Error report codes.
inline constexpr uint32_t TRK_ERR_EXCLUDE_CHANNEL_ZERO = 80;
inline constexpr uint32_t TRK_ERR_NO_CHANNEL_ATTR = 241;

// The system pair of the current state: {0x8000, -, 2} = system not known.
struct TRK_SystemPair {
    uint16_t code;
    uint16_t second;
    uint32_t word;
};

// One stored candidate: channel word (TRK_CANDIDATE_EMPTY = empty slot) and
// preferred flag.
struct TRK_StoredCandidate {
    uint16_t channel;
    uint16_t preferred;
};

// The 28-byte channel-status record (a big-endian image), field offsets.
inline constexpr uint32_t TRK_STATUS_CHANNEL = 0;   // u16
inline constexpr uint32_t TRK_STATUS_TRAFFIC = 4;   // u32
inline constexpr uint32_t TRK_STATUS_LEVEL = 8;     // s16, whole dBm
inline constexpr uint32_t TRK_STATUS_QUALITY = 10;  // u16
inline constexpr uint32_t TRK_STATUS_RECENT = 12;   // u16
inline constexpr uint32_t TRK_STATUS_KIND = 16;     // u32
inline constexpr uint32_t TRK_STATUS_SYSTEM = 20;   // u16
inline constexpr uint32_t TRK_STATUS_ALLOWED = 22;  // byte
inline constexpr uint32_t TRK_STATUS_REPORT = 23;   // byte

extern "C" {
// ---- channel state
// MPT1327 sets (channel, 1, 0, 0); detail 0 means the two words are the
// channel's frequencies.
void TRK_SetControlChannel(TRK_ChannelWord channel, uint8_t detail, uint32_t word1, uint32_t word2);
TRK_ChannelWord TRK_GetControlChannel(void);
uint16_t TRK_GetControlChannel12(void);
uint16_t TRK_GetControlChannelVariant(void);
uint8_t TRK_GetControlChannelDetail(void);
uint32_t TRK_GetControlChannelWord1(void);
uint32_t TRK_GetControlChannelWord2(void);
// The control channel's protocol id (1 MPT1327, 2 DMR Tier III).
void TRK_SetChannelAttr(uint8_t attr);
// Error 241 and 0 while no attribute is set.
uint8_t TRK_GetChannelAttr(void);
uint8_t TRK_GetChannelAttrRaw(void);
void TRK_SetTrafficChannel(uint16_t channel);
uint16_t TRK_GetTrafficChannel(void);
void TRK_SetSystemCode(uint16_t code);
uint16_t TRK_GetSystemCode(void);
uint8_t TRK_IsInService(void);
void TRK_SetInServiceRaw(uint8_t flag);
// Stores the flag, sends the channel-status report (report flag r) and
// traces the service mode; losing service with r set is a QoS event.
void TRK_SetInService(uint8_t flag, uint8_t r);
// Whether the radio listens to the control channel (1, the start) or sits
// on a traffic channel.
uint8_t TRK_IsOnControlChannel(void);
void TRK_SetOnControlChannel(uint8_t flag);

// The mode override byte: 0 none, 1 or 2 (read through the network
// record's field 94997 getter); cleared at every network load.
void TRK_SetModeOverride(uint8_t flag);
void TRK_ClearModeOverride(void);
uint8_t TRK_GetModeOverride(void);

// Mode 0 becomes 1, 2 becomes 0, any other 2; posted to the radio-mode
// handler of the "CP task".
void TRK_PostRadioModeChange(uint32_t mode);

// Prepares a channel result record (the RF state tracker's configuration):
// kind 1 -> kind word 0 with the flag byte 1; 0 -> 1; 2 -> 3; the rest 0.
void TRK_InitChannelResult(uint32_t kind, CP_RfTrackerConfig* record);

// ---- exclusion list (eight 12-bit channel numbers, 0 = free entry)
void TRK_ClearChannelList8(void);
bool TRK_IsChannelAllowed(TRK_ChannelWord channel);
// allowed 1 takes the channel off the list, 0 puts it on (a full list
// starts again with it alone); on the current channel in service the
// acquisition machine hears of the change.
void TRK_MarkChannelAllowed(uint8_t allowed, TRK_ChannelWord channel);

// ---- persisted current state (settings item 14)
// Reads the item once per run; every accessor below loads it first when
// that has not happened yet.
void TRK_LoadCurrentState(void);
// In the "PERS task": writes the item (skipped when no settings
// transaction can be opened).
void TRK_SaveCurrentState(void);
void TRK_PostSaveCurrentState(void);
void TRK_SetCurrentChannelPair(TRK_ChannelWord channel, uint8_t attr);
// {channel word, attribute, spare byte}.
TRK_ChannelPair TRK_GetCurrentChannelPair(void);
uint16_t TRK_GetCurrentChannel12(void);
TRK_SystemPair TRK_GetCurrentSystemPair(void);
void TRK_SetCurrentSystemPair(const TRK_SystemPair* pair);
uint16_t TRK_GetCurrentSystemHalf(void);
void TRK_SetCurrentSystemByte(uint16_t value);
uint16_t TRK_GetSecondSystemHalf(void);
void TRK_SetCurrentSystemHalf2(uint16_t value);
void TRK_SetSystemUnknown(void);
void TRK_SetAllowedFlag(uint8_t flag);
uint8_t TRK_GetAllowedFlag(void);
uint16_t TRK_GetTraceSwitches(void);
void TRK_SetTraceSwitches(uint16_t word);
// True until the trace switch word was set once.
bool TRK_IsTraceSwitchUnset(void);
bool TRK_IsTraceSwitch1On(void);
bool TRK_IsCodewordTraceOn(void);
bool TRK_IsHuntTraceOn(void);
bool TRK_IsTraceSwitch8On(void);
// The current network's stored candidates (n at most 20). Only network
// indexes 0..3 have slots: for another index nothing is kept and every
// slot reads empty.
void TRK_SetStoredCandidates(const TRK_StoredCandidate* entries, uint32_t n);
TRK_StoredCandidate TRK_GetStoredCandidate(uint32_t i);

// ---- reports
void TRK_ReportChannelStatus(uint8_t r);
// Level in dBm without its sign; nothing unless on is set.
void TRK_TraceChannelStatus(uint16_t channel, uint16_t system, int16_t level, uint8_t on);
void TRK_SendMeasurementSummary(void);
void TRK_ReportSite(void);
void TRK_ReportChannelFrequencies(void);

// ---- tests
// The module's RAM as at a start (nothing loaded).
void TRK_StateResetForTest(void);
// ---- for the DMR Tier III layer
// The registered system forgotten: the system pair {0x8000, -, 2}
// (TRK_SetSystemUnknown) and the system halfword 0xFFFF.
void TRK_ClearRegisteredSystem(void);
// The channel number (bits 0-11) of the control-channel word; Tier III sets
// that word for every channel it acquires, payload channels included.
uint16_t TRK_GetTunedChannel(void);
// The 8-entry exclusion list under the site's connection flag: 1 (the site
// has its network connection) takes the channel off the list, 0 puts it on
// (TRK_MarkChannelAllowed; error 80 for channel 0).
void TRK_AddChannelList8(uint8_t flag, TRK_ChannelWord channel);
}
