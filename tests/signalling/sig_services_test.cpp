// Analog signalling's services: radio-event listeners, key class, data
// packet header words.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/driver_support.h"
#include "storage/nv_support.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/sig_services.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace sig_services_test {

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

// ---- what the "PERS task" modules and the radio view records ask of the
// signalling

// The data mode level is stored by the "CP task"; the transfer port table
// holds four ports, refuses a fifth and port 0, and frees by port.
TEST(SigNeighbourServices, DataModeLevelAndTransferPorts) {
    const drvtest::Result r = drvtest::OnBoard([] {
        SIG_ResetForTest();
        SIG_SetDataModeLevel(3);
        EXPECT_EQ(SIG_GetDataModeLevel(), 0u);  // not before the "CP task" runs it
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u);
        EXPECT_EQ(SIG_GetDataModeLevel(), 3u);

        EXPECT_FALSE(SIG_TransferAnyPort());
        EXPECT_FALSE(SIG_TransferAddPort(0, 1));
        for (uint32_t port = 1; port <= SIG_TRANSFER_PORTS; ++port) EXPECT_TRUE(SIG_TransferAddPort(port, 7));
        EXPECT_FALSE(SIG_TransferAddPort(9, 7));
        EXPECT_TRUE(SIG_TransferAnyPort());
        SIG_TransferRemovePort(9);  // not in the table: nothing
        for (uint32_t port = 1; port < SIG_TRANSFER_PORTS; ++port) SIG_TransferRemovePort(port);
        EXPECT_TRUE(SIG_TransferAnyPort());
        EXPECT_TRUE(SIG_TransferAddPort(9, 2));  // a freed entry is taken again
        SIG_TransferRemovePort(SIG_TRANSFER_PORTS);
        SIG_TransferRemovePort(9);
        EXPECT_FALSE(SIG_TransferAnyPort());
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SigNeighbourServices, DataServiceStateAndReceiveResetHook) {
    const drvtest::Result r = drvtest::OnBoard([] {
        SIG_ResetForTest();
        EXPECT_EQ(SIG_GetDataServiceState(), 0u);  // nothing posted yet
        for (uint32_t state : {1u, 3u, 0u, 7u}) {
            SIG_SetDataServiceState(state);
            EXPECT_EQ(SIG_GetDataServiceState(), state);
        }
        static uint32_t resets;
        resets = 0;
        SIG_ResetReceiveHook();  // no hook: nothing
        SIG_SetReceiveResetHook([] { ++resets; });
        SIG_ResetReceiveHook();
        SIG_ResetReceiveHook();
        EXPECT_EQ(resets, 2u);
        SIG_SetReceiveResetHook(nullptr);
        SIG_ResetReceiveHook();
        EXPECT_EQ(resets, 2u);
    });
    EXPECT_FALSE(r.fatal);
}

// The pending notice is the power-down sequencer's one-time announcement:
// 0x2842 to the "PERS task" once, never while suppressed.
TEST(SigNeighbourServices, PendingNoticeIsPostedOnceUnlessSuppressed) {
    const struct {
        const char* name;
        uint8_t suppressed;
        uint32_t posted;
    } cases[] = {{"pending", 0, 1}, {"suppressed", 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const drvtest::Result r = drvtest::OnBoard([&c] {
            SIG_ShutdownResetForTest();
            SIG_SuppressShutdownAnnounce(c.suppressed);
            const auto notices = [] {
                uint32_t n = 0;
                drvtest::TakeMessages(OS_TASK_PERS, [&n](const OS_Message* m) {
                    if (m->number == SIG_MSG_ANNOUNCE) {
                        ++n;
                        EXPECT_EQ(m->length, 12u);
                        EXPECT_EQ(be::Get16(reinterpret_cast<const uint8_t*>(m) + 8), 0x0300u);
                    }
                });
                return n;
            };
            notices();
            SIG_PostPendingNotice();
            EXPECT_EQ(notices(), c.posted);
            SIG_SuppressShutdownAnnounce(0);
            SIG_PostPendingNotice();  // a notice already sent is not sent again
            EXPECT_EQ(notices(), 1u - c.posted);
            SIG_ShutdownResetForTest();
        });
        EXPECT_FALSE(r.fatal);
    }
}

std::vector<std::vector<uint32_t>> g_reported;
void Reporter(const SIG_DigitRecord* record) {
    g_reported.emplace_back(record->digits, record->digits + record->count);
}

// The digit reporter becomes the switchboard's delivery hook in the "CP
// task": each delivery of the collector reaches it as a record of words.
TEST(SigNeighbourServices, DigitReporterHearsTheCollectorsDeliveries) {
    const drvtest::Result r = drvtest::OnBoard([] {
        SIG_ResetForTest();
        g_reported.clear();
        SIG_RegisterDigitReporter(Reporter);
        drvtest::RunCalls(OS_TASK_CP);
        SIG_SetDigitLimit(3);
        for (uint8_t d : {1, 12, 3, 4}) SIG_OnDecodedDigit(d);
        ASSERT_EQ(g_reported.size(), 1u);
        EXPECT_EQ(g_reported[0], (std::vector<uint32_t>{1, 12, 3, 4}));
        SIG_RegisterDigitReporter(nullptr);
        drvtest::RunCalls(OS_TASK_CP);
        for (uint8_t d : {5, 6, 7, 8}) SIG_OnDecodedDigit(d);
        EXPECT_EQ(g_reported.size(), 1u);
        SIG_SetDigitLimit(0);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace sig_services_test
