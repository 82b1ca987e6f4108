// Stand-in until the trunked main display's variant, call-party title and lines, status text and the call-alert record's alert count are built: what the main display's lines read of them.
// Variant and title are kept (settable, as the real ones are); the party
// lines and the status text are empty, the call record counts as idle and
// no alert is kept. Calls are recorded in the stand-in call log.
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
// ---- main display variant (0..3)
uint32_t UISCR_GetMainDisplayVariant(void);
void UISCR_SetMainDisplayVariant(uint32_t variant);
void UISCR_UpdateMainDisplayVariant(void);
// ---- call party title and lines
uint32_t UISCR_GetCallPartyTitle(void);  // UI text id, 0 = none
void UISCR_SetCallPartyTitle(uint32_t text_id);
const char* UISCR_GetCallPartyLine(uint32_t line);  // line 0 (A) or 1 (B)
const char* UISCR_GetTrunkedStatusText(void);
uint8_t UISCR_IsCallRecordIdle(void);
void UISCR_ShowCallRecordParty(void);
void UISCR_ShowIncomingParty(void);
// ---- call alerts
uint8_t UISCR_HasAlerts(void);
}
