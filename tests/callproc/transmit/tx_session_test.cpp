// The transmit session on a radio user's run: hold-off deadlines of the
// activity kinds, activities that end before the transmitter is on or while
// their start delay runs, a request while the session ends, and an abort.
#include "tests/callproc/transmit/tx_support.h"

#include "callproc/audio/cp_audio_routes.h"
#include "signalling/packets/sig_packets.h"
#include "signalling/tones/sig_sibt.h"
#include "system/os_time.h"

namespace tx_session_test {

namespace {

using namespace txtest;

// Passes time until the session enters state 5 (the transmitter's release);
// answers that moment (0 when it did not within `limit_ms`).
uint64_t WaitRelease(uint32_t limit_ms) {
    for (uint32_t t = 0; t <= limit_ms; t += 10) {
        if (CP_TxGetSessionState() == CP_TXS_ENDING) return OS_GetTimeMs();
        Pass(10);
    }
    return 0;
}

TEST(TxSession, LaterHoldOffDeadlineIsKept) {
    const Result r = OnTx([] {
        StartRun();
        const uint8_t first = Request(14);
        Pass(60);
        ASSERT_EQ(CP_GetTxState(), 1);
        EXPECT_TRUE((SIG_DataPacketGetView()->txStarts != 0));
        const uint64_t t0 = OS_GetTimeMs();
        CP_TxActivityEvent(14, 0);  // 8000 ms
        EXPECT_EQ(g_req.back(), "done" + std::to_string(first));
        Request(2);  // joins the running session
        Pass(3000);
        CP_TxActivityEvent(2, 0);  // 2000 ms, ending sooner than the first deadline
        const uint64_t released = WaitRelease(6000);
        ASSERT_NE(released, 0u);
        EXPECT_GE(released, t0 + 8000);
        EXPECT_LT(released, t0 + 8030);
        Pass(200);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
        EXPECT_EQ(Reports(CP_TXS_ERR_HOLDOFF_UNDERFLOW), 0u);
        EXPECT_EQ(Session().outstanding, 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Two records carried at once: the one ending later with the shorter
// hold-off keeps the earlier record's later deadline.
TEST(TxSession, ShorterHoldOffEndingLaterKeepsTheEarlierDeadline) {
    const Result r = OnTx([] {
        StartRun();
        Request(14);
        Request(13, 0, 0, 4);
        Pass(60);
        ASSERT_EQ(CP_GetTxState(), 1);
        const uint64_t t0 = OS_GetTimeMs();
        CP_TxActivityEvent(14, 0);  // 8000 ms; record 4 still carried
        EXPECT_EQ(Session().deadline_ms, t0 + 8000);
        Pass(3000);
        CP_TxActivityEvent(13, 0);  // 1500 ms, ending sooner than the first deadline
        const uint64_t released = WaitRelease(6000);
        ASSERT_NE(released, 0u);
        EXPECT_GE(released, t0 + 8000);
        EXPECT_LT(released, t0 + 8030);
        Pass(200);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
        EXPECT_EQ(Session().outstanding, 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(TxSession, EndBeforeTheTransmitterIsOnCompletesAtOnceWithoutSteps) {
    const Result r = OnTx([] {
        StartRun();
        const uint8_t slot = Request(14);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_STARTING);
        CP_TxActivityEvent(14, 0);
        EXPECT_EQ(g_req, (std::vector<std::string>{"started" + std::to_string(slot), "done" + std::to_string(slot)}));
        EXPECT_EQ(CP_TxRecordBusy(2), 0);
        EXPECT_EQ(Session().deadline_ms, 0u);  // no hold-off added
        // Keyed with nothing to carry: released without a hold-off.
        const uint64_t t0 = OS_GetTimeMs();
        const uint64_t released = WaitRelease(500);
        ASSERT_NE(released, 0u);
        EXPECT_LT(released, t0 + 200);
        Pass(200);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
        EXPECT_FALSE((SIG_DataPacketGetView()->txStarts != 0));
        EXPECT_FALSE((SIG_DataPacketGetView()->txEnds != 0));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(TxSession, HangTimeDuringTheStartDelayEndsWithoutStarting) {
    const Result r = OnTx([] {
        StartRun();
        const uint8_t slot = Request(14, 500, 200);
        Pass(60);
        ASSERT_EQ(CP_GetTxState(), 1);
        CP_TxActivityEvent(14, 0);  // the start delay still runs
        Pass(150);
        EXPECT_FALSE((SIG_DataPacketGetView()->txEnds != 0));
        Pass(100);
        EXPECT_TRUE((SIG_DataPacketGetView()->txEnds != 0));
        EXPECT_EQ(g_req.back(), "done" + std::to_string(slot));
        Pass(600);
        EXPECT_FALSE((SIG_DataPacketGetView()->txStarts != 0));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(TxSession, KindWithoutHoldOffReleasesAtOnceAndARequestWhileEndingRestarts) {
    const Result r = OnTx([] {
        StartRun();
        Request(15);
        Pass(60);
        ASSERT_EQ(CP_GetTxState(), 1);
        CP_TxActivityEvent(15, 0);
        Pass(0, false);  // the hold-off call posted at once; no sequence completes
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_ENDING);  // no hold-off at all
        EXPECT_EQ(Machine().state, CP_TXM_DEKEYING);
        const uint8_t slot = Request(15);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_ENDING_PENDING);
        EXPECT_EQ(g_req.back(), "started" + std::to_string(slot));
        g_cp.clear();
        Pass(200);
        // 0x1005 (transmitter off) started the session again.
        EXPECT_EQ(Count(g_cp, CP_TX_MSG_TX_OFF), 1u);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_RUNNING);
        EXPECT_EQ(Machine().state, CP_TXM_TRANSMITTING);
        EXPECT_EQ(CP_TxGetRecord(2)->active, 1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(TxSession, AbortCancelsActiveRecordsAndReleases) {
    const Result r = OnTx([] {
        StartRun();
        const uint8_t slot = Request(14, 0, 1000);
        Pass(60);
        ASSERT_EQ(CP_TxGetSessionState(), CP_TXS_RUNNING);
        CP_TxAbortSession();
        EXPECT_EQ(g_req.back(), "cancel" + std::to_string(slot));  // not done
        EXPECT_TRUE((SIG_DataPacketGetView()->txEnds != 0));
        EXPECT_EQ(CP_TxGetRecord(2)->active, 0);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_ENDING);
        EXPECT_EQ(Session().abort, 0);
        Pass(200);
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
        EXPECT_EQ(CP_GetTxState(), 0);
        // Aborting an idle session does nothing.
        CP_TxAbortSession();
        EXPECT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

namespace {

using namespace txtest;

TEST(TxSession, StartUpSendsDsp95AndThePanelHookPostsDsp94) {
    const Result r = OnTx([] {
        StartTransmitSide();
        const auto sent = Sent(CP_TX_DSP_START);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].items.size(), 2u);
        EXPECT_EQ(sent[0].items[0].bytes, (std::vector<uint8_t>{0, 12}));
        EXPECT_EQ(sent[0].items[1].bytes, (std::vector<uint8_t>{0, 1}));
        ASSERT_NE(HAL_PanelHookForTest(), nullptr);
        HAL_PanelHookForTest()();
        EXPECT_EQ(Sent(CP_TX_DSP_PANEL).size(), 0u);  // posted to the "CP task"
        Pass(0);
        EXPECT_EQ(Sent(CP_TX_DSP_PANEL).size(), 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The channel entry's transmit setting at a keyed session start, and kind 7
// (the test key's SIBT send) taking audio route A by the entry's option.
TEST(TxSession, SessionStartAppliesTheEntrysTransmitSetting) {
    const Result r = OnTx([] {
        StartRun();
        Db0(1).Entries(0x35, 3).Set(0x011523, 1, {2}).Set(0x013503, 2, {7}).Set(0x011507, 1, {1}).Load();
        SIG_SetCurrentEntry(1, 1);
        EXPECT_EQ(CP_GetAudioRouteBlock()->routeARequested, 0);
        uint8_t sibt[SIG_SIBT_CONFIG_BYTES] = {1};
        sibt[13] = 200;  // a 200 ms tone
        SIG_SetSibtConfig(sibt);
        Request(7);
        EXPECT_TRUE(Called("RF_ApplyTxSetting:7"));
        EXPECT_TRUE(Called("IOTXRX_EnterTxState4"));
        EXPECT_EQ(Session().setting_applied, 1);
        Pass(60);
        EXPECT_EQ(SIG_SibtTxRunning(), 1);  // prepared and started
        EXPECT_EQ(CP_GetAudioRouteBlock()->routeARequested, 1);  // selected
        EXPECT_EQ(CP_IsAudioRouteAOn(), 1);
        CP_TxActivityEvent(7, 1);
        EXPECT_EQ(SIG_SibtTxRunning(), 0);  // ended without its own report
        Pass(8300);
        ASSERT_EQ(CP_TxGetSessionState(), CP_TXS_IDLE);
        // A session without a key flag undoes the setting.
        CP_TxRequestRecord q{};
        CP_TxInitRequest(&q);
        q.request_kind = 8;
        q.slot = CP_TxAllocSlot(41, &kReqOps);
        q.record_type = 2;
        q.activity_kind = 15;
        CP_TxRequest(&q, nullptr, 0);
        EXPECT_TRUE(Called("RF_UndoTxSetting"));
        EXPECT_EQ(Session().setting_applied, 0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

namespace {

using namespace txtest;

// Record 2's hold flag (the trunking core's) and the transmit claim (the
// radio data services') are posted; a keyed request gives the claim back.
TEST(TxSession, PostedHoldFlagAndTransmitClaim) {
    const Result r = OnTx([] {
        StartRun();
        CP_PostTxRecord2Hold(1);
        CP_PostTxClaim(1);
        EXPECT_EQ(CP_TxRouteAKeep(), 0);  // not yet: posted
        Pass(0);
        EXPECT_EQ(CP_TxRouteAKeep(), 1);
        const uint8_t held = Session().claim;  // a transmit-path user slot
        EXPECT_NE(held, 0xFF);
        CP_PostTxClaim(1);  // held already: nothing more
        Pass(0);
        EXPECT_EQ(Session().claim, held);
        Request(15);  // key flag set
        EXPECT_EQ(Session().claim, 0xFF);
        uint8_t next = 0xFF;
        IOTXRX_TakeTxUser(&next);  // the slot given back is the first free one again
        EXPECT_EQ(next, held);
        IOTXRX_ReleaseTxUser(&next, 0);
        Pass(60);
        CP_TxActivityEvent(15, 1);
        EXPECT_EQ(CP_TxGetRecord(2)->hold, 1);  // a reset keeps it
        CP_PostTxRecord2Hold(0);
        Pass(200);
        EXPECT_EQ(CP_TxRouteAKeep(), 0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace tx_session_test
