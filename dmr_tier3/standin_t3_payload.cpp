// Stand-in until the tests place the payload-channel machine through its
// own entries (see the header).
#include "dmr_tier3/standin_t3_payload.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_formats.h"

extern "C" {

void T3_StandinSetTxInterruptRunning(bool running) { T3_SetTxInterruptRunningForTest(running); }
void T3_StandinSetCallFsmState(uint32_t state) { T3_CallFsmPlaceForTest(state, T3_GetCurrentCallRecord()); }
void T3_StandinSetCurrentCallRecord(const T3_CallRecord* record) {
    T3_CallRecord copy{};
    if (record != nullptr) std::memcpy(&copy, record, sizeof copy);
    T3_CallFsmPlaceForTest(T3_GetCallFsmState(), &copy);
}
}
