// Stand-in: the location module's handlers of the "PERS task" dispatcher's
// numbers and its lists' reload (recorded).
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// 0x142C, 0x142D, 0x1C16 (body word 2 other than 1), 0x2828 (body byte 3 set).
void LOC_HandlePersMessage(OS_Message* msg);
// The location lists' reload of a configuration change.
void LOC_ReloadLists(uint32_t not_conventional, uint32_t selection, uint32_t feature_state);
}
