// Least form of the conventional session's location link (see the header).
#include "dmr_tier3/standin_t3_location_link.h"

#include "system/util_standin_log.h"

extern "C" {
void T3_LocAttach(uint16_t channelIndex) { STANDIN_Call("T3_LocAttach", nullptr, channelIndex); }
void T3_LocDetach(void) { STANDIN_Call("T3_LocDetach", nullptr); }
void T3_LocLevel(uint16_t channelWord, int32_t level) {
    // The cast keeps the bit pattern, so a negative level wraps: -90 is recorded as 4294967206.
    STANDIN_Call("T3_LocLevel", nullptr, channelWord, static_cast<uint32_t>(level));
}
// The position pointer is not read, so null is accepted and the record holds only the counter and
// destination.
void T3_LocReport(uint32_t counter, uint32_t destination, const void*) {
    STANDIN_Call("T3_LocReport", nullptr, counter, destination);
}
void T3_LocCallEnded(void) { STANDIN_Call("T3_LocCallEnded", nullptr); }
}
