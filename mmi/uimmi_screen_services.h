// The MMI engine's services to the GUI toolkit and the screens: the font
// handle of a text style, the radio view records' current positions, the
// option requests to the "PERS task", the information line's hand-over, the
// keypad input function screens install and the display mode's inactivity
// flag. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

inline constexpr uint32_t UIMMI_TEXT_STYLE_COUNT = 36;
inline constexpr uint32_t UIMMI_RECORD_POSITIONS = 4;

extern "C" {
// The font handle of a text style: the style itself, which the current
// display's theme resolves when it draws (aliases, the default font). A
// style of 36 or more is reported (622) and gives the default (style 0).
uint32_t UIMMI_GetFontForStyle(uint32_t style);

// The radio view record's current position 0..3 (records 0 and 1); the
// records start at position 0. A position above 3 or a record above 1 is
// ignored.
void UIMMI_SetRecordPosition(uint8_t record, uint8_t position);
uint8_t UIMMI_GetRecordPosition(uint8_t record);
// 1 when the record's current position is 0.
bool UIMMI_IsRecordAtFirstPosition(uint8_t record);

// The radio view's option request: the feature request 0x1C5B {kind,
// operation (flag: 0 set, 1 reset, 3 set), value}.
void UIMMI_RequestPersOption(uint32_t kind, uint32_t flag, uint32_t value);
// The current value of an option: the feature query 0x1C59 {kind}; the
// answer comes back as a status-bar signal.
void UIMMI_RequestOptionValue(uint32_t kind);

// The information line's kind-3 numbers to the message handling (kept for
// the message screens) and its texts to the text handling (the send
// confirmation of the information-line action).
void UIMMI_TakeInfoLineNumbers(uint16_t number, uint16_t second_number);
void UIMMI_TakeInfoLineTexts(const char* text1, const char* text2);
// The last numbers taken (0, 0 before any).
void UIMMI_GetInfoLineNumbers(uint16_t* number, uint16_t* second_number);

// The keypad input function screens install: the engine takes no key
// through it (0: not consumed), keys reach the screens as key events.
int UIMMI_GetKeypadInput(void* data, uint32_t key);

// The display mode's inactivity flag (clear at start).
void UIMMI_SetInactivityWanted(uint8_t wanted);
uint8_t UIMMI_IsInactivityWanted(void);

// Tests and the start: positions 0, no numbers, flag clear.
void UIMMI_ScreenServicesReset(void);
}
