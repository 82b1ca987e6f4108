// Audio activity link: datagrams {sequence, state} from and to port 8235,
// keep-alives while active, nothing while closed, one client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/nvs_audio_link.h"
#include "net/ipsock.h"
#include "radio_hw/dsp_audioctl.h"
#include "system/os_timer.h"
#include "tests/net/ip_test_interface.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_support.h"

namespace nvs_audio_link_test {

namespace {

using nettest::Ip;

constexpr uint32_t kRadio = Ip(192, 0, 2, 1);
constexpr uint32_t kComputer = Ip(192, 0, 2, 2);

struct Link {
    nettest::TestInterface wire;
    Link() {
        IPSOCK_Init(0, 1);
        IPSOCK_InitSettings();
        NVS_AudioLinkResetForTest();
        wire.Add(kRadio, Ip(255, 255, 255, 0), true);
    }
    ~Link() { wire.Remove(); }
    void Run() {
        while (drvtest::RunCalls(OS_TASK_CP) + drvtest::RunCalls(OS_TASK_PERS) != 0) {
        }
    }
    // The datagrams sent to the computer since the last call, as {sequence, state}.
    std::vector<std::string> Datagrams() {
        Run();
        std::vector<std::string> out;
        for (const auto& p : wire.sent) {
            if (p.at(9) != nettest::kProtoUdp) continue;
            EXPECT_EQ(nettest::DestinationOf(p), kComputer);
            EXPECT_EQ(nettest::SourceOf(p), kRadio);
            EXPECT_EQ(nettest::SourcePortOf(p), NVS_AUDIO_LINK_PORT);
            EXPECT_EQ(nettest::DestinationPortOf(p), NVS_AUDIO_LINK_PORT);
            const std::string payload = nettest::PayloadOf(p);
            EXPECT_EQ(payload.size(), 2u);
            if (payload.size() == 2) {
                out.push_back(std::to_string(static_cast<uint8_t>(payload[0])) + "," +
                              std::to_string(static_cast<uint8_t>(payload[1])));
            }
        }
        wire.sent.clear();
        return out;
    }
    void Activity(uint8_t state) {
        NVS_AudioActivityHook(state);
        Run();
    }
};

using V = std::vector<std::string>;

}  // namespace

class NvsAudioLink : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        ASSERT_TRUE(Load(1, trktest::TrunkedConfig("0x01EC03 = 192 0 2 1\n0x01EC04 = 192 0 2 2\n").Build(1)));
    }
};


TEST_F(NvsAudioLink, ChangesKeepAlivesAndTheClosedLink) {
    perstest::WithStore([] {
        Link link;
        // Closed: activity sends nothing.
        link.Activity(1);
        EXPECT_TRUE(link.Datagrams().empty());
        // Opened twice in a row: one client.
        NVS_PostOpenAudioLink();
        NVS_PostOpenAudioLink();
        link.Run();
        ASSERT_TRUE(NVS_IsAudioLinkReady());
        // A change to 1 is sent at once, then every 1000 ms.
        link.Activity(1);
        EXPECT_EQ(link.Datagrams(), (V{"0,1"}));
        OS_SleepMs(2050);
        EXPECT_EQ(link.Datagrams(), (V{"1,1", "2,1"}));
        // A change to 0: one datagram, keep-alives stop.
        link.Activity(0);
        OS_SleepMs(3000);
        EXPECT_EQ(link.Datagrams(), (V{"3,0"}));
        // Closing: nothing more is sent; the client goes once the socket is closed.
        NVS_PostCloseAudioLink();
        link.Run();
        EXPECT_FALSE(NVS_IsAudioLinkReady());
        EXPECT_FALSE(NVS_IsAudioLinkRegistered());
        link.Activity(1);
        EXPECT_TRUE(link.Datagrams().empty());
    });
}

TEST_F(NvsAudioLink, SequenceNumberWrapsAfter256Datagrams) {
    perstest::WithStore([] {
        Link link;
        NVS_PostOpenAudioLink();
        link.Run();
        ASSERT_TRUE(NVS_IsAudioLinkReady());
        std::vector<std::string> all;
        for (int i = 0; i < 257; ++i) {
            link.Activity(static_cast<uint8_t>(i % 2 == 0 ? 1 : 0));
            for (auto& d : link.Datagrams()) all.push_back(d);
        }
        ASSERT_EQ(all.size(), 257u);
        EXPECT_EQ(all.front(), "0,1");
        EXPECT_EQ(all[255], "255,0");
        EXPECT_EQ(all[256], "0,1");
        link.Activity(0);
    });
}

}  // namespace nvs_audio_link_test
