// Stand-in until the radio view's result and refusal steps, its record texts and the widget layer's list value setters are built: what the main display's lines call of them.
// Each call is recorded in the stand-in call log; answers are neutral
// (no record text, flag word 0, the other record is 1 - the current one,
// no own output among 0..5).
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;

extern "C" {
// ---- radio view steps
void UIMMI_ShowRefusalNotice(uint32_t reason);
void UIMMI_ResetViewStep(void);
void UIMMI_ShowCallResult(uint32_t word, uint8_t flag_a, uint8_t byte_b, uint32_t word_c, uint8_t kind);
// The main display's layout code for the indication lines.
void UIMMI_SetIndicationLines(uint32_t layout);
// Clears the mode text the status name B replaces.
void UIMMI_ClearModeText(void);
// Releases the view's pending item of channel event 22 (value 0 or 1).
void UIMMI_ReleaseViewItem(uint32_t which);
// ---- radio view record texts (0 / empty: the record gives none)
// The detail text of the record's identity 1..3 (buffer of 45 bytes).
bool UIMMI_GetRecordIdentityDetail1(uint8_t record, char* buffer);
bool UIMMI_GetRecordIdentityDetail2(uint8_t record, char* buffer);
bool UIMMI_GetRecordIdentityDetail3(uint8_t record, char* buffer);
void UIMMI_FormatRecordChannelText(uint8_t record, char* buffer, uint32_t size, uint32_t value);
void UIMMI_GetRecordStatusText(uint8_t record, char* buffer, uint32_t size);
void UIMMI_CopyRecordShortText(uint8_t record, char* buffer, uint32_t size);
uint32_t UIMMI_GetRecordFlagWord(uint8_t record);
uint8_t UIMMI_GetOtherRecordIndex(void);
// The output index (0..5) that is the radio's own output; 255: none of them.
uint32_t UIMMI_GetOwnOutputIndex(void);
// ---- widget layer
void GUI_SetWidgetListValue(uint16_t value, uint32_t word, uint32_t flag);
void GUI_SetWidgetValue16(Pw_Window* window, uint16_t value);
void GUI_RequestEntryAction(uint32_t value, uint32_t b, uint32_t type, uint32_t d);
}
