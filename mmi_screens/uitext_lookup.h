// Text lookup by text id: the only reader of the user-interface database's
// texts (full texts, labels with their font, short labels, data-driven menu
// entry labels), with English built-in texts for the few that must show when
// database 2 is missing or empty. Runs in the caller's task; no state, every
// result goes into the caller's buffer.
#pragma once

#include <cstdint>

// A label as screens keep it: the font it is drawn in and up to 8 characters.
struct UIMMI_Label {
    uint32_t font;
    char text[9];
};

extern "C" {
char* UIMMI_GetText(uint32_t text_id, char* buffer, uint32_t size);
char* UIMMI_GetText491(char* buffer, uint32_t size);
void UIMMI_GetLabelText(uint32_t label_id, UIMMI_Label* label);
int UIMMI_LabelTextEquals(uint32_t label_id, const UIMMI_Label* label);
char* UIMMI_GetShortLabel(uint32_t label_id, char* buffer, uint32_t size);
char* UIMMI_GetMenuEntryLabel(uint32_t menu_entry, char* buffer, uint32_t size);
}
