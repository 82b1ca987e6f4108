// Stand-in until call processing's list (zone) change exists: the request
// to change to a list for a requester is recorded in the stand-in call log
// (list id, requester node and sub-address) and does nothing more; the
// default radio has one zone. Any task.
#pragma once

#include <cstdint>

extern "C" {
void CP_RequestListChange(uint8_t node, uint8_t sub_address, uint16_t list_id);
}
