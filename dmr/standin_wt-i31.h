// The DMR layer's receive listener and busy tests as the receive-path
// control uses them. A stand-in until the DMR services are built: the
// registered record is kept for tests to call, the answers are settable.
#pragma once

#include <cstdint>

// The receive listener record: the slot-2 event report (one byte), the
// decide hook and the activity hook (either may be null).
struct DMR_RxListener {
    void (*event)(uint8_t report);
    void (*decide)(void);
    void (*activity)(void);
};

extern "C" {
void DMR_SetRxListener(const DMR_RxListener* listener);
void DMR_ClearRxListener(void);
bool DMR_IsCountBelowLimit(void);
uint8_t DMR_IsBusyStateTwo(void);
uint8_t DMR_IsBusyStateThree(void);

struct DMR_RxStandIn {
    DMR_RxListener listener;  // all null when none is registered
    bool count_below_limit;
    uint8_t busy_two, busy_three;
};
DMR_RxStandIn* DMR_RxStandInForTest(void);
}
