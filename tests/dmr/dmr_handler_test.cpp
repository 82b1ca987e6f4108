// The DMR layer's slot-3 protocol handler: each handover step is confirmed
// to the transceiver controller, which takes slot 3 as current on the
// activation and none on the deactivation.
#include <gtest/gtest.h>

#include <vector>

#include "dmr/dmr_handler.h"
#include "radio_hw/txrx_ctrl.h"

namespace {

TEST(DmrHandler, ConfirmsActivateAndDeactivateOnceEach) {
    DMR_HandlerResetForTest();
    IOTXRX_ControllerResetForTest();
    const IOTXRX_ProtocolHandler* h = DMR_ProtocolHandler();
    EXPECT_EQ(h->partner_slot, IOTXRX_SLOT_NONE);
    EXPECT_EQ(h->enter, nullptr);
    EXPECT_EQ(h->leave, nullptr);
    EXPECT_EQ(h->lock_notice, nullptr);
    ASSERT_NE(h->radio_off, nullptr);
    ASSERT_NE(h->notice, nullptr);

    IOTXRX_ModeDescriptor d{};
    d.kind = 3;
    h->activate(&d);
    EXPECT_EQ(IOTXRX_CurrentSlot(), 3u);
    EXPECT_EQ(DMR_GetHandlerRecord()->descriptor, &d);
    EXPECT_EQ(DMR_GetHandlerRecord()->active, 1);

    h->deactivate(IOTXRX_SLOT_NONE);
    EXPECT_EQ(IOTXRX_CurrentSlot(), IOTXRX_SLOT_NONE);
    EXPECT_EQ(DMR_GetHandlerRecord()->active, 0);

    h->radio_off();
    h->notice(7);
    EXPECT_EQ(IOTXRX_CurrentSlot(), IOTXRX_SLOT_NONE);
    EXPECT_EQ(DMR_GetHandlerRecord()->radio_off_notices, 1u);
    EXPECT_EQ(DMR_GetHandlerRecord()->last_notice, 7u);

    EXPECT_EQ(h->busy(0), 0);
    DMR_SetBusyForTest(1);
    EXPECT_EQ(h->busy(0), 1);
    IOTXRX_ControllerResetForTest();
    DMR_HandlerResetForTest();
}

}  // namespace
