// The DMR layer's slot-3 protocol handler: each handover step confirmed
// exactly once with its slot and event.
#include <gtest/gtest.h>

#include <vector>

#include "dmr/dmr_handler.h"
#include "radio_hw/rf_standin_sender.h"

namespace {

std::vector<std::vector<uint32_t>> g_reports;
void Seen(uint32_t slot, uint32_t event, uint32_t value) { g_reports.push_back({slot, event, value}); }

TEST(DmrHandler, ConfirmsActivateAndDeactivateOnceEach) {
    DMR_HandlerResetForTest();
    g_reports.clear();
    IOTXRX_SetHandlerReportHookForTest(Seen);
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
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0][0], 3u);
    EXPECT_EQ(g_reports[0][1], IOTXRX_HANDLER_ACTIVATED);
    EXPECT_EQ(DMR_GetHandlerRecord()->descriptor, &d);
    EXPECT_EQ(DMR_GetHandlerRecord()->active, 1);

    h->deactivate(IOTXRX_SLOT_NONE);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1][0], 3u);
    EXPECT_EQ(g_reports[1][1], IOTXRX_HANDLER_DEACTIVATED);
    EXPECT_EQ(DMR_GetHandlerRecord()->active, 0);

    h->radio_off();
    h->notice(7);
    EXPECT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(DMR_GetHandlerRecord()->radio_off_notices, 1u);
    EXPECT_EQ(DMR_GetHandlerRecord()->last_notice, 7u);

    EXPECT_EQ(h->busy(0), 0);
    DMR_SetBusyForTest(1);
    EXPECT_EQ(h->busy(0), 1);
    IOTXRX_SetHandlerReportHookForTest(nullptr);
    DMR_HandlerResetForTest();
}

}  // namespace
