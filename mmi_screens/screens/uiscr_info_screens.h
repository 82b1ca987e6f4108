// Information and test screens: small screens, each the open function of one
// menu node, that show values of the radio and refresh them while shown
// (levels, millionths, hundredths, a voltage, a counter), a timing screen
// that counts seconds in the status bar (node 407), a key and input test
// (node 250), a display test pattern (node 406) and a notice screen with a
// start and stop request (node 243). Values come from the "PERS task" as
// answers 0x1CE6 to request 0x1CE5.
// Runs in the "UIMMI_ENGINE task"; the seconds timer only posts a call.
#pragma once

#include <cstddef>
#include <cstdint>

struct Pw_Window;
struct Pw_GC;
struct OS_Message;

inline constexpr uint32_t UISCR_TEST_ROW_CHARS = 36;
inline constexpr uint32_t UISCR_KEY_TEST_EVENTS = 3;
inline constexpr uint32_t UISCR_SECONDS_PERIOD_MS = 1000;
inline constexpr uint32_t UISCR_SHEET_ROWS = 8;
inline constexpr uint32_t UISCR_SHEET_ROW_CHARS = 25;

// Values that mean "no value" in a 0x1CE6 answer.
inline constexpr uint16_t UISCR_NO_VALUE_LEVEL = 0xB0FF;    // nodes 241, 244
inline constexpr uint16_t UISCR_NO_VALUE_QUALITY = 0xF0FF;  // node 247

// Kinds of key-test events.
enum : uint8_t {
    UISCR_TEST_KEY_PRESSED = 1,
    UISCR_TEST_KEY_RELEASED = 2,
    UISCR_TEST_INPUT_ON = 3,
    UISCR_TEST_INPUT_OFF = 4,
    UISCR_TEST_VALUE = 5,
    UISCR_TEST_LETTER = 6,
    UISCR_TEST_SWITCH_ON = 7,
    UISCR_TEST_SWITCH_OFF = 8,
};

struct UISCR_TestEvent {
    uint8_t kind;  // 0 = none
    uint32_t code;
};

// The neighbour report of node 220: six entries (number, second field,
// level in tenths of dB; 2000 = empty).
inline constexpr uint32_t UISCR_NEIGHBOURS = 6;
struct UISCR_NeighbourEntry {
    uint16_t number;
    uint16_t second;
    uint16_t level;
};
struct UISCR_NeighbourList {
    uint32_t count;
    uint32_t current;
    UISCR_NeighbourEntry entries[UISCR_NEIGHBOURS];
};

// The key and input test's state.
struct UISCR_KeyTestState {
    Pw_Window* window;
    UISCR_TestEvent events[UISCR_KEY_TEST_EVENTS];  // newest first
    uint8_t values[2];
    uint8_t saved_key_option;
};

extern "C" {
// ---- node openers (parent, node id, value, extra)
void UISCR_InstallInfoScreenOpeners(void);
Pw_Window* UISCR_OpenInfoScreen(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra);

// ---- screen 243
uint8_t UISCR_IsScreen243Enabled(void);
// Clearing the flag closes an open node-243 screen.
void UISCR_SetScreen243Enabled(uint32_t on);
// Offered while the displayed record is in activity state 1 or its state word
// is 2; while the view is active only with the flag set.
uint8_t UISCR_IsScreen243Offered(uint8_t record);
void UISCR_SetIdleFlag(uint32_t value);  // = UISCR_SetScreen243Enabled

// ---- seconds counter (node 407)
// The count while the screen has the focus, else 0.
uint32_t UISCR_GetShownSeconds(void);

// ---- key and input test (node 250)
// An event for the test (kinds above); pushed in front of the history.
void UISCR_KeyTestPush(uint8_t kind, uint32_t code);
const UISCR_KeyTestState* UISCR_GetKeyTestState(void);
// One row of the test (36 characters).
void UISCR_FormatTestEvent(const UISCR_TestEvent* event, char* row, size_t size);

// ---- value texts
// "%hu.%02hu" of value / 100 and its remainder; none_text for no_value.
void UISCR_FormatHundredths(uint16_t value, uint16_t no_value, const char* none_text, char* out, size_t size);
// "%lu.%06lu" of value / 1000000 and its remainder.
void UISCR_FormatMillionths(uint32_t value, char* out, size_t size);
// "%d" of a valid level in -140..0, else "----".
void UISCR_FormatLevel(int32_t level, bool valid, char* out, size_t size);
// "%d.%d V" of t / 10 and t % 10, t = (raw + 50) / 100.
void UISCR_FormatVoltage(uint16_t raw, char* out, size_t size);
// "%ld" below 251, else "> 250".
void UISCR_FormatCount(uint32_t count, char* out, size_t size);
// A neighbour row (trunked "%02X %02X %4d", conventional by channel code);
// false for an empty entry (level 2000).
bool UISCR_FormatNeighbourRow(uint16_t number, uint16_t second, uint16_t level_tenths, bool trunked, bool current,
                              char* out, size_t size);

// ---- status sheet (node 254), built from signal 0x1C75
void UISCR_BuildStatusSheet(const OS_Message* msg);
// The number of rows + 1 (0 before the first build) and a row.
uint32_t UISCR_GetStatusSheetRowCount(void);
const char* UISCR_GetStatusSheetRow(uint32_t row);

// ---- neighbour list (node 220), from signal 0x1CE9
void UISCR_TakeNeighbourReport(const OS_Message* msg);
const UISCR_NeighbourList* UISCR_GetNeighbourList(void);

// ---- display test pattern (node 406)
void UISCR_PaintDisplayTest(Pw_GC* gc);

void UISCR_InfoScreensResetForTest(void);
// Tests: the seconds count (the wrap without 65535 seconds of waiting).
void UISCR_SetSecondsForTest(uint16_t count);
}
