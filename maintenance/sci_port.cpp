// Stand-in for the serial command interface's port state until the
// interface is built (see sci_port.h).
#include "maintenance/sci_port.h"

#include <cstring>

#include "radio_hw/sci_requests.h"
#include "system/os_heap.h"
#include "system/os_timer.h"

namespace {
SCI_PortState g{};
}  // namespace

extern "C" {

void SCI_ReleasePortRecord(void) {
    if (g.record != nullptr) OS_Free(g.record);
    g.record = nullptr;
}

void SCI_OnReceiveTimer(void) {
    if (g.record == nullptr) return;
    g.receive_timeouts++;
}

void SCI_OnDelayTimer(void) {
    if (g.record != nullptr && g.suppressed == 0 && g.record->mode == SCI_MODE_DELAYED_SWITCH) {
        // Port settings, link mode and the receive timer of the switched port.
        g.delayed_switches++;
        if (g.receive_timer != nullptr) OS_TimerStart(g.receive_timer, SCI_RECEIVE_TIME_MS);
    }
    if (g.delay_timer != nullptr) OS_TimerDelete(&g.delay_timer);
}

SCI_PortRecord* SCI_OpenRecordForTest(uint32_t mode) {
    g.record = static_cast<SCI_PortRecord*>(OS_Malloc(sizeof(SCI_PortRecord)));
    std::memset(g.record, 0, sizeof(SCI_PortRecord));
    g.record->mode = mode;
    if (g.receive_timer == nullptr) g.receive_timer = OS_TimerCreate(SCI_ReceiveTimerExpiry);
    return g.record;
}

void SCI_StartDelayTimerForTest(void) {
    if (g.delay_timer == nullptr) g.delay_timer = OS_TimerCreate(SCI_DelayTimerExpiry);
    OS_TimerStart(g.delay_timer, SCI_DELAY_TIME_MS);
}

void SCI_SetSuppressedForTest(bool suppressed) { g.suppressed = suppressed ? 1 : 0; }

const SCI_PortState* SCI_GetPortState(void) { return &g; }

void SCI_ResetForTest(void) { g = SCI_PortState{}; }

}  // extern "C"
