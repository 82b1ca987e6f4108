// Stand-in: the trunked application's operations that dialling calls,
// recorded, answering what a test has set.
#include "trunked_app/standin_trkapp_ops.h"

#include <cstring>

#include "system/util_standin_log.h"
#include "trunked_app/dial/trkapp_call_request.h"

// ---- numbering

namespace {

struct Numbering {
    TRKAPP_RangeAnswer ranges[3];
    uint16_t last_prefix;
    uint16_t own[4];  // individual first, last, group first, last
    TRK_PackedAddress emergency;
    bool device_link;
};
Numbering g_numbering;

bool Range(uint32_t which, const char* name, uint16_t prefix, uint16_t* first, uint16_t* last) {
    g_numbering.last_prefix = prefix;
    const TRKAPP_RangeAnswer& a = g_numbering.ranges[which];
    *first = a.found ? a.first : 0;
    *last = a.found ? a.last : 0;
    STANDIN_Call(name, nullptr, prefix, a.found ? 1 : 0);
    return a.found;
}

}  // namespace

extern "C" {

bool TRKAPP_GetIndividualRange(uint16_t prefix, uint16_t* first, uint16_t* last) {
    return Range(TRKAPP_RANGE_INDIVIDUAL, "TRKAPP_GetIndividualRange", prefix, first, last);
}

bool TRKAPP_GetGroupRange(uint16_t prefix, uint16_t* first, uint16_t* last) {
    return Range(TRKAPP_RANGE_GROUP, "TRKAPP_GetGroupRange", prefix, first, last);
}

bool TRKAPP_GetBroadcastRange(uint16_t prefix, uint16_t* first, uint16_t* last) {
    return Range(TRKAPP_RANGE_BROADCAST, "TRKAPP_GetBroadcastRange", prefix, first, last);
}

uint16_t TRKAPP_GetOwnIndividualFirst(void) { return g_numbering.own[0]; }
uint16_t TRKAPP_GetOwnIndividualLast(void) { return g_numbering.own[1]; }
uint16_t TRKAPP_GetOwnGroupFirst(void) { return g_numbering.own[2]; }
uint16_t TRKAPP_GetOwnGroupLast(void) { return g_numbering.own[3]; }

TRK_PackedAddress TRKAPP_GetEmergencyAddress(void) {
    STANDIN_Call("TRKAPP_GetEmergencyAddress", nullptr);
    return g_numbering.emergency;
}

void TRKAPP_EmergencyUpdate(uint32_t value) { STANDIN_Call("TRKAPP_EmergencyUpdate", nullptr, value); }

bool BT_IsAnyDeviceLinkActive(void) {
    STANDIN_Call("BT_IsAnyDeviceLinkActive", nullptr, g_numbering.device_link ? 1 : 0);
    return g_numbering.device_link;
}

void TRKAPP_SetDeviceLinkActiveForTest(bool active) { g_numbering.device_link = active; }

void TRKAPP_SetRangeForTest(uint32_t which, TRKAPP_RangeAnswer answer) {
    if (which < 3) g_numbering.ranges[which] = answer;
}

uint16_t TRKAPP_LastRangePrefixForTest(void) { return g_numbering.last_prefix; }

void TRKAPP_SetOwnRangesForTest(uint16_t individual_first, uint16_t individual_last, uint16_t group_first,
                                uint16_t group_last) {
    g_numbering.own[0] = individual_first;
    g_numbering.own[1] = individual_last;
    g_numbering.own[2] = group_first;
    g_numbering.own[3] = group_last;
}

void TRKAPP_SetEmergencyAddressForTest(TRK_PackedAddress address) { g_numbering.emergency = address; }

void TRKAPP_OpsNumberingResetForTest(void) { g_numbering = Numbering{}; }

}  // extern "C"

// ---- dial strings

// ---- front end and display

namespace {

struct Front {
    uint32_t starter_outcome;
    uint32_t starter_calls;
    const char* starter_name;
    TRKAPP_CallRequest request;
    uint32_t list_state;
    uint32_t list_result;
    uint32_t list_calls;
    TRKAPP_ListCall list;
    uint32_t preview_calls;
    TRKAPP_ListCall preview;
    bool service_setting;
    bool entry_given;
    char entry_text[32];
    uint16_t entry_index;
    uint32_t terminal_failures;
    uint32_t terminal_failure;
};
Front g_front;

uint32_t Starter(const char* name, const TRKAPP_CallRequest* request) {
    ++g_front.starter_calls;
    g_front.starter_name = name;
    if (request != nullptr) g_front.request = *request;
    STANDIN_Call(name, nullptr, request != nullptr ? request->type : 0, g_front.starter_outcome);
    return g_front.starter_outcome;
}

uint32_t ListFunction(const char* name, uint32_t function, TRK_AddressParts address, uint32_t a, uint32_t b) {
    ++g_front.list_calls;
    g_front.list = TRKAPP_ListCall{function, address, a, b};
    STANDIN_Call(name, nullptr, a, b);
    return g_front.list_result;
}

}  // namespace

extern "C" {

void TRKAPP_ShowDialFailure(void) { STANDIN_Call("TRKAPP_ShowDialFailure", nullptr); }

void TRKAPP_AnswerTerminalFailure(uint32_t code) {
    ++g_front.terminal_failures;
    g_front.terminal_failure = code;
    STANDIN_Call("TRKAPP_AnswerTerminalFailure", nullptr, code);
}

uint32_t TRKAPP_StartCall(TRKAPP_CallRequest* request, uint32_t) { return Starter("TRKAPP_StartCall", request); }
uint32_t TRKAPP_StartEmergencyCall(TRKAPP_CallRequest* request, uint32_t flag) {
    return Starter(flag != 0 ? "TRKAPP_StartEmergencyCall(1)" : "TRKAPP_StartEmergencyCall", request);
}
uint32_t TRKAPP_StartTerminalCall(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartTerminalCall", request);
}
uint32_t TRKAPP_StartTerminalInclude(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartTerminalInclude", request);
}
uint32_t TRKAPP_SendTextMessage(const char*, uint16_t length, const TRK_PackedAddress*, uint16_t, uint16_t,
                                uint16_t, uint16_t, const char*, uint32_t, uint32_t) {
    ++g_front.starter_calls;
    g_front.starter_name = "TRKAPP_SendTextMessage";
    STANDIN_Call("TRKAPP_SendTextMessage", nullptr, length, g_front.starter_outcome);
    return g_front.starter_outcome;
}
uint32_t TRKAPP_SendStatusMessage(TRKAPP_CallRequest* request, uint32_t) {
    return Starter("TRKAPP_SendStatusMessage", request);
}
uint32_t TRKAPP_StartSelectorSet(TRKAPP_CallRequest* request) { return Starter("TRKAPP_StartSelectorSet", request); }
uint32_t TRKAPP_StartSelectorClear(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartSelectorClear", request);
}
uint32_t TRKAPP_StartListSelection(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartListSelection", request);
}
uint32_t TRKAPP_StartRecall(TRKAPP_CallRequest* request) { return Starter("TRKAPP_StartRecall", request); }
uint32_t TRKAPP_StartShortDataCall(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartShortDataCall", request);
}
uint32_t TRKAPP_QueueStatusReport(TRKAPP_CallRequest* request) { return Starter("TRKAPP_QueueStatusReport", request); }
uint32_t TRKAPP_SendTerminalText(TRKAPP_CallRequest* request) { return Starter("TRKAPP_SendTerminalText", request); }
uint32_t TRKAPP_StartTerminalType2(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartTerminalType2", request);
}
uint32_t TRKAPP_SendTerminalStatus(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_SendTerminalStatus", request);
}
uint32_t TRKAPP_StartTerminalSelector(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartTerminalSelector", request);
}
uint32_t TRKAPP_StartTerminalClear(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartTerminalClear", request);
}

uint32_t TRKAPP_GetListState(void) { return g_front.list_state; }
void TRKAPP_ShowIdleDisplay(void) { STANDIN_Call("TRKAPP_ShowIdleDisplay", nullptr); }
void TRKAPP_ShowPlanStateDisplay(uint32_t value) { STANDIN_Call("TRKAPP_ShowPlanStateDisplay", nullptr, value); }

void TRKAPP_ListPreview(uint32_t kind, const TRK_AddressParts* address) {
    ++g_front.preview_calls;
    g_front.preview = TRKAPP_ListCall{kind, address != nullptr ? *address : TRK_AddressParts{}, address != nullptr,
                                      0};
    STANDIN_Call("TRKAPP_ListPreview", nullptr, kind, address != nullptr ? 1 : 0);
}

uint32_t TRKAPP_ListGroupCall(TRK_AddressParts address, uint8_t flag) {
    return ListFunction("TRKAPP_ListGroupCall", TRKAPP_LIST_FN_GROUP_CALL, address, flag, 0);
}
uint32_t TRKAPP_ListIndividualCallA(TRK_AddressParts address) {
    return ListFunction("TRKAPP_ListIndividualCallA", TRKAPP_LIST_FN_INDIVIDUAL_A, address, 0, 0);
}
uint32_t TRKAPP_ListIndividualCallB(TRK_AddressParts address) {
    return ListFunction("TRKAPP_ListIndividualCallB", TRKAPP_LIST_FN_INDIVIDUAL_B, address, 0, 0);
}
uint32_t TRKAPP_ListClear(uint8_t flag, uint8_t not_from_list) {
    return ListFunction("TRKAPP_ListClear", TRKAPP_LIST_FN_CLEAR, TRK_AddressParts{}, flag, not_from_list);
}

bool TRKAPP_IsServiceSettingAvailable(void) { return g_front.service_setting; }

void TRKAPP_EchoDialText(const char* text) {
    STANDIN_Call("TRKAPP_EchoDialText", nullptr, static_cast<uint32_t>(std::strlen(text)));
}

bool TRKAPP_FindDialEntry(const char* text, uint16_t* index) {
    const bool found = g_front.entry_given && std::strncmp(text, g_front.entry_text, 31) == 0;
    if (found) *index = g_front.entry_index;
    STANDIN_Call("TRKAPP_FindDialEntry", nullptr, found ? 1 : 0);
    return found;
}

uint16_t TRKAPP_ConvertFlags(uint16_t flags) {
    uint16_t out = (flags & 0x2000) != 0 ? 8 : static_cast<uint16_t>((flags & 0x3) * 2);
    if ((flags & 0x0100) != 0) out |= 0x10;
    if ((flags & 0x0040) != 0) out |= 0x20;
    return out;
}

void TRKAPP_SetStarterOutcomeForTest(uint32_t outcome) { g_front.starter_outcome = outcome; }

uint32_t TRKAPP_StarterCallsForTest(const char** name, TRKAPP_CallRequest* request) {
    if (name != nullptr) *name = g_front.starter_name;
    if (request != nullptr) *request = g_front.request;
    return g_front.starter_calls;
}

void TRKAPP_SetListStateForTest(uint32_t state) { g_front.list_state = state; }
void TRKAPP_SetListResultForTest(uint32_t result) { g_front.list_result = result; }

uint32_t TRKAPP_ListCallsForTest(TRKAPP_ListCall* last) {
    if (last != nullptr) *last = g_front.list;
    return g_front.list_calls;
}

uint32_t TRKAPP_PreviewCallsForTest(TRKAPP_ListCall* last) {
    if (last != nullptr) *last = g_front.preview;
    return g_front.preview_calls;
}

void TRKAPP_SetServiceSettingForTest(bool available) { g_front.service_setting = available; }

void TRKAPP_SetDialEntryForTest(const char* text, uint16_t index) {
    g_front.entry_given = text != nullptr;
    if (text != nullptr) {
        std::strncpy(g_front.entry_text, text, sizeof g_front.entry_text - 1);
        g_front.entry_text[sizeof g_front.entry_text - 1] = '\0';
    }
    g_front.entry_index = index;
}

uint32_t TRKAPP_TerminalFailuresForTest(uint32_t* code) {
    if (code != nullptr) *code = g_front.terminal_failure;
    return g_front.terminal_failures;
}

void TRKAPP_OpsFrontResetForTest(void) { g_front = Front{}; }

}  // extern "C"
