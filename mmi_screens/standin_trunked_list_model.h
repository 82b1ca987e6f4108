// Stand-in until the trunked channel list model exists: it takes message
// 0x2C10 (the trunked list changed) and frees the entry copy that comes
// with it.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

extern "C" {
// 0x2C10: keeps the header fields for tests and frees the entries.
void UILIST_TakeTrunkedList(const OS_Message* msg);
// Messages taken since the reset; the last one's count, stored count and
// entry byte (null: not wanted).
uint32_t UILIST_TrunkedListsForTest(uint8_t* count, uint8_t* stored_count, uint8_t* entry_byte);
void UILIST_TrunkedListResetForTest(void);
}
