// Transmitter access requests on a transceiver controller brought into its
// active state on the board models: refusals at the start, the queue behind
// a pending key answer, stops, abort, the PERS adapter's bytes and stop by
// tag.
#include <gtest/gtest.h>

#include "radio_hw/rx_status.h"

#include <cstring>
#include <string>
#include <vector>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/transmit/tx_user.h"
#include "maintenance/sicctm_reply.h"
#include "radio_hw/rf_seq_support.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/flash.h"
#include "system/be_bytes.h"
#include "system/util_standin_log.h"

namespace tx_access_test {

namespace {

using namespace seqtest;

std::vector<std::string> g_log;
void Log(const std::string& s) { g_log.push_back(s); }

void OnResult(const CP_TxRequestRecord*, uint8_t slot, uint8_t, uint32_t mask) {
    char b[32];
    std::snprintf(b, sizeof b, "result%u:%x", slot, mask);
    Log(b);
}
void OnStarted(const CP_TxRequestRecord*, uint8_t slot, uint8_t, uint32_t) { Log("started" + std::to_string(slot)); }
void OnDone(const CP_TxRequestRecord*, uint8_t slot, uint8_t, uint32_t) { Log("done" + std::to_string(slot)); }
void OnCancel(const CP_TxRequestRecord*, uint8_t slot, uint8_t, uint32_t) { Log("cancel" + std::to_string(slot)); }
const CP_TxCompletionOps kOps{OnResult, OnStarted, OnDone, OnCancel, nullptr};

void Callback(uint8_t result) { Log("cb" + std::to_string(result)); }
void Idle() { Log("idle"); }

std::vector<CP_TxKeyRequest> g_keys;
std::vector<uint32_t> g_answers;  // answered in turn; 0 once used up
uint32_t Key(const CP_TxKeyRequest* k) {
    g_keys.push_back(*k);
    if (g_answers.empty()) return 0;
    const uint32_t a = g_answers.front();
    g_answers.erase(g_answers.begin());
    return a;
}

// The controller active on kind 0 with a transmit frequency, a slot-0
// handler confirming at once.
IOTXRX_ProtocolHandler g_handler;
void Activate(const IOTXRX_ModeDescriptor*) { IOTXRX_HandlerReport(0, IOTXRX_HANDLER_ACTIVATED, 0); }
void Deactivate(IOTXRX_HandlerArg) { IOTXRX_HandlerReport(0, IOTXRX_HANDLER_DEACTIVATED, 0); }
IOTXRX_HandlerArg Enter(IOTXRX_HandlerArg v) { return v; }
IOTXRX_ModeDescriptor g_descriptor;
IOTXRX_ModeDescriptor* Descriptor() { return &g_descriptor; }
void Nothing(IOTXRX_ModeDescriptor*) {}
int32_t ReleaseNow(IOTXRX_ModeDescriptor*, IOTXRX_ClientDone*) { return 1; }
const IOTXRX_ModeClient kClient{nullptr, Descriptor, Nothing, Nothing, ReleaseNow, Nothing};

void Ready() {
    StartRadio();
    // The call-processing side of the transmitter as at start: a radio
    // user, listener or radio mode an earlier test left would take the mode.
    CP_TxMachineResetForTest();
    CP_TxUserResetForTest();
    CP_TxListenerResetForTest();
    CP_RadioModeResetForTest();
    IOTXRX_InitController();
    Settle(0);
    g_handler = IOTXRX_ProtocolHandler{};
    g_handler.partner_slot = IOTXRX_SLOT_NONE;
    g_handler.activate = Activate;
    g_handler.deactivate = Deactivate;
    g_handler.enter = Enter;
    ASSERT_EQ(IOTXRX_SetCallbackSlot(0, &g_handler), 0u);
    g_descriptor = IOTXRX_ModeDescriptor{};
    g_descriptor.bandwidth = 1;
    g_descriptor.rx_frequency = kHz;
    g_descriptor.tx_present = 1;
    g_descriptor.tx_frequency = kHz;
    g_descriptor.power_level = 5;
    ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &kClient), 0u);
    Settle(0);
    ASSERT_EQ(IOTXRX_ModeActive(), 1);

    CP_TxAccessResetForTest();
    CP_TxSessionResetForTest();
    RH_ServicesResetForTest();
    // No current channel entry: with one (an earlier test's channel), the
    // session's start reads the entry's transmit setting from a database
    // these tests do not load (a fatal stop).
    SIG_SetCurrentEntry(0, 0);
    IOTXRX_SetHooksForTest(OS_FnToU32(Key), 0);
    CP_TxSetIdleHook(Idle);
    DB_SetCachedFlag(0);
    g_log.clear();
    g_keys.clear();
    g_answers.clear();
}

// The "CP task"'s posted calls (the drain); PERS messages are kept.
std::vector<std::vector<uint8_t>> g_pers;
void RunCp() {
    while (DrainCp() + drvtest::TakeMessages(OS_TASK_PERS, [](const OS_Message* m) {
               const auto* p = reinterpret_cast<const uint8_t*>(m);
               g_pers.emplace_back(p, p + m->length);
           }) != 0) {
    }
}

CP_TxRequestRecord Req(uint8_t slot, uint32_t kind, uint32_t record_type, uint8_t key_flag = 1) {
    CP_TxRequestRecord r;
    CP_TxInitRequest(&r);
    r.slot = slot;
    r.request_kind = kind;
    r.record_type = record_type;
    r.activity_kind = record_type == 4 ? 13 : 7;
    r.key_flag = key_flag;
    return r;
}

// The flash stun record (region 1's top 4 KiB) fully stunned: fresh bits
// cleared and one change counted; or erased.
void StunRecord(bool stunned) {
    const uint32_t top = FLASH_GetRegion(1)->device_offset + 0x2000;
    const uint8_t mode[2] = {0xFE, 0x2A}, count[2] = {0xFF, 0xFE}, erased[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    plat::MappedNorFlash()->PokeBytes(top - 6, erased, 4);
    if (!stunned) return;
    plat::MappedNorFlash()->PokeBytes(top - 4, mode, 2);
    plat::MappedNorFlash()->PokeBytes(top - 6, count, 2);
}

uint8_t Slot(uint8_t tag = 1) { return CP_TxAllocSlot(tag, &kOps); }

using Log_t = std::vector<std::string>;

TEST(TxAccess, RefusalsAtTheStartReachTheRequester) {
    const Result r = OnRadio([] {
        struct Case {
            const char* what;
            uint32_t kind, record_type;
            bool inhibit, allowance;
            Log_t log;
            bool stunned = false;
        };
        const Case cases[] = {
            {"record type 3 never keys", 4, 3, false, false, {"result0:80", "idle", "cb0"}},
            {"kind 3 inhibited", 3, 2, true, false, {"result0:200", "idle", "cb0"}},
            {"kind 3 while stunned", 3, 2, false, false, {"result0:200", "idle", "cb0"}, true},
            {"kind 7 inhibited", 7, 2, true, false, {"result0:200", "idle", "cb0"}},
            {"kind 7 while stunned", 7, 2, false, false, {"result0:200", "idle", "cb0"}, true},
            {"kind 8 while stunned", 8, 2, false, false, {"started0", "cb1"}, true},
            {"kind 8 is never inhibited", 8, 2, true, false, {"started0", "cb1"}},
            {"kind 0 inhibited without the allowance", 0, 2, true, false, {"result0:200", "idle", "cb0"}},
            {"kind 0 passes with the allowance", 0, 2, true, true, {"started0", "cb1"}},
        };
        for (const Case& c : cases) {
            Ready();
            DB_SetCachedFlag(c.inhibit ? 1 : 0);
            StunRecord(c.stunned);
            if (c.allowance) CP_PostTxAllowKindZero();
            RunCp();
            const CP_TxRequestRecord q = Req(Slot(), c.kind, c.record_type);
            const uint32_t kind_zero = STANDIN_Count("IOTXRX_ApplyKindZeroSetting");
            CP_TxRequest(&q, Callback, 0);
            EXPECT_EQ(g_log, c.log) << c.what;
            if (c.allowance) {
                ASSERT_EQ(g_keys.size(), 1u);
                EXPECT_EQ(g_keys[0].key_sequence, 0) << "kind 0 with the allowance keys without the sequence";
                EXPECT_EQ(STANDIN_Count("IOTXRX_ApplyKindZeroSetting") - kind_zero, 1u);
            }
        }

        // Record 2 carries a transmission: the next record-2 request fails
        // at its start (not queued) with the busy bit.
        Ready();
        const CP_TxRequestRecord first = Req(Slot(), 4, 2);
        CP_TxRequest(&first, Callback, 0);
        const CP_TxRequestRecord second = Req(Slot(), 4, 2);
        CP_TxRequest(&second, Callback, 0);
        EXPECT_EQ(g_log, (Log_t{"started0", "cb1", "result1:80", "idle", "cb0"}));
        CP_TxAccessState s;
        CP_TxGetAccessStateForTest(&s);
        EXPECT_EQ(s.queued, 0u);
        EXPECT_EQ(s.guard, 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(TxAccess, RequestsWaitBehindAPendingKeyAnswer) {
    const Result r = OnRadio([] {
        Ready();
        g_answers = {9};  // the first key answers later
        const CP_TxRequestRecord a = Req(Slot(), 4, 2), b = Req(Slot(), 4, 4), c = Req(Slot(), 4, 2),
                                 d = Req(Slot(), 4, 3);
        CP_TxRequest(&a, Callback, 0);
        CP_TxRequest(&b, Callback, 0);  // queued: record 4 meets neither
        CP_TxRequest(&c, Callback, 0);  // refused: record 2 is the waiting one's
        CP_TxRequest(&d, Callback, 0);  // refused: record type 3 meets all
        EXPECT_EQ(g_log, (Log_t{"result2:80", "result3:80"})) << "onResult only: no idle hook, no callback";
        CP_TxAccessState s;
        CP_TxGetAccessStateForTest(&s);
        EXPECT_EQ(s.guard, 3u);
        EXPECT_EQ(s.queued, 1u);
        EXPECT_EQ(s.queued_mask, 0x4u);

        // Key answer 5: keyed with the warning bit; the drain keys the next.
        g_log.clear();
        CP_TxKeyResult(5);
        EXPECT_EQ(g_log, (Log_t{"started0", "cb1"}));
        RunCp();
        EXPECT_EQ(g_log, (Log_t{"started0", "cb1", "started1", "cb1"}));
        CP_TxGetAccessStateForTest(&s);
        EXPECT_EQ(s.guard, 0u);
        EXPECT_EQ(s.queued, 0u);
        EXPECT_EQ(s.queued_mask, 0u);
        EXPECT_NE(CP_TxTakeErrorMask() & CP_TXERR_KEY_WARNING, 0u);

        // A key answer nobody waits for is ignored; an unknown one is reported.
        Ready();
        CP_TxKeyResult(0);
        EXPECT_TRUE(g_log.empty());
        g_answers = {9};
        const CP_TxRequestRecord e = Req(Slot(), 4, 1);
        CP_TxRequest(&e, Callback, 0);
        CP_TxKeyResult(6);
        EXPECT_TRUE(drvtest::Reported(CP_TXERR_REPORT_KEY_CODE));
        CP_TxKeyResult(2);
        EXPECT_EQ(g_log, (Log_t{"result0:10", "idle", "cb0"}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(TxAccess, StopsAndAbortEndWaitingRequests) {
    const Result r = OnRadio([] {
        // A queued request stopped by its slot: started, done, callback 0.
        Ready();
        g_answers = {9};
        const CP_TxRequestRecord a = Req(Slot(), 4, 2), b = Req(Slot(), 4, 4);
        CP_TxRequest(&a, Callback, 0);
        CP_TxRequest(&b, Callback, 0);
        EXPECT_EQ(CP_TxStopBySlot(1), 1);
        EXPECT_EQ(g_log, (Log_t{"started1", "done1", "cb0"}));
        EXPECT_TRUE(CP_TxGetSlot(1)->free);
        // The waiting one: the same, and dekeyed.
        g_log.clear();
        EXPECT_EQ(CP_TxStopBySlot(0), 1);
        EXPECT_EQ(g_log, (Log_t{"started0", "done0", "cb0"}));
        EXPECT_EQ(CP_TxStopBySlot(0), 0);
        EXPECT_EQ(CP_TxStopBySlot(CP_TX_SLOT_NONE), 0) << "no attempt runs: nothing holds slot 11";

        // Abort of all with one request queued behind a pending key (the
        // transceiver was lost): both cancelled, and the next request keys.
        Ready();
        g_answers = {9};
        const CP_TxRequestRecord c = Req(Slot(), 4, 2), d = Req(Slot(), 4, 4);
        CP_TxRequest(&c, Callback, 0);
        CP_TxRequest(&d, Callback, 0);
        CP_TxAbortAll();
        EXPECT_EQ(g_log, (Log_t{"started1", "cancel1", "cb0", "started0", "cancel0", "cb0"}));
        RunCp();
        g_log.clear();
        const CP_TxRequestRecord e = Req(Slot(), 4, 2);
        CP_TxRequest(&e, Callback, 0);
        EXPECT_EQ(g_log, (Log_t{"started0", "cb1"}));

        // The same for a release of all.
        Ready();
        g_answers = {9};
        const CP_TxRequestRecord f = Req(Slot(), 4, 2), g = Req(Slot(), 4, 4);
        CP_TxRequest(&f, Callback, 0);
        CP_TxRequest(&g, Callback, 0);
        CP_TxReleaseAll();
        EXPECT_EQ(g_log, (Log_t{"started1", "done1", "cb0", "started0", "done0", "cb0"}));
        RunCp();
        g_log.clear();
        const CP_TxRequestRecord h = Req(Slot(), 4, 2);
        CP_TxRequest(&h, Callback, 0);
        EXPECT_EQ(g_log, (Log_t{"started0", "cb1"}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

void Resubmit(uint8_t) {
    const CP_TxRequestRecord q = Req(5, 4, 1);
    CP_TxRequest(&q, nullptr, 0);
}

TEST(TxAccess, RequestFromACompletionIsDropped) {
    const Result r = OnRadio([] {
        Ready();
        const CP_TxRequestRecord a = Req(Slot(), 4, 2);
        CP_TxRequest(&a, Resubmit, 0);
        EXPECT_TRUE(drvtest::Reported(CP_TXERR_REPORT_NESTED));
        CP_TxAccessState s;
        CP_TxGetAccessStateForTest(&s);
        EXPECT_EQ(s.guard, 0u);
        EXPECT_EQ(s.queued, 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(TxAccess, PersAdapterMessagesAreByteExact) {
    const Result r = OnRadio([] {
        Ready();
        g_pers.clear();
        const uint8_t slot = CP_TxAllocSlot(0x5A, &CP_TxPersOps);
        CP_TxRejectRequest(slot, 4, 2, 7, 0, 0x77, 0x00012345);
        CP_TxSetErrorBits(0x40);
        const uint8_t slot2 = CP_TxAllocSlot(0xA5, &CP_TxPersOps);
        CP_TxReportCancel(slot2);
        const CP_TxRequestRecord t1 = Req(CP_TxAllocSlot(0x11, &CP_TxPersOps), 4, 1);
        CP_TxReportResult(&t1, 1);  // record type 1: nothing sent
        RunCp();
        ASSERT_EQ(g_pers.size(), 2u);
        std::vector<uint8_t> body(g_pers[0].begin() + 8, g_pers[0].end());
        OS_Message h;
        std::memcpy(&h, g_pers[0].data(), sizeof h);
        EXPECT_EQ(h.length, 16);
        EXPECT_EQ(h.number, 0x0C0A);
        EXPECT_EQ(body, (std::vector<uint8_t>{0x5A, 0x77, 0, 0, 0x00, 0x01, 0x23, 0x45}));
        std::memcpy(&h, g_pers[1].data(), sizeof h);
        EXPECT_EQ(h.number, 0x0C08);
        body.assign(g_pers[1].begin() + 8, g_pers[1].end());
        EXPECT_EQ(body, (std::vector<uint8_t>{0xA5, 0, 0, 0, 0, 0, 0, 0x40}));
        EXPECT_EQ(CP_TxGetErrorMask(), 0u) << "the cancel message reads and clears the mask";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

void SendStop(uint16_t number, uint8_t tag, uint32_t record_type) {
    uint8_t m[16] = {};
    const OS_Message h{16, number, 0};
    std::memcpy(m, &h, sizeof h);
    m[8 + 4] = tag;
    m[8 + 5] = static_cast<uint8_t>(record_type << 2);
    CP_TxOnStopByTag(reinterpret_cast<const OS_Message*>(m));
}

TEST(TxAccess, StopByTagNeverEndsAnotherRequestersActivity) {
    const Result r = OnRadio([] {
        Ready();
        const CP_TxRequestRecord a = Req(Slot(9), 4, 2);
        CP_TxRequest(&a, Callback, 0);
        ASSERT_EQ(CP_TxRecordBusy(2), 1);
        g_log.clear();
        SendStop(0x1806, 0x33, 2);  // no slot holds the tag
        SendStop(0x1806, 6, 2);     // tag 6: every free slot carries it
        EXPECT_TRUE(drvtest::Reported(CP_TXERR_REPORT_STOP_TAG6));
        EXPECT_EQ(CP_TxRecordBusy(2), 1);
        EXPECT_TRUE(g_log.empty());
        SendStop(0x1806, 9, 2);  // the keyed request's own tag ends its record
        EXPECT_EQ(CP_TxRecordBusy(2), 0);
        EXPECT_EQ(g_log, (Log_t{"done0"}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

void SendErrorBits(uint32_t value) {
    uint8_t m[12] = {};
    const OS_Message h{12, 0x1001, 0};
    std::memcpy(m, &h, sizeof h);
    be::Put32(m + 8, value);
    CP_TxOnErrorBits(reinterpret_cast<const OS_Message*>(m));
}

// Message 0x1001: 0 clears the four hardware bits and nothing more; 1 and 2
// set theirs; every value but 0 aborts a starting session.
TEST(TxAccess, ErrorBitsMessageSetsBitsAndAborts) {
    const Result r = OnRadio([] {
        struct Case {
            uint32_t value;
            uint32_t mask_after;  // from 0xFF
            bool aborts;
        };
        const Case cases[] = {{0, 0xF0, false}, {1, 0xFF, true}, {2, 0xFF, true}, {7, 0xFF, true}};
        for (const Case& c : cases) {
            Ready();
            const CP_TxRequestRecord q = Req(Slot(), 4, 2);
            CP_TxRequest(&q, nullptr, 0);
            ASSERT_EQ(CP_TxGetSessionState(), CP_TXS_STARTING);
            CP_TxSetErrorBits(0xFF);
            if (c.value == 1 || c.value == 2) CP_TxClearErrorBits(c.value == 1 ? CP_TXERR_HW_2 : CP_TXERR_LINK);
            SendErrorBits(c.value);
            EXPECT_EQ(CP_TxGetErrorMask(), c.mask_after) << c.value;
            EXPECT_EQ(CP_TxGetSessionState() != CP_TXS_STARTING, c.aborts) << c.value;
            EXPECT_EQ(CP_TxRecordBusy(2), c.aborts ? 0 : 1) << c.value;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The test key: kind 4 on record 2 as activity 7, keyed without the key
// sequence; a keyed one answers test command 121 with 0, a refused one
// reaches the application as a result message only.
TEST(TxAccess, TestKeyAnswersItsCommandOnlyWhenKeyed) {
    const Result r = OnRadio([] {
        for (const bool ready : {true, false}) {
            Ready();
            RF_SetTxBlockedForTest(ready ? 0 : 1);  // the front end blocks transmission
            g_pers.clear();
            CP_PostTxTestKey();
            RunCp();
            std::vector<uint16_t> numbers;
            for (const auto& m : g_pers) {
                OS_Message h;
                std::memcpy(&h, m.data(), sizeof h);
                numbers.push_back(h.number);
            }
            if (ready) {
                ASSERT_EQ(g_keys.size(), 1u);
                EXPECT_EQ(g_keys[0].request_kind, 4u);
                EXPECT_EQ(g_keys[0].key_sequence, 0);
                const CP_TxActivityRecord* rec = CP_TxGetRecord(2);
                EXPECT_EQ(rec->active, 1);
                EXPECT_EQ(rec->activity_kind, 7u);
                EXPECT_EQ(numbers, (std::vector<uint16_t>{0x0C0B, 0x2400}));
                SICCTM_Reply reply;
                ASSERT_EQ(g_pers[1].size(), sizeof reply);
                std::memcpy(&reply, g_pers[1].data(), sizeof reply);
                EXPECT_EQ(reply.body.command, CP_TX_TEST_COMMAND);
                EXPECT_EQ(sidata_GetInt32sCount(&reply.body.results), 1u);
                EXPECT_EQ(sidata_GetInt32s(&reply.body.results, 0), 0);
            } else {
                EXPECT_TRUE(g_keys.empty());
                EXPECT_EQ(numbers, (std::vector<uint16_t>{0x0C0A}));
            }
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(TxAccess, BandwidthReachesTheTrackerAndRestartsARunningOne) {
    const Result r = OnRadio([] {
        Ready();
        rftest::Db0(1).Load();  // the tracker's level offsets
        CP_RfTrackerResetForTest();
        for (const bool running : {false, true}) {
            if (running) {
                CP_RfTrackerConfig config{};
                config.kind = CP_RF_KIND_LEVEL;
                CP_StartRfTrackerWith(&config, 1);
                CP_StartRfStateTracker();
                RunCp();
            }
            ASSERT_EQ(CP_IsRfTrackerActive(), running);
            CP_PostTxBandwidth(running ? 2 : 1);
            RunCp();
            EXPECT_EQ(IOTXRX_GetBandwidth(), running ? 2u : 1u);
            EXPECT_EQ(CP_IsRfTrackerActive(), running);  // restarted (its first step again), or left stopped
        }
        CP_StopRfStateTracker(1);
        // A stopped detector tracker takes the code too: the receiver's
        // squelch follows the new bandwidth, and the tracker stays stopped.
        CP_RfTrackerConfig detector{};
        detector.kind = CP_RF_KIND_DETECTOR_A;
        detector.level_setting = 1;
        CP_StartRfTrackerWith(&detector, 1);
        CP_PostTxBandwidth(2);
        RunCp();
        uint32_t kind = 0, bandwidth = 0, level = 0;
        IOTXRX_GetSquelch(&kind, &bandwidth, &level);
        EXPECT_EQ(bandwidth, 2u);
        EXPECT_FALSE(CP_IsRfTrackerActive());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace tx_access_test
