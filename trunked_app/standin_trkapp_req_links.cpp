// Least forms of the list layer's request steps and the call-back dial
// string (see the header for why they stay).
#include "trunked_app/standin_trkapp_req_links.h"

#include "system/util_standin_log.h"

namespace {

// Value-initialising makes the numeric and flag answers 0 or false. The dial string is then set
// separately, because a zeroed pointer would hand null to callers of TRKAPP_GetCallBackDialString
// after start-up or a reset.
TRKAPP_ReqLinksAnswers Defaults() {
    TRKAPP_ReqLinksAnswers a{};
    a.callBackDialString = "";
    return a;
}

TRKAPP_ReqLinksAnswers g_answers = Defaults();

}  // namespace

extern "C" {

uint8_t TRKAPP_ListPriorityOption(void) { return g_answers.priorityOption; }
bool TRKAPP_ListUsesPriorityVoice(void) { return g_answers.usesPriorityVoice; }
void TRKAPP_ListRecordModification(const TRKAPP_CallRequest*) {
    STANDIN_Call("TRKAPP_ListRecordModification", nullptr);
}
void TRKAPP_ListPreemptStep(void) { STANDIN_Call("TRKAPP_ListPreemptStep", nullptr); }
void TRKAPP_ListOnPriorityVoiceResult(uint32_t result) {
    STANDIN_Call("TRKAPP_ListOnPriorityVoiceResult", nullptr, result);
}
bool TRKAPP_ListForbidsIndicator(void) { return g_answers.forbidsIndicator; }
bool TRKAPP_ListIsSpecialTarget(const TRK_PackedAddress* target) {
    // The target's fields are read for the log, so the caller must pass a non-null address.
    STANDIN_Call("TRKAPP_ListIsSpecialTarget", nullptr, target->format, target->value);
    return g_answers.specialTarget;
}
void TRKAPP_ListTakeDataMessage(const uint8_t*) { STANDIN_Call("TRKAPP_ListTakeDataMessage", nullptr); }
void TRKAPP_RequestStatusReportList(uint32_t kind, const TRKAPP_CallRequest*) {
    STANDIN_Call("TRKAPP_RequestStatusReportList", nullptr, kind);
}
const char* TRKAPP_GetCallBackDialString(void) { return g_answers.callBackDialString; }

// Hands out the live state rather than a copy: a write shows in the next query, and a reset
// overwrites it in place. The dial string is held as a pointer, so its text must outlive its use.
TRKAPP_ReqLinksAnswers* TRKAPP_ReqLinksAnswersForTest(void) { return &g_answers; }
void TRKAPP_ReqLinksResetForTest(void) { g_answers = Defaults(); }

}  // extern "C"
