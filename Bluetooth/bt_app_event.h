// The Bluetooth manager's application events: an event code posted to the
// "PERS task" as message 0x1D61 (the MMI shows the call-state notices for
// it). Any task.
#pragma once

#include <cstdint>

inline constexpr uint16_t BT_MSG_APP_EVENT = 0x1D61;
inline constexpr uint16_t BT_APP_EVENT_BYTES = 36;

extern "C" {
// 0x1D61 {address block, u32 code, u32 value 0, empty text}.
void BT_PostAppEvent(uint32_t code);
}
