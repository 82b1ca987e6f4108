// Analog signalling's services: radio-event listeners, key class, data
// packet header words.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/driver_support.h"
#include "storage/nv_support.h"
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

std::vector<uint32_t> g_stun_heard;
void StunHeard(const uint32_t* state) { g_stun_heard.push_back(*state); }

// The stun state in settings item 10: a plain stun never lowers a full one,
// the listeners hear every change, and the state survives a reload.
TEST(SigStun, FullStunIsLoweredOnlyByARevive) {
    nvtest::FreshDevice();
    const plat::RunEnd end = nvtest::Boot([] {
        nvtest::StartStore();
        SIG_ResetForTest();
        g_stun_heard.clear();
        SIG_AddStunListener(StunHeard);
        SIG_AddStunListener(StunHeard);  // once only
        uint32_t state = 9;
        EXPECT_FALSE(SIG_ReadStunState(&state));
        EXPECT_EQ(state, 0u);
        SIG_SetStunState(2, 0);
        EXPECT_TRUE(SIG_IsFullyStunned());
        SIG_SetStunState(1, 1);
        EXPECT_TRUE(SIG_IsFullyStunned());
        EXPECT_EQ(SIG_GetStunFlag(), 1u);
        SIG_SetStunState(0, 0);
        EXPECT_FALSE(SIG_IsStunned());
        SIG_SetStunState(1, 0);
        EXPECT_EQ(g_stun_heard, (std::vector<uint32_t>{2, 2, 0, 1}));
        nvtest::WaitWrites();
        nvtest::Reload();
        EXPECT_TRUE(SIG_ReadStunState(&state));
        EXPECT_EQ(state, 1u);
        SIG_RemoveStunListener(StunHeard);
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    // The settings this boot wrote (a stun state of 1) stay in the flash, and
    // the DSP boot of a later test in this process timed out on them: the
    // next test gets a fresh device, as this one did.
    nvtest::FreshDevice();
}

}  // namespace
