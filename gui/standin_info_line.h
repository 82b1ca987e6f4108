// Stand-in until the information-line module lands: the record of the information line shown, held here with a test setter, and the module's calls the menu hooks make.
// GUI_GetInfoLineRecord answers null while no line is shown; the other calls
// record themselves in the stand-in call log.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

inline constexpr uint32_t GUI_INFO_LINE_TEXT_CHARS = 24;

// The information line shown (fields by role).
struct GUI_InfoLineRecord {
    uint32_t id;
    uint32_t kind;       // 1..4, 17..19
    uint32_t flags;      // flag word
    uint16_t number;
    uint32_t state;      // line state
    uint16_t second_number;
    uint8_t line_class;  // 0..14
    uint8_t class_detail;
    uint16_t code;
    uint8_t busy;
    uint8_t answerable;
    char text1[GUI_INFO_LINE_TEXT_CHARS + 1];
    char text2[GUI_INFO_LINE_TEXT_CHARS + 1];
    uint16_t value;  // the line module's value
};

extern "C" {
// The line shown, or null while none is.
const GUI_InfoLineRecord* GUI_GetInfoLineRecord(void);
// Marks the open screens that asked for a refresh.
void GUI_MarkScreensForRefresh(uint32_t value);
// The line's two numbers to the MMI's message handling, its two texts to the
// MMI's text handling.
void UIMMI_TakeInfoLineNumbers(uint16_t number, uint16_t second_number);
void UIMMI_TakeInfoLineTexts(const char* text1, const char* text2);

// Tests: the line shown (null: none).
void GUI_SetInfoLineRecordForTest(const GUI_InfoLineRecord* record);
}
