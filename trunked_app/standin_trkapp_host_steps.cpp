// Least forms kept on purpose (see the header for why).
#include "trunked_app/standin_trkapp_host_steps.h"

#include <array>
#include <cstring>

#include "system/os_msg.h"
#include "system/util_standin_log.h"
#include "trunked_app/dial/trkapp_dial_front.h"
#include "trunked_app/trkapp_terminal.h"

namespace {

// Answers the list layer's and the PERS side's steps from the call log and a table of named
// answers. Steps without a result go through Note; most queries go through Ask, which logs the
// call and then looks up the answer under the same name. Functions that are handed a message log
// the message itself. A dial request among the MMI's requests also travels on to the dialling
// code.
struct Answer {
    const char* name;
    uint32_t value;
};
std::array<Answer, 16> g_answers{};

// Names are compared by text, so equal strings at different addresses match. A name that was never
// set and one set to 0 both give 0.
uint32_t StandinAnswer(const char* name) {
    for (const Answer& a : g_answers) {
        if (a.name != nullptr && std::strcmp(a.name, name) == 0) return a.value;
    }
    return 0;
}

// The one name serves as log entry and table key, so a test must set the answer under exactly the
// string passed here.
uint32_t Ask(const char* name, uint32_t a = 0) {
    STANDIN_Call(name, nullptr, a);
    return StandinAnswer(name);
}

void Note(const char* name, uint32_t a = 0, uint32_t b = 0) { STANDIN_Call(name, nullptr, a, b); }

}  // namespace

extern "C" {

void TRKAPP_ListOnServiceEvent(uint32_t code) { Note("TRKAPP_ListOnServiceEvent", code); }
void TRKAPP_ListOnModeRequest(uint32_t request) { Note("TRKAPP_ListOnModeRequest", request); }
void TRKAPP_ListSetModeRequest8(uint32_t value) { Note("TRKAPP_ListSetModeRequest8", value); }
// Only the first byte is logged, so pair must point to at least one readable byte.
void TRKAPP_ListTakeAckAddress(const uint8_t* pair) { Note("TRKAPP_ListTakeAckAddress", pair[0]); }
uint32_t TRKAPP_ListHandle1436(OS_Message* msg) {
    // Logged directly because Ask has no way to pass the message on.
    STANDIN_Call("TRKAPP_ListHandle1436", msg);
    return StandinAnswer("TRKAPP_ListHandle1436");
}
void TRKAPP_ListHandle1437(OS_Message* msg) { STANDIN_Call("TRKAPP_ListHandle1437", msg); }
void TRKAPP_ListHandleMmiRequest(OS_Message* msg) {
    STANDIN_Call("TRKAPP_ListHandleMmiRequest", msg);
    // The dial request of the MMI is the dialling code's already.
    if (msg->number == TRKAPP_MSG_DIAL_REQUEST) TRKAPP_HandleDialRequest(msg);
}
void TRKAPP_ListSetListFlag(uint8_t on) { Note("TRKAPP_ListSetListFlag", on); }
void TRKAPP_SetListActivation(uint8_t on) { Note("TRKAPP_SetListActivation", on); }
// The cast keeps the low byte of the set answer: 0x101 comes back as 1, 0x100 as 0.
uint8_t TRKAPP_IsListActive(void) { return static_cast<uint8_t>(Ask("TRKAPP_IsListActive")); }
uint8_t TRKAPP_IsListHoldSet(void) { return static_cast<uint8_t>(Ask("TRKAPP_IsListHoldSet")); }
void TRKAPP_ListFinalStartStep(void) { Note("TRKAPP_ListFinalStartStep"); }
void TRKAPP_ListReadyStep(void) { Note("TRKAPP_ListReadyStep"); }
void TRKAPP_ListDeferredStep(void) { Note("TRKAPP_ListDeferredStep"); }
uint8_t TRKAPP_ListHasRequestedSlot(void) { return static_cast<uint8_t>(Ask("TRKAPP_ListHasRequestedSlot")); }
void TRKAPP_ListCallSetupOutcome(uint32_t argument) { Note("TRKAPP_ListCallSetupOutcome", argument); }
void TRKAPP_ListEndStep(uint32_t mask, uint8_t phase4) { Note("TRKAPP_ListEndStep", mask, phase4); }
void TRKAPP_ListTalkBackStep(void) { Note("TRKAPP_ListTalkBackStep"); }
void TRKAPP_ListStop(void) { Note("TRKAPP_ListStop"); }
void TRKAPP_StartStatusReports(void) { Note("TRKAPP_StartStatusReports"); }
void TRKAPP_TellStatusReportsRevived(void) { Note("TRKAPP_TellStatusReportsRevived"); }
uint8_t TRKAPP_GetCurrentRequestExtension(void) {
    // Looked up without a log entry, so this query never appears in the call log.
    return static_cast<uint8_t>(StandinAnswer("TRKAPP_GetCurrentRequestExtension"));
}

void PERS_TrunkedStep(uint32_t value) { Note("PERS_TrunkedStep", value); }
void PERS_SetTrunkedOps(const TRKAPP_PersOp*, uint32_t count) { Note("PERS_SetTrunkedOps", count); }
// The hook is neither kept nor called; the log shows 1 for a hook and 0 for null.
void PERS_SetTrunkedEndHook(TRKAPP_EndHook* hook) { Note("PERS_SetTrunkedEndHook", hook != nullptr ? 1 : 0); }
void PERS_AnnounceAddress(uint16_t address) { Note("PERS_AnnounceAddress", address); }
// Both bytes share one logged value, so a = 2 and b = 5 give 0x205. The answer depends on the name
// alone, not on the arguments.
uint32_t PERS_QueryRadioAction(uint8_t a, uint8_t b, uint32_t) { return Ask("PERS_QueryRadioAction", a << 8 | b); }
void PERS_StartCpModeStep(uint32_t value) { Note("PERS_StartCpModeStep", value); }
void PERS_IndicatorStep(uint32_t value) { Note("PERS_IndicatorStep", value); }
void PERS_RadioEventStep(uint8_t value) { Note("PERS_RadioEventStep", value); }
void PERS_AlertJournalStep(const OS_Message* msg) { STANDIN_Call("PERS_AlertJournalStep", msg); }
uint8_t UILIST_IsSelectorQuerySet(void) { return static_cast<uint8_t>(Ask("UILIST_IsSelectorQuerySet")); }

void TRKAPP_SetStandinAnswerForTest(const char* name, uint32_t value) {
    for (Answer& a : g_answers) {
        // Slots fill from the front and only the reset empties them, so an empty slot proves the
        // name is not further on. With all 16 taken by other names, nothing is stored.
        if (a.name == nullptr || std::strcmp(a.name, name) == 0) {
            a = Answer{name, value};
            return;
        }
    }
}

void TRKAPP_StandinAnswersResetForTest(void) { g_answers = {}; }
}
