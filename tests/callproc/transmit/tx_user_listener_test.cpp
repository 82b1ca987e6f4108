// The radio-user adapter and the transceiver listener: one user at a time,
// the run's settings in order, a switch-off ending with null records, the
// transmit-on callback, the listener's ready and inhibit conditions, and the
// receive and RF state reports with their DIAGNOSTICS records.
#include "pers/pers_rxgate.h"
#include "tests/callproc/transmit/tx_support.h"

#include <algorithm>

#include "callproc/audio/cp_audio_requests.h"
#include "radio_hw/rh_services.h"
#include "system/be_bytes.h"
#include "system/os_time.h"
#include "system/smlog.h"

namespace tx_user_listener_test {

namespace {

using namespace txtest;

CP_TxUserInfo User() {
    CP_TxUserInfo u{};
    CP_TxGetUserInfoForTest(&u);
    return u;
}

TEST(TxUser, OneUserAtATimeAndSwitchOffEndsWithNullRecords) {
    const Result r = OnTx([] {
        StartTransmitSide();
        SetRecord();
        const CP_RadioUserOps other{};
        ASSERT_EQ(CP_RegisterTxOps(&kUser), 0u);
        EXPECT_EQ(CP_RegisterTxOps(&other), 1u);  // the first one's change runs
        EXPECT_EQ(User().user, &kUser);
        Pass(100);
        ASSERT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(User().user, nullptr);  // closed: kept as the previous one
        EXPECT_EQ(User().prev_user, &kUser);
        EXPECT_EQ(User().steps, &kOwnSteps);

        g_user.clear();
        RF_ReceiveReady(4);
        ASSERT_EQ(CP_RegisterTxOpsSlot1(&kUser), 0u);
        Pass(100);
        EXPECT_EQ(IOTXRX_ModeIdle(), 1);
        EXPECT_NE(RF_PrepareInputsForTest() & (1u << 4), 0u);  // the transceiver lost raises input 4
        EXPECT_EQ(g_user, (std::vector<std::string>{"stop", "released"}));
        // The idle controller closes and releases a null record.
        EXPECT_EQ(Reports(CP_TXU_ERR_CLOSE_NULL), 1u);
        EXPECT_EQ(Reports(CP_TXU_ERR_RELEASE_FLAG), 1u);
        EXPECT_EQ(User().user, nullptr);
        EXPECT_EQ(User().prev_user, nullptr);
        EXPECT_EQ(User().steps, nullptr);
        // From idle a switch-off is refused and forgotten; a change is taken.
        EXPECT_EQ(CP_RegisterTxOpsSlot1(&kUser), 3u);
        EXPECT_EQ(User().user, nullptr);
        ASSERT_EQ(CP_RegisterTxOps(&kUser), 0u);
        Pass(100);
        EXPECT_EQ(IOTXRX_ModeActive(), 1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(TxUser, StartAppliesTheRecordsSettingsInOrder) {
    struct Case {
        uint8_t rx_mode, audio_flag_1;
        std::vector<std::string> want;
        std::vector<uint32_t> modes;  // the receiver's mode request in force afterwards (one of)
    };
    // The receiver's mode is reset first, so a mode left from an earlier
    // start never outranks the record's.
    const Case cases[] = {
        {1, 1,
         {"RF_SetFrontEndGain:21", "RF_SetGain:22", "AUDIO_SetValue:23", "AUDIO_SetRoutingMode:1",
          "RF_SetAudioOption:24", "CP_SetAudioRouteOption:25"},
         {0, 1}},
        {2, 0,
         {"RF_SetFrontEndGain:21", "RF_SetGain", "AUDIO_SetValue:23", "AUDIO_SetRoutingMode:1", "RF_SetAudioOption:24",
          "CP_SetAudioRouteOption:25"},
         {2}},
    };
    for (const Case& c : cases) {
        const Result r = OnTx([&c] {
            StartTransmitSide();
            RF_RaiseRxMode(3);
            SetRecord();
            g_record.rx_mode = c.rx_mode;
            g_record.audio_flag_1 = c.audio_flag_1;
            ASSERT_EQ(CP_RegisterTxOps(&kUser), 0u);
            Pass(100);
            std::vector<std::string> seen;
            bool in = false;
            for (const std::string& s : g_calls) {
                in = in || s.rfind("RF_SetFrontEndGain", 0) == 0;
                if (in) seen.push_back(s);
                if (s.rfind("CP_SetAudioRouteOption", 0) == 0) break;
            }
            EXPECT_EQ(seen, c.want) << "receive mode " << int(c.rx_mode);
            EXPECT_EQ(PERS_RxGateGetStateForTest()->key, 26u);  // the record's key, to the receive-audio gate
            EXPECT_NE(std::find(c.modes.begin(), c.modes.end(), IOTXRX_SelectedIndexForTest()), c.modes.end())
                << "receive mode " << int(c.rx_mode) << " took " << IOTXRX_SelectedIndexForTest();
            EXPECT_EQ(g_record.self, &g_record);
            EXPECT_EQ(g_record.step_table, &CP_TxStepOps);
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

uint32_t g_on_a, g_on_b;
void OnA(uint8_t transmitting) { g_on_a += transmitting; }
void OnB(uint8_t transmitting) { g_on_b += transmitting; }

TEST(TxUser, TransmitOnCallbackRunsOnceWhenTheTransmitterIsOn) {
    const Result r = OnTx([] {
        StartRun();
        g_on_a = g_on_b = 0;
        EXPECT_EQ(CP_CallWhenTransmitting(OnA), 1);
        EXPECT_EQ(CP_CallWhenTransmitting(OnA), 1);  // the same one again
        EXPECT_EQ(CP_CallWhenTransmitting(OnB), 0);
        EXPECT_EQ(Reports(CP_TXU_ERR_CALLBACK_TAKEN), 1u);
        Request(15);
        Pass(60);
        EXPECT_EQ(g_on_a, 1u);
        EXPECT_EQ(CP_CallWhenTransmitting(OnB), 1);  // on: at once, nothing kept
        EXPECT_EQ(g_on_b, 1u);
        EXPECT_EQ(User().on_callback, nullptr);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(TxListener, ReadyRaisesTheTestKeyUnlessTheKindNeedsNone) {
    const Result r = OnTx([] {
        StartTransmitSide();
        IOTXRX_ModeDescriptor d{};
        d.kind = CP_TXL_KIND_NO_TEST_KEY;
        RF_Prepare(4);  // as after a lost transceiver
        CP_TransceiverReady(&d);
        EXPECT_EQ(Machine().state, CP_TXM_IDLE);
        EXPECT_EQ(CP_GetRadioModeRecord()->mode, 1u);
        EXPECT_EQ(RF_PrepareInputsForTest() & (1u << 4), 0u);  // ready lowers input 4
        CP_TransceiverReady(nullptr);
        EXPECT_EQ(Reports(CP_TXL_ERR_NO_INFO), 1u);
        EXPECT_EQ(Machine().state, CP_TXM_TEST_KEYING);
        // While the transmitter is on a test key is refused and reported.
        CP_SetTxStateForTest(1);
        CP_TransceiverReady(&d);  // no test key wanted: nothing reported
        d.kind = 0;
        CP_TransceiverReady(&d);
        EXPECT_EQ(Reports(CP_TXL_ERR_TEST_KEY), 1u);
        CP_SetTxStateForTest(0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

uint32_t g_link;
void LinkHook() { ++g_link; }

TEST(TxListener, InhibitConditions) {
    struct Case {
        uint32_t abort, which, on;
        uint32_t mask;        // error bits 0x3 afterwards
        bool aborted;         // a running session ended
        uint32_t link;        // link-condition hook calls
        uint32_t prepare2, ready2, report;
    };
    const Case cases[] = {
        {1, 0, 1, CP_TXERR_HW_2, true, 1, 0, 0, 0},
        {0, 0, 1, CP_TXERR_HW_2, false, 1, 0, 0, 0},
        {1, 2, 1, CP_TXERR_HW_1, true, 0, 0, 0, 0},
        {0, 2, 1, CP_TXERR_HW_1, false, 0, 0, 0, 0},
        {1, 1, 1, 0, false, 0, 1, 0, 0},
        {0, 1, 1, 0, false, 0, 0, 0, 0},
        {0, 1, 0, 0, false, 0, 0, 1, 0},
        {1, 5, 1, 0, false, 0, 0, 0, CP_TXL_ERR_CONDITION},
    };
    for (const Case& c : cases) {
        const Result r = OnTx([&c] {
            StartRun();
            CP_PostTxHookValue(LinkHook);
            Pass(0);
            g_link = 0;
            Request(15);
            Pass(60);
            ASSERT_EQ(CP_TxGetSessionState(), CP_TXS_RUNNING);
            // Input 2 starts raised where the case lowers it, else lowered.
            if (c.ready2 != 0) RF_Prepare(2); else RF_ReceiveReady(2);
            CP_TxInhibitCondition(c.abort, c.which, c.on);
            const std::string what = std::to_string(c.abort) + "/" + std::to_string(c.which) + "/" + std::to_string(c.on);
            EXPECT_EQ(CP_TxGetErrorMask() & 0x3u, c.mask) << what;
            EXPECT_EQ(CP_TxGetSessionState() == CP_TXS_ENDING, c.aborted) << what;
            EXPECT_EQ(g_link, c.link) << what;
            const bool raised = (RF_PrepareInputsForTest() & (1u << 2)) != 0;
            EXPECT_EQ(raised, c.ready2 == 0 && c.prepare2 != 0) << what;
            EXPECT_EQ(c.report == 0 ? 0u : Reports(c.report), c.report == 0 ? 0u : 1u) << what;
            if (c.mask != 0) {  // off clears the bit again
                CP_TxInhibitCondition(0, c.which, 0);
                EXPECT_EQ(CP_TxGetErrorMask() & 0x3u, 0u) << what;
            }
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
}

std::vector<std::vector<uint8_t>> g_records;
void KeepRecord(SMLOG_RecordBuffer* r) {
    g_records.emplace_back(r->data, r->data + 20);
    SMLOG_ReleaseRecord(r);
}

TEST(TxListener, ReceiveAndRfStateReportsWithTheirDiagnostics) {
    const Result r = OnTx([] {
        StartTransmitSide();
        SMLOG_StartForTest(CP_DIAG_LOG_TYPE, KeepRecord);
        g_records.clear();
        const CP_RxReport on{1}, off{0}, other{7};
        CP_RxActivityReport(&on);
        CP_RxActivityReport(&on);
        Pass(0);
        EXPECT_EQ(Count(g_cp, 0x0803), 2u);
        ASSERT_EQ(g_records.size(), 1u);
        EXPECT_EQ(g_records[0][19], CP_DIAG_RX_ACTIVE);
        EXPECT_EQ(be::Get32(&g_records[0][7]), static_cast<uint32_t>(OS_GetTimeMs()));
        CP_RxActivityReport(&off);
        CP_RxActivityReport(&other);
        Pass(0);
        EXPECT_EQ(Count(g_cp, 0x0804), 1u);
        ASSERT_EQ(g_records.size(), 2u);
        EXPECT_EQ(g_records[1][19], CP_DIAG_RX_INACTIVE);

        g_records.clear();
        g_pers_bytes.clear();
        for (uint32_t state : {5u, 2u, 2u, 0u}) CP_RfStateReport(state);
        Pass(0);
        ASSERT_EQ(g_pers_bytes.size(), 4u);
        for (const auto& m : g_pers_bytes) {
            ASSERT_EQ(m.size(), 12u);
            const auto* h = reinterpret_cast<const OS_Message*>(m.data());
            EXPECT_EQ(h->number, CP_TXL_MSG_RF_STATE);
            EXPECT_EQ(h->length, 12u);
        }
        EXPECT_EQ(be::Get32(&g_pers_bytes[0][8]), 5u);
        // 5 writes nothing; 2 once (a change), 0 again.
        ASSERT_EQ(g_records.size(), 2u);
        EXPECT_EQ(g_records[0][19], 2u);
        EXPECT_EQ(g_records[1][19], 0u);
        SMLOG_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The receive-audio gate's decisions reach the listener: open (1) is
// receive activity (0x0803) and starts the smoothed receive level with the
// receiver's last level (none valid here: level 0, no time); closed (0)
// stops it.
TEST(TxListener, TheGatesDecisionsFeedActivityAndTheSmoothedLevel) {
    const Result r = OnTx([] {
        StartTransmitSide();
        PERS_RxGateResetForTest();
        CP_TxListenerInit();
        CP_RxLevelInfo info{};
        PERS_RxGateCallListenersForTest(1);
        Pass(0);
        EXPECT_EQ(Count(g_cp, 0x0803), 1u);
        CP_TxGetRxLevelInfoForTest(&info);
        EXPECT_EQ(info.active, 1);
        EXPECT_EQ(info.level, 0);
        EXPECT_EQ(info.time_ms, 0u);
        PERS_RxGateCallListenersForTest(0);
        Pass(0);
        EXPECT_EQ(Count(g_cp, 0x0804), 1u);
        CP_TxGetRxLevelInfoForTest(&info);
        EXPECT_EQ(info.active, 0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

namespace {

using namespace txtest;

// The radio user's transmission asked by the "PERS task" (0x1804 through
// the CP task's router): record 4, kind 13, the flags from the tag word;
// its end releases after 1500 ms.
TEST(TxUser, RadioUserTransmissionFromItsRequestToItsRelease) {
    const Result r = OnTx([] {
        StartRun();
        CP_AudioResetForTest();
        CP_AudioControllerHook(CP_CODEC_OUTPUTS_ADD, 2 | 8);  // codec outputs 2 and 8 on
        uint8_t m[16] = {};
        const OS_Message h{16, 0x1804, 0};
        std::memcpy(m, &h, sizeof h);
        be::Put32(m + 8, 5);                                        // request kind
        be::Put32(m + 12, 0x21u << 24 | 1u << 22 | 0x7);  // tag, key flag (bit 22), no report tag (bit 23)
        CP_RouteOperatingMessage(reinterpret_cast<OS_Message*>(m));
        const CP_TxActivityRecord* rec = CP_TxGetRecord(4);
        EXPECT_EQ(rec->active, 1);
        EXPECT_EQ(rec->activity_kind, 13u);
        EXPECT_EQ(rec->request_kind, 5u);
        EXPECT_EQ(rec->key_flag, 1);
        EXPECT_EQ(rec->report_tag, 0);
        ASSERT_LT(rec->slot, 10u);
        EXPECT_EQ(CP_TxGetSlot(static_cast<uint8_t>(rec->slot))->tag, 0x21);
        Pass(60);
        ASSERT_EQ(CP_GetTxState(), 1);
        // Record 2 idle: the start step calls the audio controller with (1, 2),
        // which takes codec output 2 away.
        EXPECT_EQ(CP_GetCodecOutputSet(), 8u);
        const uint64_t t0 = OS_GetTimeMs();
        CP_EndRadioUserTx();
        EXPECT_EQ(rec->active, 0);
        uint64_t released = 0;
        for (uint32_t t = 0; t < 2000 && released == 0; t += 10) {
            Pass(10);
            if (CP_TxGetSessionState() == CP_TXS_ENDING) released = OS_GetTimeMs();
        }
        EXPECT_GE(released, t0 + 1500);
        EXPECT_LT(released, t0 + 1530);
        // Nothing active: a second end does nothing.
        CP_EndRadioUserTx();
        EXPECT_EQ(CP_TxGetRecord(4)->active, 0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace tx_user_listener_test
