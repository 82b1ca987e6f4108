// The analog signalling switchboard of the "CP task": which signalling system
// the current analog channel uses, the start and stop of its module on a
// channel change, its parameter block, the per-system audio steps, the
// generic send request 0x1809, the monitor switch, the collector of decoded
// tone digits and a few values the "PERS task" reads.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

// SIG_SignallingType
inline constexpr uint32_t SIG_TYPE_FFSK = 0;
inline constexpr uint32_t SIG_TYPE_TONE_SEQUENCE = 1;
inline constexpr uint32_t SIG_TYPE_DTMF = 2;
inline constexpr uint32_t SIG_TYPE_PERS_TONE = 3;
inline constexpr uint32_t SIG_TYPE_DATA_PACKET = 4;
inline constexpr uint32_t SIG_TYPE_INVALID = 5;
inline constexpr uint32_t SIG_TYPE_EXTERNAL = 6;
inline constexpr uint32_t SIG_TYPE_NONE = 7;

inline constexpr uint16_t SIG_MSG_SEND = 0x1809;
inline constexpr uint16_t SIG_MSG_FIXED_SEQUENCE = 0x180C;
inline constexpr uint16_t SIG_MSG_DIGIT_LIMIT = 0x1810;
inline constexpr uint16_t SIG_EVT_MONITOR_ON = 0x0C3D;
inline constexpr uint16_t SIG_EVT_MONITOR_OFF = 0x0C3E;
inline constexpr uint16_t SIG_EVT_MONITOR_REFUSED = 0x0C3F;
inline constexpr uint16_t SIG_MSG_PERS_TONE_EVENT = 0x0C37;
inline constexpr uint32_t SIG_SEND_KIND_SIBT = 10;
inline constexpr uint32_t SIG_TXERR_REFUSED = 0x400;
inline constexpr uint32_t SIG_ERR_DIGIT_TIMER = 683;
inline constexpr uint8_t SIG_DIGIT_END = 16;      // appended at the end of a sequence
inline constexpr uint32_t SIG_DIGITS_MAX = 13;    // the collector's store
inline constexpr uint16_t SIG_ENTRY_NONE = 0xFFFF;

// The send record each system's sender receives (built from 0x1809).
struct SIG_SendRecord {
    uint32_t kind;
    uint32_t value;
    uint8_t slot;
    uint8_t a;
    uint8_t b;
    uint16_t number;
    uint32_t word1;
    uint32_t word2;
    uint16_t flags;
    uint32_t word3;
};

// The parameter record of channel activation: the type, then the type's
// parameter block from byte 8 (type 4's loader receives the whole record).
inline constexpr uint32_t SIG_PARAMS_BLOCK_OFFSET = 8;

// Delivered digits: count, then the digit codes.
struct SIG_DigitDelivery {
    uint32_t count;
    uint8_t digits[SIG_DIGITS_MAX];
};
typedef void SIG_DigitHook(const SIG_DigitDelivery* delivery);
typedef void SIG_ExternalSender(const SIG_SendRecord* record);

extern "C" {
// ---- requests of the "CP task"
void SIG_SendRequest(const OS_Message* msg);          // 0x1809
void SIG_SendFixedSequence(const OS_Message* msg);    // 0x180C
void SIG_OnDigitLimitRequest(const OS_Message* msg);  // 0x1810

// ---- channel activation ("CP task")
void SIG_SetType(uint32_t type);
uint32_t SIG_GetType(void);
// The test console's name for the current signalling type (1: tone
// sequences, the mode in which its tone-sequence commands run).
uint32_t SIG_GetSignallingMode(void);  // = SIG_GetType
uint32_t SIG_GetPreviousType(void);
void SIG_SetNoType(void);
void SIG_StopPreviousModule(void);
void SIG_StartCurrentModule(uint32_t arg);
void SIG_LoadParams(const void* record);
void SIG_CheckType(void);
void SIG_RequestAudioClient(void);
void SIG_ResetAudio(void);
void SIG_PrepareDecoder(void);
void SIG_RequestSignallingAudio(void);
void SIG_SetCurrentEntry(uint8_t valid, uint16_t entry);
// The entry, or 0xFFFF when invalid; returns the validity.
uint8_t SIG_GetCurrentEntry(uint16_t* entry);
void SIG_SetApplyRule(uint8_t flag);
uint32_t SIG_GetUnmuteRule(void);
void SIG_SetUnmuteRule(uint32_t value);
void SIG_SetExternalSender(SIG_ExternalSender* sender);

// ---- network values of the channel table (database 1 must be loaded)
uint16_t SIG_GetChannelField29(uint32_t entry);
bool SIG_GetChannelFlag05(uint32_t entry);
uint16_t SIG_GetChannelField28(uint32_t entry);
bool SIG_GetChannelFlag06(uint32_t entry);

// ---- monitor
void SIG_MonitorOn(void);
void SIG_MonitorOff(void);
void SIG_MonitorToggle(void);
void SIG_MonitorForceOn(void);
uint8_t SIG_GetMonitorFlag(void);
// Posting stubs: run the operation in the "CP task".
void SIG_PostMonitorToggle(void);
void SIG_PostMonitorOn(void);
void SIG_PostMonitorOff(void);
void SIG_PostMonitorForceOn(void);
void SIG_PostUnmuteRule(uint32_t value);
void SIG_PostDigitHook(SIG_DigitHook* hook);

// ---- digit collector
void SIG_SetDigitLimit(uint32_t limit);
void SIG_SetDigitHook(SIG_DigitHook* hook);
void SIG_OnDecodedDigit(uint8_t digit);
void SIG_OnDigitEnd(void);
void SIG_OnDigitTimer(void);

// ---- callbacks registered with the tone modules
void SIG_OnPersToneEvent(uint32_t a);
void SIG_ScanHold(uint32_t flag);

void SIG_SwitchboardResetForTest(void);
}
