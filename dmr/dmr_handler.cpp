// The DMR layer's protocol handler for slot 3 (see the header).
#include "dmr/dmr_handler.h"

#include "radio_hw/txrx_ctrl.h"

namespace {

// Lives as long as the program, so the pointer DMR_GetHandlerRecord gives out stays valid and
// shows later changes without being fetched again.
DMR_HandlerRecord g_record;
uint8_t g_busy;

void Activate(const IOTXRX_ModeDescriptor* descriptor) {
    g_record.descriptor = descriptor;
    g_record.active = 1;
    ++g_record.activations;
    // Reported last, so the record already shows the new state to whoever reacts to the
    // confirmation.
    IOTXRX_HandlerReport(DMR_HANDLER_SLOT, IOTXRX_HANDLER_ACTIVATED, 0);
}

void Deactivate(IOTXRX_HandlerArg /*partner*/) {
    // Only the active flag drops here; descriptor keeps pointing to the mode of the last
    // activation.
    g_record.active = 0;
    ++g_record.deactivations;
    IOTXRX_HandlerReport(DMR_HANDLER_SLOT, IOTXRX_HANDLER_DEACTIVATED, 0);
}

void RadioOff(void) { ++g_record.radio_off_notices; }
uint8_t Busy(uint32_t /*zero*/) { return g_busy; }

void Notice(uint32_t value) {
    ++g_record.notices;
    g_record.last_notice = value;
}

const IOTXRX_ProtocolHandler kHandler = {
    .partner_slot = IOTXRX_SLOT_NONE,
    .activate = Activate,
    .deactivate = Deactivate,
    .enter = nullptr,
    .leave = nullptr,
    .unused = {},
    .radio_off = RadioOff,
    .busy = Busy,
    .notice = Notice,
    .lock_notice = nullptr,
};

}  // namespace

extern "C" {
const IOTXRX_ProtocolHandler* DMR_ProtocolHandler(void) { return &kHandler; }
const DMR_HandlerRecord* DMR_GetHandlerRecord(void) { return &g_record; }
void DMR_SetBusyForTest(uint8_t busy) { g_busy = busy; }

void DMR_HandlerResetForTest(void) {
    // Overwrites the record in place, which keeps pointers from DMR_GetHandlerRecord usable across
    // a reset.
    g_record = DMR_HandlerRecord{};
    g_busy = 0;
}
}
