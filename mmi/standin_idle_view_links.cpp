// Stand-in until the radio view model keeps the idle screen's view conditions.
#include "mmi/standin_idle_view_links.h"

#include "system/util_standin_log.h"

namespace {

// Gives the idle screen's view queries their answers, either constants or the values held in g,
// and records only the timer start and the two refreshes in the call log.
struct Answers {
    uint32_t permission = 7;
    uint32_t end_of_call = 1;
    uint8_t blocked = 0;
};
Answers g;

}  // namespace

extern "C" {

void UIMMI_StartMmiTimer3000(void) { STANDIN_Call("UIMMI_StartMmiTimer3000", nullptr); }
uint8_t UIMMI_IsAlertTimerBlocked(void) { return 0; }
void UIMMI_RefreshEntryClassIndication(void) { STANDIN_Call("UIMMI_RefreshEntryClassIndication", nullptr); }
void UIMMI_RefreshRecordNoticeState(void) { STANDIN_Call("UIMMI_RefreshRecordNoticeState", nullptr); }
uint8_t UIMMI_ViewAcceptsDialKey(void) { return 1; }
uint8_t UIMMI_IsCallBlockedByView(void) { return g.blocked; }
uint32_t UIMMI_GetCallPermissionWord(void) { return g.permission; }
uint32_t UIMMI_ViewEndOfCall(void) { return g.end_of_call; }

// Replaces all three answers together, so a test that changes one must pass the others again; 7, 1
// and 0 restore the start values.
void UIMMI_IdleViewLinksSetForTest(uint32_t permission, uint32_t end_of_call, uint8_t blocked) {
    g = Answers{permission, end_of_call, blocked};
}

}  // extern "C"
