// Stand-in until the trunked main display's variant, call-party title and lines, status text and the call-alert record's alert count are built (see the header).
#include "mmi_screens/screens/standin_trunked_main_display.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_variant = 0;
uint32_t g_title = 0;
}  // namespace

extern "C" {

uint32_t UISCR_GetMainDisplayVariant(void) { return g_variant; }
void UISCR_SetMainDisplayVariant(uint32_t variant) {
    STANDIN_Call("UISCR_SetMainDisplayVariant", nullptr, variant);
    g_variant = variant;
}
void UISCR_UpdateMainDisplayVariant(void) { STANDIN_Call("UISCR_UpdateMainDisplayVariant", nullptr); }
uint32_t UISCR_GetCallPartyTitle(void) { return g_title; }
void UISCR_SetCallPartyTitle(uint32_t text_id) {
    STANDIN_Call("UISCR_SetCallPartyTitle", nullptr, text_id);
    g_title = text_id;
}
const char* UISCR_GetCallPartyLine(uint32_t) { return ""; }
const char* UISCR_GetTrunkedStatusText(void) { return ""; }
uint8_t UISCR_IsCallRecordIdle(void) { return 1; }
void UISCR_ShowCallRecordParty(void) { STANDIN_Call("UISCR_ShowCallRecordParty", nullptr); }
void UISCR_ShowIncomingParty(void) { STANDIN_Call("UISCR_ShowIncomingParty", nullptr); }
uint8_t UISCR_HasAlerts(void) { return 0; }

}  // extern "C"
