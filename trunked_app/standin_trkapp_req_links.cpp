// Stand-in until the trunked list layer, the data-terminal protocol, the dialling entry, the location service and the API's voice-session listeners are built.
// Weak recording definitions (the real ones replace them when linked in).
#include "trunked_app/standin_trkapp_req_links.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

TRKAPP_ReqLinksAnswers Defaults() {
    TRKAPP_ReqLinksAnswers a{};
    a.textService = 1;
    a.dialResult = 11;
    a.parseResult = 2;
    a.callBackDialString = "";
    return a;
}

TRKAPP_ReqLinksAnswers g_answers = Defaults();
TRKAPP_SessionListener* g_listener = nullptr;
char g_dialled[40] = {};

}  // namespace

extern "C" {

__attribute__((weak)) uint8_t TRKAPP_ListPriorityOption(void) { return g_answers.priorityOption; }
__attribute__((weak)) bool TRKAPP_ListUsesPriorityVoice(void) { return g_answers.usesPriorityVoice; }
__attribute__((weak)) void TRKAPP_ListRecordModification(const TRKAPP_CallRequest*) {
    STANDIN_Call("TRKAPP_ListRecordModification", nullptr);
}
__attribute__((weak)) void TRKAPP_ListPreemptStep(void) { STANDIN_Call("TRKAPP_ListPreemptStep", nullptr); }
__attribute__((weak)) void TRKAPP_ListOnPriorityVoiceResult(uint32_t result) {
    STANDIN_Call("TRKAPP_ListOnPriorityVoiceResult", nullptr, result);
}
__attribute__((weak)) bool TRKAPP_ListForbidsIndicator(void) { return g_answers.forbidsIndicator; }
__attribute__((weak)) bool TRKAPP_ListIsSpecialTarget(const TRK_PackedAddress* target) {
    STANDIN_Call("TRKAPP_ListIsSpecialTarget", nullptr, target->format, target->value);
    return g_answers.specialTarget;
}
__attribute__((weak)) void TRKAPP_ListTakeDataMessage(const uint8_t*) {
    STANDIN_Call("TRKAPP_ListTakeDataMessage", nullptr);
}
__attribute__((weak)) void TRKAPP_RequestStatusReportList(uint32_t kind, const TRKAPP_CallRequest*) {
    STANDIN_Call("TRKAPP_RequestStatusReportList", nullptr, kind);
}
__attribute__((weak)) uint16_t TRKAPP_GetConfiguredAudioMode(void) { return g_answers.audioMode; }
__attribute__((weak)) uint8_t TRKAPP_HasTextService(void) { return g_answers.textService; }
__attribute__((weak)) uint8_t TRKAPP_GetTextCodingIndex(void) { return g_answers.codingIndex; }
__attribute__((weak)) const char* TRKAPP_GetCallBackDialString(void) { return g_answers.callBackDialString; }
__attribute__((weak)) uint32_t TRKAPP_DialString(const char* text, uint8_t node, uint8_t sub, uint16_t, uint16_t,
                                                 uint16_t) {
    std::strncpy(g_dialled, text, sizeof g_dialled - 1);
    STANDIN_Call("TRKAPP_DialString", nullptr, node, sub);
    return g_answers.dialResult;
}
__attribute__((weak)) uint32_t TRKAPP_ParseDialString(const char*, uint8_t flag, TRKAPP_CallRequest*) {
    STANDIN_Call("TRKAPP_ParseDialString", nullptr, flag);
    return g_answers.parseResult;
}
__attribute__((weak)) void API_AddSessionListener(TRKAPP_SessionListener* listener) {
    STANDIN_Call("API_AddSessionListener", nullptr);
    g_listener = listener;
}
__attribute__((weak)) void API_RemoveSessionListener(TRKAPP_SessionListener* listener) {
    STANDIN_Call("API_RemoveSessionListener", nullptr);
    if (g_listener == listener) g_listener = nullptr;
}

TRKAPP_ReqLinksAnswers* TRKAPP_ReqLinksAnswersForTest(void) { return &g_answers; }
TRKAPP_SessionListener* TRKAPP_SessionListenerForTest(void) { return g_listener; }
const char* TRKAPP_LastDialledStringForTest(void) { return g_dialled; }
void TRKAPP_ReqLinksResetForTest(void) {
    g_answers = Defaults();
    g_listener = nullptr;
    std::memset(g_dialled, 0, sizeof g_dialled);
}

}  // extern "C"
