// Stand-in until the application models and the accessory connector exist:
// the short indication they post to the "PERS task".
// Any task.
#pragma once

#include <cstdint>

extern "C" {
// Posts `number` to the "PERS task": 12 bytes, no body, addressed to node 3
// sub-address 0 from the local node and sub-address.
void PERS_PostShortIndication(uint16_t number);
}
