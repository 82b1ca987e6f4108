// The radio application's notices to the MMI: the indication notice 0x1C5C
// (kinds 0..25) and the system notice 0x1C65 (kinds 0..14), turned into
// indications, typed indications, status-bar refreshes and pop-ups. Runs in
// the "UIMMI_ENGINE task" from the UI message switch.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint16_t UIMMI_MSG_INDICATION_NOTICE = 0x1C5C;  // 24 bytes
inline constexpr uint16_t UIMMI_MSG_SYSTEM_NOTICE = 0x1C65;      // 20 bytes
inline constexpr uint16_t UIMMI_INDICATION_NOTICE_BYTES = 24;
inline constexpr uint16_t UIMMI_SYSTEM_NOTICE_BYTES = 20;
// Field offsets (big-endian): node at 10, u32 kind at 12, u32 value at 16,
// u8 flag at 20, u8 show flag at 21 (0x1C5C only).
inline constexpr uint32_t UIMMI_NOTICE_NODE_AT = 10;
inline constexpr uint32_t UIMMI_NOTICE_KIND_AT = 12;
inline constexpr uint32_t UIMMI_NOTICE_VALUE_AT = 16;
inline constexpr uint32_t UIMMI_NOTICE_FLAG_AT = 20;
inline constexpr uint32_t UIMMI_NOTICE_SHOW_AT = 21;

extern "C" {
void UIMMI_HandleIndicationNotice(const OS_Message* msg);  // 0x1C5C
void UIMMI_HandleSystemNotice(const OS_Message* msg);      // 0x1C65
}
