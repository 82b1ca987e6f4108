// Indications: named radio conditions switched on and off by number.
//
// An indication (id 0..202, 203 = none) is shown in up to two ways, both
// taken from a constant descriptor row: an LED request queued on one of
// seven LED channels, and a function request (0x1CA0) that asks the
// "PERS task" to start or stop the function configured for the id. A chain
// kind in the row lets one request switch the following ids as well.
//
// Any task may call UIMMI_SetIndication / UIMMI_PostIndicationRecord: the
// record travels as a call-message to the "UIMMI_ENGINE task", where all
// other state of this module lives (channels, pending bytes, flags), so
// nothing is locked.
#pragma once

#include <cstdint>
#include <cstring>

inline constexpr uint32_t UIMMI_INDICATION_COUNT = 203;
inline constexpr uint32_t UIMMI_INDICATION_NONE = 203;
inline constexpr uint32_t UIMMI_LED_CHANNELS = 7;
inline constexpr uint8_t UIMMI_LED_CODE_NONE = 127;

inline constexpr uint32_t UIMMI_IND_KIND_INDICATION = 1;
inline constexpr uint32_t UIMMI_IND_KIND_TRIGGER = 2;

// Function request actions (0x1CA0).
inline constexpr uint32_t UIMMI_IND_ACTION_START = 0;
inline constexpr uint32_t UIMMI_IND_ACTION_STOP = 1;
inline constexpr uint32_t UIMMI_IND_ACTION_STOP_ALL = 2;

// Error numbers of the descriptor lookups (id above 202).
inline constexpr uint32_t UIMMI_ERR_IND_OUTPUT_FLAG = 3066;
inline constexpr uint32_t UIMMI_ERR_IND_DISPLAY_ROW = 3097;
inline constexpr uint32_t UIMMI_ERR_IND_TONE = 3130;
inline constexpr uint32_t UIMMI_ERR_IND_CHAIN = 3164;

// The indication record: native layout, travels only inside the MMI's
// call-message.
//   kind 1: sub_kind 0, word8 = id, word12 0, on, quiet (1 = no function).
//   kind 2: sub_kind 1..10, codes at 8 and 10 (UIMMI_TriggerSetCodes; for
//           sub-kind 8 word8 holds a 32-bit value whose low half is the
//           second code), flag (sub-kind 8), on, quiet = qualifier (an
//           on-trigger is forwarded only when it is 0).
struct UIMMI_IndicationRecord {
    uint32_t kind;
    uint32_t sub_kind;
    uint32_t word8;
    uint8_t flag;
    uint8_t reserved13[3];
    uint8_t on;
    uint8_t reserved17[3];
    uint32_t quiet;
};
static_assert(sizeof(UIMMI_IndicationRecord) == 24);

// Kind-2 code fields at offsets 8 and 10.
inline void UIMMI_TriggerSetCodes(UIMMI_IndicationRecord* r, uint16_t first, uint16_t second) {
    std::memcpy(reinterpret_cast<uint8_t*>(&r->word8), &first, 2);
    std::memcpy(reinterpret_cast<uint8_t*>(&r->word8) + 2, &second, 2);
}
inline uint16_t UIMMI_TriggerFirstCode(const UIMMI_IndicationRecord* r) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r->word8), 2);
    return v;
}
inline uint16_t UIMMI_TriggerSecondCode(const UIMMI_IndicationRecord* r) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r->word8) + 2, 2);
    return v;
}

// One row of a descriptor table.
struct UIMMI_IndicationDescriptor {
    uint32_t led;       // 1 = the indication has an LED request
    uint8_t led_code;   // entry of the indication LED table, 127 = none
    uint32_t function;  // 0 = none
    uint32_t chain;     // 0 end, 1 next same, 2 next off, 3 next inverse
};

extern "C" {
// ---- callable from any task
void UIMMI_SetIndication(uint8_t on, uint32_t id, uint32_t quiet);
void UIMMI_PostIndicationRecord(const UIMMI_IndicationRecord* record);
void UIMMI_SetExclusiveIndication(uint8_t on, uint32_t id, uint32_t quiet);
void UIMMI_ClearExclusiveIndication(void);
// The engine's short forms: UIMMI_SetIndication (1 or 0, id, 0).
void UIMMI_IndicationOn(uint32_t id);
void UIMMI_IndicationOff(uint32_t id);

// ---- descriptor tables
// flag non-zero: the first table (a display type was reported), 0: the
// second. The first table is selected until the display start says.
void UIMMI_SelectIndicationTable(uint32_t flag);
uint32_t UIMMI_GetIndicationTable(void);  // 1 first table, 0 second
uint32_t UIMMI_GetIndicationOutputFlag(uint32_t id);  // LED flag
uint16_t UIMMI_GetIndicationDisplayRow(uint32_t id);  // LED code, 0xFFFF above 202
uint32_t UIMMI_GetIndicationTone(uint32_t id);        // function number
uint32_t UIMMI_GetIndicationChain(uint32_t id);       // chain kind
uint8_t UIMMI_IsExclusiveIndication(uint32_t id);

// ---- run in the "UIMMI_ENGINE task"
void UIMMI_OnIndicationRecord(const UIMMI_IndicationRecord* record);
void UIMMI_ApplyIndicationRecord(const UIMMI_IndicationRecord* record);
void UIMMI_ApplyIndicationChain(uint32_t id, uint8_t on, uint32_t quiet);
void UIMMI_ApplyFunctionTrigger(const UIMMI_IndicationRecord* record);
void UIMMI_IndicationsInit(void);
void UIMMI_AllowIndications(void);
void UIMMI_RestrictIndications(void);
uint8_t UIMMI_AreIndicationsAllowed(void);
void UIMMI_OpenGatedIndications(void);
void UIMMI_CloseGatedIndications(void);
uint8_t UIMMI_AreGatedIndicationsOpen(void);
void UIMMI_ClearLedRequests(void);
void UIMMI_SetLedSuppression(uint8_t on, uint32_t bits);
void UIMMI_RestoreAfterIndication(uint32_t id);
bool UIMMI_IsLedRequestQueued(uint32_t id);
void UIMMI_SetLedReportEnabled(uint8_t on);
uint8_t UIMMI_IsLedReportEnabled(void);
void UIMMI_ReportAllLedChannels(void);
void UIMMI_IndicationOutputOn(uint32_t id, uint32_t quiet);
void UIMMI_IndicationOutputOff(uint32_t id, uint32_t quiet);
void UIMMI_IndicationFunctionStart(uint32_t id);
void UIMMI_IndicationFunctionStop(uint32_t id);
void UIMMI_LedRequestAdd(uint32_t id);
void UIMMI_LedRequestRemove(uint32_t id);
void UIMMI_LedChannelsClear(void);
void UIMMI_LedChannelsRefresh(void);
void UIMMI_LedRefreshTick(void* payload);

// 0x1CA0 to the "PERS task": kind 1 (code1 = id, code2 = 0xFFFF) or 2.
// The disable operation of the options sends (1, 0, 203, 0xFFFF, 2).
void UIMMI_SendIndicationFunctionRequest(uint32_t kind, uint32_t sub_kind, uint16_t code1, uint16_t code2,
                                         uint32_t action);

// ---- inspection for tests
uint32_t UIMMI_GetLedChannelShownId(uint32_t channel);  // 203 nothing
uint32_t UIMMI_GetLedChannelHeadId(uint32_t channel);   // 203 empty
uint32_t UIMMI_GetLedChannelCountdown(uint32_t channel);
uint32_t UIMMI_GetLedSuppressionMask(void);
uint32_t UIMMI_GetRememberedExclusiveIndication(void);
void UIMMI_IndicationsResetForTest(void);
// Sees every request at UIMMI_SetIndication ("UIMMI_SetIndication") and
// UIMMI_SetExclusiveIndication ("UIMMI_SetExclusiveIndication") before
// anything is decided; null stops it.
typedef void UIMMI_IndicationRequestObserver(const char* entry, uint8_t on, uint32_t id, uint32_t quiet);
void UIMMI_SetIndicationObserverForTest(UIMMI_IndicationRequestObserver* observer);
}
