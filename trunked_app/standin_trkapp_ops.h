// Stand-in until the trunked-mode application's core is built: the
// operations of the application that trunked dialling, its front end and
// the number display call. Each is recorded in the stand-ins' call log and
// answers what a test has set (0, false or empty until then). One section
// per caller; each section has its own test reset.
// "PERS task".
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

// ---- numbering

// Which of the ident ranges of a prefix.
inline constexpr uint32_t TRKAPP_RANGE_INDIVIDUAL = 0;
inline constexpr uint32_t TRKAPP_RANGE_GROUP = 1;
inline constexpr uint32_t TRKAPP_RANGE_BROADCAST = 2;

struct TRKAPP_RangeAnswer {
    bool found;
    uint16_t first;
    uint16_t last;
};

extern "C" {
// The ident ranges of a prefix.
bool TRKAPP_GetIndividualRange(uint16_t prefix, uint16_t* first, uint16_t* last);
bool TRKAPP_GetGroupRange(uint16_t prefix, uint16_t* first, uint16_t* last);
bool TRKAPP_GetBroadcastRange(uint16_t prefix, uint16_t* first, uint16_t* last);
// The own individual and group ranges.
uint16_t TRKAPP_GetOwnIndividualFirst(void);
uint16_t TRKAPP_GetOwnIndividualLast(void);
uint16_t TRKAPP_GetOwnGroupFirst(void);
uint16_t TRKAPP_GetOwnGroupLast(void);
// The emergency address in format 2.
TRK_PackedAddress TRKAPP_GetEmergencyAddress(void);
// The application's emergency update (1 after a new last emergency call).
void TRKAPP_EmergencyUpdate(uint32_t value);
// Bluetooth: whether any device link is up (the settings getters ask).
bool BT_IsAnyDeviceLinkActive(void);

// Tests: the answers of the range queries (for every prefix; the last
// prefix asked comes back), of the own ranges and of the emergency address.
void TRKAPP_SetRangeForTest(uint32_t which, TRKAPP_RangeAnswer answer);
uint16_t TRKAPP_LastRangePrefixForTest(void);
void TRKAPP_SetOwnRangesForTest(uint16_t individual_first, uint16_t individual_last, uint16_t group_first,
                                uint16_t group_last);
void TRKAPP_SetEmergencyAddressForTest(TRK_PackedAddress address);
void TRKAPP_SetDeviceLinkActiveForTest(bool active);
void TRKAPP_OpsNumberingResetForTest(void);
}

// ---- dial strings

// ---- front end and display

struct TRKAPP_CallRequest;

// Which list function of the trunked lists a local function ran.
inline constexpr uint32_t TRKAPP_LIST_FN_GROUP_CALL = 0;
inline constexpr uint32_t TRKAPP_LIST_FN_INDIVIDUAL_A = 1;
inline constexpr uint32_t TRKAPP_LIST_FN_INDIVIDUAL_B = 2;
inline constexpr uint32_t TRKAPP_LIST_FN_CLEAR = 3;

// One call of a list function or of the list service's preview.
struct TRKAPP_ListCall {
    uint32_t function;  // TRKAPP_LIST_FN_*, or the preview kind
    TRK_AddressParts address;
    uint32_t a;
    uint32_t b;
};

extern "C" {
// The dial failure display, and the data terminal's failure answer.
void TRKAPP_ShowDialFailure(void);
void TRKAPP_AnswerTerminalFailure(uint32_t code);
// The starters: each records its name and the request and answers the
// outcome a test has set.
uint32_t TRKAPP_StartCall(TRKAPP_CallRequest* request, uint32_t flag);
uint32_t TRKAPP_StartEmergencyCall(TRKAPP_CallRequest* request, uint32_t flag);
uint32_t TRKAPP_StartTerminalCall(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartTerminalInclude(TRKAPP_CallRequest* request);
uint32_t TRKAPP_SendTextMessage(const char* text, uint16_t length, const TRK_PackedAddress* address, uint16_t flags,
                                uint16_t value_a, uint16_t value_b, uint16_t value_c, const char* dialled,
                                uint32_t word1, uint32_t word2);
uint32_t TRKAPP_SendStatusMessage(TRKAPP_CallRequest* request, uint32_t flag);
uint32_t TRKAPP_StartSelectorSet(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartSelectorClear(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartListSelection(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartRecall(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartShortDataCall(TRKAPP_CallRequest* request);
uint32_t TRKAPP_QueueStatusReport(TRKAPP_CallRequest* request);
uint32_t TRKAPP_SendTerminalText(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartTerminalType2(TRKAPP_CallRequest* request);
uint32_t TRKAPP_SendTerminalStatus(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartTerminalSelector(TRKAPP_CallRequest* request);
uint32_t TRKAPP_StartTerminalClear(TRKAPP_CallRequest* request);
// The trunked lists: their state (0 idle, 1..4 plan states), the idle and
// plan-state displays, the preview announcement (kind, and the address of a
// group call or null), and the list functions of the local functions
// (0 done, else refused).
uint32_t TRKAPP_GetListState(void);
void TRKAPP_ShowIdleDisplay(void);
void TRKAPP_ShowPlanStateDisplay(uint32_t value);
void TRKAPP_ListPreview(uint32_t kind, const TRK_AddressParts* address);
uint32_t TRKAPP_ListGroupCall(TRK_AddressParts address, uint8_t flag);
uint32_t TRKAPP_ListIndividualCallA(TRK_AddressParts address);
uint32_t TRKAPP_ListIndividualCallB(TRK_AddressParts address);
uint32_t TRKAPP_ListClear(uint8_t flag, uint8_t not_from_list);
// Whether the DMR service setting is available.
bool TRKAPP_IsServiceSettingAvailable(void);
// The data terminal's debug echo of a dial string ("Debug " and up to 67
// characters) when the options record asks for it.
void TRKAPP_EchoDialText(const char* text);
// The dial list entry (table 0x017F, current list selection) whose text
// equals text (at most 31 characters): its row.
bool TRKAPP_FindDialEntry(const char* text, uint16_t* index);
// Request flags as the dialled-address check gives them: field 0x0E the
// call-option value x 2 (8 for an emergency), 0x10 broadcast, 0x20 group.
uint16_t TRKAPP_ConvertFlags(uint16_t flags);

// Tests.
void TRKAPP_SetStarterOutcomeForTest(uint32_t outcome);
// Starter calls since the reset; the last starter's name and request copy.
uint32_t TRKAPP_StarterCallsForTest(const char** name, TRKAPP_CallRequest* request);
void TRKAPP_SetListStateForTest(uint32_t state);
void TRKAPP_SetListResultForTest(uint32_t result);
// List-function and preview calls since the reset; the last one.
uint32_t TRKAPP_ListCallsForTest(TRKAPP_ListCall* last);
uint32_t TRKAPP_PreviewCallsForTest(TRKAPP_ListCall* last);
void TRKAPP_SetServiceSettingForTest(bool available);
void TRKAPP_SetDialEntryForTest(const char* text, uint16_t index);
// Terminal failure answers since the reset; the last code.
uint32_t TRKAPP_TerminalFailuresForTest(uint32_t* code);
void TRKAPP_OpsFrontResetForTest(void);
}
