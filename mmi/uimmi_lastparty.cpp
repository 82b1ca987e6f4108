// The last party and the list screens' actions.
#include "mmi/uimmi_lastparty.h"

namespace {
UIMMI_LastParty g_party{};
}

extern "C" {
void UIMMI_SetLastParty(uint32_t, const char*, uint32_t, uint16_t, const char*) {}
uint8_t UIMMI_HasLastParty(void) { return 0; }
void UIMMI_FormatPartyNumber(uint32_t) {}
const UIMMI_LastParty* UIMMI_GetLastParty(void) { return &g_party; }
void UIMMI_RegisterListQuestionBuilders(void) {}
void UIMMI_RegisterLastPartyBuilder(void) {}
void UIMMI_RegisterListActionBuilders(void) {}
void UIMMI_ShowListResultNotice(uint32_t) {}
void UIMMI_OpenDetailRecord(const uint8_t*) {}
uint32_t UIMMI_FillInfoLinesPopup(Pw_Window*, int32_t, uint32_t) { return 0; }
void UIMMI_LastPartyResetForTest(void) {}
}
