// The text-entry widget, its multi-tap table and the word wrapping.
// Runs in the "UIMMI_ENGINE task".
#include "gui/gui_texteditor.h"

#include <cstring>

extern "C" {

Pw_Window* GUI_CreateTextEditor(Pw_Window*, uint8_t) { return nullptr; }
Pw_Window* GUI_OpenTextEditor(Pw_Window* editor, uint32_t, const char*, const char*, uint32_t, uint32_t, uint32_t,
                              GUI_EditorCallback*) {
    return editor;
}
void GUI_EditorSetMaxLength(Pw_Window*, uint32_t) {}
void GUI_EditorSetMode(Pw_Window*, uint32_t) {}
void GUI_EditorSetModeParam(Pw_Window*, uint32_t) {}
uint32_t GUI_EditorGetModeParam(Pw_Window*) { return 0; }
void GUI_EditorSetChoice(Pw_Window*, uint32_t, uint32_t, uint32_t) {}
void GUI_EditorShowChoice(Pw_Window*, const char*, uint8_t) {}
void GUI_EditorSetText(Pw_Window*, const char*) {}
void GUI_GetEditorText(Pw_Window*, char* buffer, uint32_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
}
char* GUI_EditorTextPointer(Pw_Window*) { return nullptr; }
void GUI_EditorSetRequestReason(Pw_Window*, uint32_t) {}
void GUI_EditorSetValue(Pw_Window*, uint32_t) {}
uint32_t GUI_EditorGetValue(Pw_Window*) { return 0; }
void GUI_EditorMarkModified(Pw_Window*) {}
uint8_t GUI_EditorGetLastChar(Pw_Window*) { return 0; }
uint8_t GUI_EditorIsChoice(Pw_Window*) { return 0; }
void GUI_EditorSetMinLength(Pw_Window*, uint16_t) {}
void GUI_EditorSetBoxOption1(Pw_Window*, uint8_t) {}
void GUI_EditorSetBoxOption2(Pw_Window*, uint8_t) {}
uint8_t GUI_EditorRequestMode(Pw_Window*, uint32_t, uint32_t, uint32_t) { return 0; }
int GUI_IsCharAllowed(uint8_t, uint32_t) { return 0; }
uint8_t UIMMI_MultiTapNextChar(uint8_t, uint8_t, uint8_t*, uint32_t) { return 0; }
int UIMMI_MultiTapHasChoice(uint8_t, uint8_t, uint32_t) { return 0; }
int GUI_KeyToTapDigit(uint32_t, uint8_t*) { return 0; }
int32_t GUI_TextWidthInActiveStyle(uint32_t, char) { return 0; }
uint32_t GUI_WrapText(const char* text, uint32_t, uint8_t* all_fit, uint32_t, uint32_t, GUI_WrapLine* lines,
                      const char** rest) {
    if (lines != nullptr) lines[0].text[0] = '\0';
    if (all_fit != nullptr) *all_fit = 1;
    if (rest != nullptr) *rest = text != nullptr ? text + std::strlen(text) : nullptr;
    return 1;
}
void GUI_FormatWithText(const char*, int32_t, uint32_t, char* buffer, uint32_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
}
void GUI_FormatDefaultName(const char*, int32_t, char* buffer, uint32_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
}
void GUI_PaintTextEditor(Pw_GC*) {}
int GUI_TextEditorEvent(Pw_Event*) { return 0; }
void GUI_TextEditorResetForTest(void) {}
}
