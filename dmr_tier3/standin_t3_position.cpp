// Least forms of the position module (see the header).
#include "dmr_tier3/standin_t3_position.h"

#include <cstring>

#include "system/util_standin_log.h"

extern "C" {

// Answers with fixed zeros and false and keeps no state, so call order does not matter; the
// payload builder alone leaves a log entry.
uint8_t T3_PosDataOption(void) { return 0; }
void T3_PosStateValues(uint8_t* first, uint8_t* second) {
    if (first != nullptr) *first = 0;
    if (second != nullptr) *second = 0;
}
uint32_t T3_BuildPositionPayload(uint32_t kind, const GPS_Position*, uint8_t* out) {
    STANDIN_Call("T3_BuildPositionPayload", nullptr, kind);
    if (out == nullptr) return 0;
    // Clears 28 bytes whatever the kind, although the result is 0.
    std::memset(out, 0, 28);
    return 0;
}
bool T3_HasReservedEntry(void) { return false; }
bool T3_ListHoldsEntry(uint32_t, const uint8_t*) { return false; }
uint32_t T3_ListCount(void) { return 0; }
}
