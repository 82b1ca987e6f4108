// Stand-in until the radio view model and the message composition give the call alerts and the trunked main display their engine steps.
#include "mmi/standin_alert_view_links.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

// Answers engine queries from a small table keyed by function name, so a test can choose what the
// screens see. STANDIN_AlertViewSet writes an entry; the getter of that name reads it through Ask,
// which logs the call before searching. Commands only log, so UIMMI_SetDisplayHoldMode does not
// change what UIMMI_GetDisplayHoldMode returns. Entries last until STANDIN_AlertViewReset empties
// the table.
struct Answer {
    const char* name;
    uint32_t value;
};
// Only the first g_used entries are valid. The name's text is not copied, so it must outlive its
// entry, as a literal does.
Answer g_answers[24];
uint32_t g_used = 0;

uint32_t Ask(const char* name, uint32_t a = 0) {
    STANDIN_Call(name, nullptr, a);
    for (uint32_t i = 0; i < g_used; ++i) {
        if (std::strcmp(g_answers[i].name, name) == 0) return g_answers[i].value;
    }
    return 0;
}

}  // namespace

extern "C" {

uint32_t UIMMI_GetCurrentIndicationMask(void) { return Ask("UIMMI_GetCurrentIndicationMask"); }
uint32_t UIMMI_CurrentRecordEntryCondition(void) { return Ask("UIMMI_CurrentRecordEntryCondition"); }
uint32_t UIMMI_AlertStatusConditions(void) { return Ask("UIMMI_AlertStatusConditions"); }
uint32_t UIMMI_AlertPriorityFlag(void) { return Ask("UIMMI_AlertPriorityFlag"); }
uint32_t UIMMI_AllowsAlertDetails(void) { return Ask("UIMMI_AllowsAlertDetails"); }
void UIMMI_SetNoticeDisplayFlag(uint32_t on) { STANDIN_Call("UIMMI_SetNoticeDisplayFlag", nullptr, on); }
void UIMMI_StatusLineStep(void) { STANDIN_Call("UIMMI_StatusLineStep", nullptr); }
void UIMMI_ComposeAlertText(uint16_t value, uint32_t status_word, const char*) {
    STANDIN_Call("UIMMI_ComposeAlertText", nullptr, value, status_word);
}
void UIMMI_ComposeAlertMessage(uint32_t a, uint32_t b) { STANDIN_Call("UIMMI_ComposeAlertMessage", nullptr, a, b); }
void UIMMI_AlertStep(void) { STANDIN_Call("UIMMI_AlertStep", nullptr); }
void UIMMI_ShowAlertCallView(uint32_t kind, const uint8_t*, uint32_t record_id, uint16_t) {
    STANDIN_Call("UIMMI_ShowAlertCallView", nullptr, kind, record_id);
}

uint32_t UIMMI_GetDisplayHoldMode(void) { return Ask("UIMMI_GetDisplayHoldMode"); }
void UIMMI_SetDisplayHoldMode(uint32_t mode) { STANDIN_Call("UIMMI_SetDisplayHoldMode", nullptr, mode); }
uint32_t UIMMI_IsUiOptionSet(uint32_t option) {
    // The option number reaches only the log, so each option needs its own name to hold its own
    // answer; any option other than 13 reads the entry for 14.
    return Ask(option == 13 ? "UIMMI_IsUiOptionSet13" : "UIMMI_IsUiOptionSet14", option);
}
uint32_t UIMMI_GetEngineDisplayOption(void) { return Ask("UIMMI_GetEngineDisplayOption"); }
uint32_t UIMMI_IsDirectDialMode(void) { return Ask("UIMMI_IsDirectDialMode"); }
uint32_t UIMMI_DialConditionHolds(void) { return Ask("UIMMI_DialConditionHolds"); }
uint32_t UIMMI_IsEntryLocked(void) { return Ask("UIMMI_IsEntryLocked"); }
uint32_t UIMMI_RecordConditionHolds(void) { return Ask("UIMMI_RecordConditionHolds"); }
uint32_t UIMMI_GetEngineViewValue(void) { return Ask("UIMMI_GetEngineViewValue"); }
void UIMMI_SendCancelRequest(void) { STANDIN_Call("UIMMI_SendCancelRequest", nullptr); }
void UIMMI_GetEnginePartyName(char* buffer, uint32_t size) {
    STANDIN_Call("UIMMI_GetEnginePartyName", nullptr);
    // The name comes out empty whatever the table holds; a zero size writes nothing, since even
    // the terminator needs one byte.
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
}
uint32_t UIMMI_GetEnginePartyNumber(void) { return Ask("UIMMI_GetEnginePartyNumber"); }
// The shift by one lets the default answer 0 mean not valid: unset gives 0 - 1 = -1, a stored 501
// gives level 500.
int32_t UIMMI_GetEngineLevel(void) {
    // Set by tests as the level + 1 (0: not valid).
    return static_cast<int32_t>(Ask("UIMMI_GetEngineLevel")) - 1;
}
int32_t UIMMI_GetThemeGaugeWidth(void) { return 6; }
int32_t UIMMI_GetThemeGaugeMargin(void) { return 2; }

void STANDIN_AlertViewSet(const char* name, uint32_t value) {
    for (uint32_t i = 0; i < g_used; ++i) {
        if (std::strcmp(g_answers[i].name, name) == 0) {
            g_answers[i].value = value;
            return;
        }
    }
    // Reached only for a new name; once all 24 entries are taken, the value is dropped and its
    // getter goes on answering 0.
    if (g_used < sizeof g_answers / sizeof g_answers[0]) g_answers[g_used++] = Answer{name, value};
}

void STANDIN_AlertViewReset(void) { g_used = 0; }

}  // extern "C"
