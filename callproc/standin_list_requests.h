// Stand-in until call processing's list selection requests (sub-commands
// 0..2 of 0x1C7E) exist: the requests that the application model handlers
// make of them, in their least form: each records its call (name, message,
// values) in the stand-ins' call log. Any task.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
void CP_ListRequestSelect(const OS_Message* msg, uint16_t list_id);
void CP_ListRequestToggle(uint32_t on, uint8_t node, uint8_t sub_address);
void CP_ListRequestSet(const OS_Message* msg);
}
