// The Tier III protocol operations in a boot with virtual time: the table
// the trunking core finds, the pure operations, the slot-use rules, and one
// acquisition on the real layer 2 followed through its link status reports
// (stale handle, release, the end of the release), the stop chain.
#include "dmr_tier3/procedures/t3_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "tests/dmr_tier3/t3_support.h"
#include "dmr/mac/dmr_mac.h"
#include "radio_hw/rx_status.h"
#include "tests/dmr/l2/l2_support.h"
#include "tests/dmr/mac/mac_support.h"
#include "tests/drivers/driver_support.h"
#include "tests/radio_hw/rf_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace t3_ops_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

std::vector<TRK_ChannelCheckRecord> g_status;
void Heard(const TRK_ChannelCheckRecord* r) { g_status.push_back(*r); }

bool HasCode(uint32_t code) {
    for (const auto& r : g_status) {
        if (r.code == code) return true;
    }
    return false;
}

void Settle() {
    for (int i = 0; i < 50 && dsptest::RunCalls(OS_TASK_CP) != 0; ++i) {
    }
}

// Virtual time passes; the "CP task" then runs what was posted.
void WaitMs(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 50) {
        cyg_thread_delay((50 + OS_TICK_MS - 1) / OS_TICK_MS);
        Settle();
    }
}

drvtest::Result Boot(const std::function<void()>& body) {
    return OnBoard([&body] {
        trktest::ForgetTrunkingModules();
        T3_JobQueueForgetForTest();
        T3_OpsResetForTest();
        SYSERR_ResetForTest();
        g_status.clear();
        T3_JobQueueOpen();
        body();
    });
}

TEST(T3Ops, TheCoreFindsTheTierIIITable) {
    ASSERT_NE(TRK_FindProtocolOps(TRK_PROTOCOL_DMR_TIER3), nullptr);
    EXPECT_EQ(TRK_FindProtocolOps(TRK_PROTOCOL_DMR_TIER3)->protocol_word, 0x02000000u);
    EXPECT_EQ(TRK_FindProtocolOps(TRK_PROTOCOL_DMR_TIER3)->spare15, &T3_OpAcquireChannel);
    EXPECT_EQ(TRK_FindProtocolOps(TRK_PROTOCOL_DMR_TIER3)->protocol_query, &T3_OpReleaseChannel);
}

TEST(T3Ops, PureOperations) {
    struct Compare {
        uint32_t a, b, want;
    };
    for (const Compare c : {Compare{0x0101, 0x0101, 2}, Compare{0x0101, 0x0102, 0}, Compare{0x0100, 0x0103, 1},
                            Compare{0x0100, 0x0100, 1}, Compare{0x0100, 0x0204, 0}}) {
        EXPECT_EQ(T3_OpCompareChannels(c.a, c.b), c.want) << std::hex << c.a << " " << c.b;
    }
    EXPECT_EQ(T3_OpChannelHasSlot(0x4281), 1u);
    EXPECT_EQ(T3_OpChannelHasSlot(0x4280), 0u);
    EXPECT_EQ(T3_OpSpare8(), 1u);

    t3test::Reports reports;
    EXPECT_EQ(T3_OpResponseTimeMs(0, 7), 60u);
    EXPECT_EQ(T3_OpResponseTimeMs(2, 0), 0u);
    EXPECT_EQ(T3_OpSpare18(0), 1u);
    EXPECT_EQ(T3_OpSpare18(1), 0u);
    EXPECT_EQ(reports.codes(), (std::vector<uint32_t>{T3_ERR_RESPONSE_KIND, T3_ERR_SPARE18_FLAG}));
}

TEST(T3Ops, SlotUseFollowsTheCoreControlChannel) {
    const auto r = Boot([] {
        TRK_SetControlChannel(0x0005, 1, 0, 0);
        T3_SetSlotUse(T3_TIMESLOT_1, T3_SLOT_CONTROL);
        T3_SetSlotUse(T3_TIMESLOT_2, T3_SLOT_SECOND_CC);
        struct Case {
            uint16_t word;
            uint32_t want;
        };
        for (const Case c : {Case{0x4005, T3_SLOT_CONTROL}, Case{0x8005, T3_SLOT_SECOND_CC},
                             Case{0xC005, T3_SLOT_UNUSED}, Case{0x4006, T3_SLOT_UNUSED}}) {
            EXPECT_EQ(T3_GetSlotUse(c.word), c.want) << std::hex << c.word;
        }
        EXPECT_EQ(T3_GetControlChannelSlotUse(), T3_SLOT_UNUSED) << "the core's word names no timeslot";
        T3_SetSlotUse(T3_TIMESLOTS_BOTH, T3_SLOT_PAYLOAD);
        EXPECT_EQ(T3_GetSlotUse(0xC005), T3_SLOT_PAYLOAD);
        TRK_SetControlChannel(0xC005, 1, 0, 0);
        EXPECT_EQ(T3_GetControlChannelSlotUse(), T3_SLOT_PAYLOAD);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The trunked configuration (the own address) as database 1, layer 2 on the
// radio's own air.
class T3OpsOnSite : public trktest::TrunkedDbFixture {
    void Edit(trktest::TrunkedConfig& c) override {
        c.Apply("0x018C00 = 0\n");
        c.Set(0x016907, trktest::kTier3Network, {3}).Set(0x016908, trktest::kTier3Network, {5});
    }
};

// One control channel acquired with given frequencies on the real layer 2
// (its set-up answered by the test).
// A report with a handle other than the accepted one is dropped (454); while
// releasing only status 1 reaches the callback, and it clears the core's
// control channel; a second release finds nothing held.
TEST_F(T3OpsOnSite, AcquireReportAndRelease) {
    const auto r = l2test::OnDsp([] {
        rftest::SetBoard();
        trktest::ForgetTrunkingModules();
        DMR_L2OpsResetForTest();
        DMR_L2SessionResetForTest();
        T3_JobQueueForgetForTest();
        T3_OpsResetForTest();
        SYSERR_ResetForTest();
        g_status.clear();
        T3_JobQueueOpen();
        TRK_SetCurrentNetwork(trktest::kTier3Network);
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        TRK_LoadChannelTable(trktest::kTier3Network);
        t3test::Reports reports;
        constexpr uint16_t kChannel = 0xC005;
        T3_OpAcquireChannel(kChannel, 450000000, 460000000, 1, T3_SLOT_CONTROL, 1, Heard);
        // The radio's set-up never answers here: the session's once-a-second
        // level report (-1400) is the link status that frees the timeslots.
        WaitMs(1100);
        EXPECT_TRUE(HasCode(0));
        EXPECT_EQ(T3_BusyTimeslots(), 0);
        ASSERT_FALSE(g_status.empty());
        EXPECT_EQ(g_status.front().code, T3_LINK_ACQUIRING);
        EXPECT_TRUE(T3_IsLinkAttached());
        EXPECT_TRUE(T3_IsChannelHeld());
        EXPECT_EQ(TRK_GetControlChannel() & 0x0FFF, 5);
        EXPECT_EQ(T3_GetControlChannelSlotUse(), T3_SLOT_CONTROL);

        const uint32_t handle = DMR_L2GetSequence();
        EXPECT_NE(handle, 0u) << "the session tuned";
        T3_LinkStatus(kChannel, handle, 16, -700, 0xF0FF, 0xB0FF, 7, 0xFFFF);  // sync: code 5
        Settle();
        EXPECT_EQ(g_status.back().code, 5u);
        EXPECT_EQ(g_status.back().value, 7u);
        EXPECT_EQ(T3_GetLinkState(), 5u);
        // The code each status bit of the link layer reports.
        struct Bit {
            uint32_t bit, code;
        };
        for (const Bit b : {Bit{1, 1}, Bit{2, 2}, Bit{4, 3}, Bit{8, 4}, Bit{16, 5}, Bit{32, 5}, Bit{64, 6},
                            Bit{128, 7}, Bit{256, 8}, Bit{512, 10}, Bit{1024, 0}, Bit{2048, 5}, Bit{4096, 0},
                            Bit{0x8000, 9}, Bit{0x10000, 10}}) {
            T3_LinkStatus(kChannel, handle, b.bit, -700, 0xF0FF, 0xB0FF, 7, 0xFFFF);
            Settle();
            EXPECT_EQ(g_status.back().code, b.code) << b.bit;
        }

        const size_t before = g_status.size();
        T3_LinkStatus(kChannel, handle + 7, 4, -700, 0xF0FF, 0xB0FF, 0, 0xFFFF);
        Settle();
        EXPECT_EQ(g_status.size(), before) << "a stale handle's report is dropped";
        EXPECT_EQ(std::count(reports.codes().begin(), reports.codes().end(), T3_ERR_STALE_HANDLE), 1);

        g_status.clear();
        EXPECT_EQ(T3_OpReleaseChannel(), 1u);
        Settle();
        EXPECT_FALSE(T3_IsChannelHeld());
        T3_LinkStatus(kChannel, handle, 4, -700, 0xF0FF, 0xB0FF, 0, 0xFFFF);
        DMR_MacTuneDone(0, 0);  // the set-up ends; the session stops
        WaitMs(500);
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
        for (const auto& st : g_status) EXPECT_EQ(st.code, 1u) << "only the end of the release is reported";
        ASSERT_TRUE(HasCode(1)) << "the release ends with status 1";
        EXPECT_EQ(TRK_GetControlChannel(), 0);
        EXPECT_FALSE(T3_IsLinkAttached());
        EXPECT_EQ(T3_GetSlotUse(kChannel), T3_SLOT_UNUSED);

        g_status.clear();
        EXPECT_EQ(T3_OpReleaseChannel(), 0u) << "nothing held";
        Settle();
        EXPECT_TRUE(g_status.empty());
        EXPECT_EQ(T3_BusyTimeslots(), 0) << "the status job released the timeslots";
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(T3Ops, UnknownLinkBitAndCoreEventKindAreReported) {
    const auto r = Boot([] {
        t3test::Reports reports;
        T3_LinkStatus(0x4009, 0, 0x20000, -1400, 0xF0FF, 0xB0FF, 0, 0xFFFF);
        const T3_CoreEventRequest bad{5, 0x4005, 0};
        T3_RequestCoreEvent(&bad);
        Settle();
        EXPECT_EQ(reports.codes(), (std::vector<uint32_t>{T3_ERR_LINK_BIT, T3_ERR_CORE_EVENT_KIND}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

uint32_t g_stopResult = 0xFFFF;
uint32_t g_stops = 0;
void Stopped(uint32_t result) {
    g_stopResult = result;
    ++g_stops;
}

// Mode 2 ends the chain after call control; the stop job runs from the
// queue, not from the request.
TEST(T3Ops, StopChainModeTwoEndsAfterCallControl) {
    const auto r = Boot([] {
        g_stops = 0;
        T3_RequestStop(Stopped, 2);
        EXPECT_EQ(g_stops, 0u);
        Settle();
        EXPECT_EQ(g_stops, 1u);
        EXPECT_EQ(T3_GetStopChainState(), 4u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

namespace {

// Classification of a heard system code against the site parameters of the
// trunked configuration's Tier III network (network 5, site 3 listed); the
// response time by the network's repeat counts.
TEST_F(T3OpsOnSite, ClassifyAgainstTheSiteParameters) {
    const auto r = Boot([] {
        TRK_SetCurrentNetwork(trktest::kTier3Network);
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        T3_LoadSiteParameters(trktest::kTier3Network);
        const TRK_ChannelClass own = T3_OpClassifyChannel(0x428C);
        EXPECT_EQ(own.system_class, TRK_CLASS_ACCEPTABLE);
        EXPECT_EQ(own.acceptable, 1);
        EXPECT_EQ(own.code, 0x428C);
        const TRK_ChannelClass foreign = T3_OpClassifyChannel(0x7F8C);  // network 127
        EXPECT_EQ(foreign.system_class, TRK_CLASS_NOT_ACCEPTABLE);
        EXPECT_EQ(foreign.rank, 0);
        EXPECT_EQ(foreign.code, 0x7F8C);
        EXPECT_EQ(foreign.acceptable, 0);
        EXPECT_EQ(foreign.lesser, 0);
        // The response time waits 60 ms for each of the network's repeats.
        EXPECT_EQ(T3_OpResponseTimeMs(1, 0), 480u);
        EXPECT_EQ(T3_OpResponseTimeMs(1, 1), 600u);
        T3_UnloadSiteParameters();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace t3_ops_test
