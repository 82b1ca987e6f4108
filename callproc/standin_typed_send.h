// Stand-in until call processing's typed status sends exist: a send of type 1
// or 2 is taken (recorded, its completion kept for tests to call), any other
// type refused.
// "PERS task".
#pragma once

#include <cstdint>

// Called at the end of a typed send with its result.
typedef void CP_TypedSendCompletion(uint32_t result);

extern "C" {
// True when a status send of type 1 or 2 started.
bool CP_StartTypedSend(uint8_t node, uint8_t sub_address, uint16_t channel, uint32_t zero, uint16_t status,
                       uint16_t value1, uint32_t value2, uint32_t type, CP_TypedSendCompletion* completion);
// ---- tests: calls the completion of the last send taken (once)
void CP_TypedSendCompleteForTest(uint32_t result);
void CP_TypedSendResetForTest(void);
}
