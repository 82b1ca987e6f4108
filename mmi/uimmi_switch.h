// The UI message switch: every group-0x1C message that passes the signal
// filter in the operational engine states comes here and is turned into
// its UI action (a record update, an indication, a pop-up, a screen
// signal, a request). One table row per number 0x1C0B..0x1D65 (347 rows)
// says what runs and what the switch answers. Runs in the
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t UIMMI_SWITCH_FIRST = 0x1C0B;
inline constexpr uint16_t UIMMI_SWITCH_LAST = 0x1D65;
inline constexpr uint32_t UIMMI_SWITCH_ROWS = UIMMI_SWITCH_LAST - UIMMI_SWITCH_FIRST + 1;
static_assert(UIMMI_SWITCH_ROWS == 347);

typedef void UIMMI_ScreensSink(const OS_Message* msg);

extern "C" {
// 1 when the number has an action (or the handler's own result), 0 when
// it is not handled here.
uint8_t UIMMI_DispatchSignal(OS_Message* msg);
// 1 for the numbers the filter takes from any radio, not only the one on
// display.
uint8_t UIMMI_IsSignalForAllRecords(const OS_Message* msg);

// Hands a message to the screens (GUI_DeliverSignal); the switch, the
// status handlers and the call view pass every message on through it.
void UIMMI_DeliverToScreens(const OS_Message* msg);
// Tests: where UIMMI_DeliverToScreens hands messages (null: the screens).
void UIMMI_SetScreensSinkForTest(UIMMI_ScreensSink* sink);
}
