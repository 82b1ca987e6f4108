// Analog signalling's services: radio-event listeners, key class, data
// packet header words.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/driver_support.h"
#include "signalling/sig_services.h"

namespace {

std::vector<uint32_t> g_heard;
void ListenerA(uint32_t code) { g_heard.push_back(code); }
void ListenerB(uint32_t code) { g_heard.push_back(code + 1000); }
void ListenerC(uint32_t code) { g_heard.push_back(code + 2000); }

TEST(SigRadioEvents, ListIsSetUpOnceAndCallsInOrder) {
    const drvtest::Result r = drvtest::OnBoard([] {
        SIG_ResetForTest();
        g_heard.clear();
        EXPECT_EQ(SIG_AddRadioEventListener(ListenerA), 0u);  // not initialised
        SIG_NotifyRadioEvent(1);
        EXPECT_TRUE(g_heard.empty());
        SIG_InitRadioEventList();
        EXPECT_EQ(SIG_AddRadioEventListener(ListenerA), 1u);
        EXPECT_EQ(SIG_AddRadioEventListener(ListenerA), 1u);  // not twice
        EXPECT_EQ(SIG_AddRadioEventListener(ListenerB), 1u);
        EXPECT_EQ(SIG_AddRadioEventListener(ListenerC), 1u);  // grows past 2
        EXPECT_EQ(SIG_RadioEventListenerCount(), 3u);
        SIG_BroadcastRadioEvent(7);
        EXPECT_EQ(g_heard, (std::vector<uint32_t>{7, 1007, 2007}));
        SIG_RemoveRadioEventListener(ListenerB);
        g_heard.clear();
        SIG_NotifyRadioEvent(8);
        EXPECT_EQ(g_heard, (std::vector<uint32_t>{8, 2008}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SigKeyClass, NoKeyIsReportedAndGivesZero) {
    const drvtest::Result r = drvtest::OnBoard([] {
        EXPECT_EQ(SIG_KeyClass(SIG_KEY_NONE), 0u);
        EXPECT_TRUE(drvtest::Reported(SIG_REPORT_KEY_NONE));
        EXPECT_EQ(SIG_KeyClass(3), 0u);  // no configuration loaded
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SigDataPacket, HeaderWordByKind) {
    SIG_ResetForTest();
    struct Case {
        uint32_t kind;
        uint16_t extra;
        uint16_t header;
    };
    const Case cases[] = {{0, 0, 0xD000}, {1, 0, 0xD030}, {2, 0x0180, 0x8001}, {2, 0x1234, 0x482C}, {9, 0, 0x482C}};
    uint32_t n = 0;
    for (const Case& c : cases) {
        const SIG_DataPacketRequest req{c.kind, 0x55, c.extra};
        SIG_SendDataPacket(&req);
        EXPECT_EQ(SIG_GetDataPacketState()->header, c.header) << c.kind;
        EXPECT_TRUE(SIG_GetDataPacketState()->pending);
        EXPECT_EQ(SIG_GetDataPacketState()->submitted, ++n);
    }
    SIG_DataPacketDone(0);
    EXPECT_FALSE(SIG_GetDataPacketState()->pending);
}

}  // namespace
