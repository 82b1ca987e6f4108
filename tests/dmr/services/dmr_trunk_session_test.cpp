// The trunked session functions: the layer-2 session configured from the
// trunking channel table (given frequencies with the current channel's
// attribute, or the channel word's own record), the notification hook
// around session and timeslot changes, and the system identity code split
// by its addressing model with the site-width conversions.
#include "dmr/services/dmr_trunk_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "callproc/core/cp_dmr_support.h"
#include "callproc/core/cp_radio_mode.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/dmr/l2/l2_support.h"
#include "tests/dmr/services/l2_recorder.h"
#include "tests/radio_hw/rf_support.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_state.h"

namespace dmr_trunk_session_test {

namespace {

using l2test::Result;

const SYSERR_EarlyReport* Report(uint32_t code) {
    for (unsigned i = SYSERR_RecentCount(); i-- > 0;) {
        if (SYSERR_RecentAt(i)->code == code) return SYSERR_RecentAt(i);
    }
    return nullptr;
}

// ---------------------------------------------------------------- system codes

// The split by model (bits 15-14): network and site widths 9/3, 7/5, 4/8,
// 2/10, partition in bits 1-0.
TEST(DmrTrunkSession, SystemCodeSplitsByModel) {
    const struct {
        uint16_t code;
        uint32_t model, network, site, width, partition;
    } cases[] = {
        {0x0000, 0, 0, 0, 3, 0},
        {0x3FFF, 0, 0x1FF, 0x7, 3, 3},
        {static_cast<uint16_t>(0 << 14 | 0x15A << 5 | 0x5 << 2 | 2), 0, 0x15A, 0x5, 3, 2},
        {static_cast<uint16_t>(1 << 14 | 0x5A << 7 | 0x13 << 2 | 1), 1, 0x5A, 0x13, 5, 1},
        {static_cast<uint16_t>(2 << 14 | 0x9 << 10 | 0xA5 << 2 | 3), 2, 0x9, 0xA5, 8, 3},
        {static_cast<uint16_t>(3 << 14 | 0x2 << 12 | 0x2B7 << 2 | 0), 3, 0x2, 0x2B7, 10, 0},
        {0xFFFF, 3, 0x3, 0x3FF, 10, 3},
    };
    for (const auto& c : cases) {
        const T3_SystemCode s = T3_SplitSystemCode(c.code);
        EXPECT_EQ(s.model, c.model) << std::hex << c.code;
        EXPECT_EQ(s.network, c.network) << std::hex << c.code;
        EXPECT_EQ(s.site, c.site) << std::hex << c.code;
        EXPECT_EQ(s.siteWidth, c.width) << std::hex << c.code;
        EXPECT_EQ(s.partition, c.partition) << std::hex << c.code;
    }
}

// A site value of a given width brought to the model's site width (only
// narrowing: a wider one is reported, 93), and a site number scaled down
// from a wider field; another model changes nothing.
TEST(DmrTrunkSession, SiteWidthConversions) {
    const Result r = l2test::OnDsp([] {
        const struct {
            uint32_t value, width, model, result;
            bool reported;
        } shifts[] = {
            {0x3FF, 10, 3, 0x3FF, false}, {0x3FF, 8, 3, 0xFF, false}, {0x1F, 3, 1, 0x7, false},
            {0x7, 5, 0, 0x7, true},       {0x55, 4, 7, 0x55, false},  {0xAB, 8, 2, 0xAB, false},
        };
        for (const auto& c : shifts) {
            SYSERR_ResetForTest();
            EXPECT_EQ(T3_SiteWidthShift(c.value, c.width, c.model), c.result) << c.value << " " << c.width;
            EXPECT_EQ(Report(T3_ERR_SITE_WIDTH) != nullptr, c.reported) << c.value << " " << c.width;
        }
        const struct {
            uint32_t model, site, width, result;
        } scales[] = {
            {0, 0x3F, 6, 0x7}, {2, 0xAB, 8, 0xAB}, {1, 0x3FF, 10, 0x1F}, {3, 0x5, 8, 0x5}, {9, 0x77, 10, 0x77},
        };
        for (const auto& c : scales) {
            EXPECT_EQ(T3_ScaleSiteNumber(c.model, c.site, c.width), c.result) << c.model << " " << c.site;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---------------------------------------------------------------- configure

// Network 0 of the trunked configuration is a Tier III network whose
// channel table has option B set; its first range (channels 1..1000) is
// given distinct base frequencies and attribute 7 here.
constexpr char kOverlay[] =
    "0x016402[0] = 403012500\n"
    "0x016403[0] = 413012500\n"
    "0x016406[0] = 7\n";
constexpr uint32_t kRx5 = 403012500 + 4 * 12500;  // channel 5
constexpr uint32_t kTx5 = 413012500 + 4 * 12500;

std::vector<uint32_t>& HookCalls() {
    static std::vector<uint32_t> v;
    return v;
}
void Hook(uint32_t value) { HookCalls().push_back(value); }
void Event(uint16_t, uint32_t, uint32_t, int16_t, uint16_t, uint16_t, uint32_t, uint16_t) {}

// Database 1: the trunked configuration with the overlay (kept alive for
// the process).
void LoadTrunkedConfig() {
    static const std::vector<uint8_t> image = trktest::TrunkedConfig(kOverlay).Build();
    rftest::NoDatabases();
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
    ASSERT_TRUE(DB_IsLoaded(1));
}

// Runs the body with the channel table of network 0 loaded, layer 2 opened
// with the recorders and the hook installed (on timeslot 2 of channel 5).
template <typename Body>
Result OnTable(Body body) {
    static std::function<void()> b;
    b = body;
    return l2test::OnDsp([] {
        LoadTrunkedConfig();
        rftest::SetBoard();  // the band plan of the on-raster test
        TRK_ChannelTableResetForTest();
        TRK_LoadChannelTable(trktest::kTier3Network);
        CP_RadioModeResetForTest();
        DMR_TrunkResetForTest();
        SYSERR_ResetForTest();
        l2rec::Install(100, true);
        HookCalls().clear();
        DMR_TrunkSetSessionHook(Hook, DMR_L2_SLOT2 | 5);
        b();
    });
}

// Given frequencies are used as they are, with the attribute of the current
// channel pair's channel; without them the channel word's own record gives
// both frequencies and the attribute. The radio mode becomes DMR, the hook
// hears 0 first, and the rest is passed through.
TEST(DmrTrunkConfigure, FrequenciesAndAttributeFromTheChannelTable) {
    const Result r = OnTable([] {
        TRK_SetCurrentChannelPair(5, 0);
        void* session = DMR_TrunkSessionConfigure(DMR_L2_SLOT1 | 9, 451000000, 461000000, 3, 0x1234, 2, Event);
        EXPECT_EQ(session, l2rec::SessionToken());
        EXPECT_EQ(CP_GetRadioModeRecord()->mode, 3u);
        EXPECT_EQ(HookCalls(), std::vector<uint32_t>{0});
        ASSERT_EQ(l2rec::L().configures.size(), 1u);
        const l2rec::Configure& c = l2rec::L().configures[0];
        EXPECT_EQ(c.value1, 451000000u);
        EXPECT_EQ(c.value2, 461000000u);
        EXPECT_EQ(c.value3, 7u);
        EXPECT_EQ(c.value4, 0u);
        EXPECT_EQ(c.byte1, IOTXRX_ChannelOnRaster(451000000) ? 1 : 0);
        EXPECT_EQ(c.byte2, 1);
        EXPECT_EQ(c.channel_word, DMR_L2_SLOT1 | 9);
        EXPECT_EQ(c.channel_mode, 3u);
        EXPECT_EQ(c.channel_code, 0x1234);
        EXPECT_EQ(c.link_type, 2u);
        EXPECT_EQ(c.radio_value, CP_ReadDmrOption(2));
        EXPECT_EQ(c.callback, &Event);

        DMR_TrunkSessionConfigure(DMR_L2_SLOT2 | 5, 0, 0, 0, 0, 0, Event);
        ASSERT_EQ(l2rec::L().configures.size(), 2u);
        const l2rec::Configure& d = l2rec::L().configures[1];
        EXPECT_EQ(d.value1, kRx5);
        EXPECT_EQ(d.value2, kTx5);
        EXPECT_EQ(d.value3, 7u);
        EXPECT_EQ(d.byte1, IOTXRX_ChannelOnRaster(kRx5) ? 1 : 0);
        EXPECT_EQ(Report(DMR_ERR_TRUNK_NO_CHANNEL), nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A current channel outside the table while frequencies are given is
// reported (84, with the channel and 4) and the session still configured;
// a channel word outside the table without frequencies is a fatal stop.
TEST(DmrTrunkConfigure, ChannelOutsideTheTable) {
    const Result r = OnTable([] {
        TRK_SetCurrentChannelPair(1500, 0);
        DMR_TrunkSessionConfigure(DMR_L2_SLOT1 | 9, 451000000, 461000000, 3, 0, 0, Event);
        const SYSERR_EarlyReport* e = Report(DMR_ERR_TRUNK_NO_CHANNEL);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->aux1, 1500u);
        EXPECT_EQ(e->aux2, 4u);
        ASSERT_EQ(l2rec::L().configures.size(), 1u);
        EXPECT_EQ(l2rec::L().configures[0].value1, 451000000u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;

    const Result stop = OnTable([] { DMR_TrunkSessionConfigure(DMR_L2_SLOT1 | 1500, 0, 0, 3, 0, 0, Event); });
    EXPECT_TRUE(stop.fatal);
}

// The hook hears 0 before a session ends and before a timeslot of its own
// channel word's slots is removed; not for another timeslot, nor for an
// added one, nor once cleared.
TEST(DmrTrunkConfigure, SessionHookAroundEndAndTimeslots) {
    const Result r = OnTable([] {
        DMR_TrunkEndSession(l2rec::SessionToken());
        EXPECT_EQ(HookCalls(), std::vector<uint32_t>{0});
        EXPECT_EQ(l2rec::L().ended, std::vector<void*>{l2rec::SessionToken()});
        DMR_TrunkRemoveTimeslot(DMR_L2_SLOT1);
        DMR_TrunkAddTimeslot(DMR_L2_SLOT2);
        EXPECT_EQ(HookCalls().size(), 1u);
        DMR_TrunkRemoveTimeslot(DMR_L2_SLOT2);
        EXPECT_EQ(HookCalls().size(), 2u);
        DMR_TrunkClearSessionHook();
        DMR_TrunkRemoveTimeslot(DMR_L2_SLOT2);
        DMR_TrunkEndSession(nullptr);
        EXPECT_EQ(HookCalls().size(), 2u);
        EXPECT_EQ(l2rec::L().added, std::vector<uint16_t>{DMR_L2_SLOT2});
        EXPECT_EQ(l2rec::L().removed, (std::vector<uint16_t>{DMR_L2_SLOT1, DMR_L2_SLOT2, DMR_L2_SLOT2}));
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace dmr_trunk_session_test
