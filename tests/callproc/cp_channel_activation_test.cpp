// Channel activation: the answers of a request and what reaches the "PERS
// task" or the scan, the operating record built from the configuration and
// copied from the cache, the completion steps (scan hand-overs, SIBT, the
// active-network flag), the run's operations, the transmit-key check with
// its timer and the transmit gate.
#include "callproc/core/cp_channel_activation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_receivers.h"
#include "callproc/scan/standin_wt-i25b.h"
#include "dmr/standin_wt-i25b.h"
#include "system/be_bytes.h"
#include "system/os_defer.h"
#include "system/os_timer.h"
#include "tests/radio_hw/rf_support.h"

namespace {

using drvtest::RunCalls;

std::string g_trace;
void Record(const char* name, const OS_Message* /*msg*/) {
    g_trace += name;
    g_trace += ' ';
}

struct Posted {
    uint16_t number;
    uint32_t word;  // body word 0 of a 12-byte message, else 0
    bool operator==(const Posted&) const = default;
};

std::vector<Posted> One(uint16_t number) { return std::vector<Posted>{Posted{number, 0}}; }

std::vector<Posted> Taken(uint32_t task) {
    std::vector<Posted> out;
    drvtest::TakeMessages(task, [&](OS_Message* msg) {
        const uint32_t word = msg->length == 12 ? be::Get32(reinterpret_cast<const uint8_t*>(msg + 1)) : 0;
        out.push_back({msg->number, word});
    });
    return out;
}

void WaitMs(uint32_t ms) { cyg_thread_delay((ms + OS_TICK_MS - 1) / OS_TICK_MS); }

// Both databases of the default configuration (with edits to database 1)
// and every module of the activation as at start.
void Prepare(rftest::Db0 db1 = rftest::Db0(1)) {
    rftest::Db0(0).Load();
    db1.Load();
    CP_ChannelActivationResetForTest();
    CP_TxStandInReset();
    CP_ScanStandInReset();
    CP_RfTrackerResetForTest();
    CP_RadioModeResetForTest();
    DMR_StandInSetTxKeyAnswer(0);
    CP_InitRfTracker();
    g_trace.clear();
    CP_SetReceiverHook(Record);
    Taken(OS_TASK_PERS);
    Taken(OS_TASK_CP);
}

// The adapter's side of one run: open, start; the caller closes and
// releases with Finish.
CP_ChannelOperatingRecord* Open() {
    const CP_RadioUserOps* ops = CP_TxStandIn().registered;
    EXPECT_NE(ops, nullptr);
    if (ops == nullptr) return nullptr;
    auto* r = static_cast<CP_ChannelOperatingRecord*>(ops->create());
    ops->started(r);
    return r;
}

void Finish(CP_ChannelOperatingRecord* r) {
    const CP_RadioUserOps* ops = CP_TxStandIn().registered;
    ops->closed(r);
    ops->released(r);
    CP_TxStandIn().registered = nullptr;
}

TEST(CpChannelActivation, RecordFromTheConfigurationThenFromTheCache) {
    const auto r = rftest::OnRf([] {
        Prepare(rftest::Db0(1).Set(0x010510, 2, {445000000}).Set(0x010519, 2, {4}).Set(0x010508, 2, {1}));
        EXPECT_EQ(CP_RequestChannel(2, 0), CP_ACTIVATE_ACCEPTED);
        EXPECT_EQ(Taken(OS_TASK_PERS), One(CP_EVT_CHANNEL_ACCEPTED));
        CP_ChannelOperatingRecord* rec = Open();
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->self, rec);
        EXPECT_EQ(rec->channel, 2);
        EXPECT_EQ(rec->head.tx_frequency, 445125000u);
        EXPECT_EQ(rec->head.rx_frequency, 445000000u);
        EXPECT_EQ(rec->head.power_level, 4u);
        EXPECT_EQ(rec->head.tx_present, 1);
        EXPECT_EQ(rec->front_end_gain, 1);
        EXPECT_EQ(rec->head.timeout_enabled, 1);  // the network's time-out: on, 60 s
        EXPECT_EQ(rec->head.timeout_s, 60);
        EXPECT_EQ(rec->head.hook_a, OS_FnToU32(CP_CheckTxKey));
        EXPECT_EQ(rec->head.hook_b, OS_FnToU32(CP_CancelTxKeyCheck));
        EXPECT_EQ(CP_GetActiveChannel(), 2);
        EXPECT_EQ(CP_GetActiveNetwork(), 0);
        EXPECT_EQ(CP_GetActiveChannelWord(), 445125000u);
        EXPECT_EQ(CP_GetRadioModeRecord()->mode, 1u);
        EXPECT_EQ(CP_GetRecordCacheCount(), 1u);
        Finish(rec);
        EXPECT_EQ(Taken(OS_TASK_PERS), One(CP_EVT_CHANNEL_CLOSED));

        // Another channel, then channel 2 again after its configuration
        // changed: the cached record is used (no configuration read) and
        // the completion steps still run.
        EXPECT_EQ(CP_RequestChannel(5, 0), CP_ACTIVATE_ACCEPTED);
        rec = Open();
        EXPECT_EQ(CP_GetRadioModeRecord()->mode, 3u);  // a DMR network
        Finish(rec);
        rftest::Db0(1).Set(0x01050F, 2, {446000000}).Load();
        EXPECT_EQ(CP_RequestChannel(2, 0), CP_ACTIVATE_ACCEPTED);
        rec = Open();
        EXPECT_EQ(rec->head.tx_frequency, 445125000u);
        EXPECT_EQ(rec->self, rec);
        EXPECT_EQ(CP_GetActiveChannel(), 2);
        EXPECT_EQ(CP_GetRadioModeRecord()->mode, 1u);
        EXPECT_EQ(CP_GetRecordCacheCount(), 2u);
        Finish(rec);

        // The active-network flag: this run's word is the receive
        // frequency, the cache keeps the configured one.
        EXPECT_EQ(CP_RequestChannel(2, 1), CP_ACTIVATE_ACCEPTED);
        rec = Open();
        EXPECT_EQ(CP_GetActiveChannelWord(), 445000000u);
        Finish(rec);
        EXPECT_EQ(CP_RequestChannel(2, 0), CP_ACTIVATE_ACCEPTED);
        rec = Open();
        EXPECT_EQ(CP_GetActiveChannelWord(), 445125000u);
        Finish(rec);

        CP_ClearRecordCache();
        EXPECT_EQ(CP_RequestChannel(2, 0), CP_ACTIVATE_ACCEPTED);
        rec = Open();
        EXPECT_EQ(rec->head.tx_frequency, 446000000u);
        Finish(rec);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpChannelActivation, AFreshlyBuiltRecordAlsoTakesTheActiveNetworkFlag) {
    const auto r = rftest::OnRf([] {
        Prepare(rftest::Db0(1).Set(0x010510, 1, {445000000}));
        EXPECT_EQ(CP_RequestChannel(1, 1), CP_ACTIVATE_ACCEPTED);
        CP_ChannelOperatingRecord* rec = Open();
        EXPECT_EQ(CP_GetActiveChannelWord(), 445000000u);
        Finish(rec);
        EXPECT_EQ(CP_RequestChannel(1, 0), CP_ACTIVATE_ACCEPTED);
        rec = Open();
        EXPECT_EQ(CP_GetActiveChannelWord(), 445112500u);  // the cache kept 0x1050F
        Finish(rec);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpChannelActivation, AnswersAndWhereTheyAreReported) {
    struct Case {
        uint16_t channel;
        uint32_t controller;  // the registration's answer
        bool scanning;
        uint32_t answer;
        uint32_t task;
        Posted posted;
    };
    const Case cases[] = {
        {3, 0, false, 0, OS_TASK_PERS, {CP_EVT_CHANNEL_ACCEPTED, 0}},
        {3, 0, true, 0, OS_TASK_CP, {0, 0}},  // nothing posted: the scan follows its own request
        {3, 1, false, 1, OS_TASK_PERS, {CP_EVT_CHANNEL_REFUSED, 0}},
        {3, 2, false, 2, OS_TASK_PERS, {CP_EVT_CHANNEL_REFUSED, 1}},
        {0xFFFF, 2, false, 2, OS_TASK_PERS, {CP_EVT_CHANNEL_REFUSED, 1}},
        {0xFFFF, 2, true, 2, OS_TASK_CP, {CP_EVT_SCAN_REFUSED, 1}},
        // The idle controller's answer 3 (a switch-off before any channel)
        // is a refusal, not a stop.
        {0xFFFF, 3, false, 2, OS_TASK_PERS, {CP_EVT_CHANNEL_REFUSED, 1}},
        {3, 3, true, 2, OS_TASK_CP, {CP_EVT_SCAN_REFUSED, 1}},
    };
    const auto r = rftest::OnRf([&] {
        for (const Case& c : cases) {
            Prepare();
            CP_TxStandIn().answer = c.controller;
            CP_ScanStandIn().permits_activation = c.scanning ? 1 : 0;
            EXPECT_EQ(CP_RequestChannel(c.channel, 0), c.answer) << c.channel << " " << c.controller;
            const std::vector<Posted> want = c.posted.number != 0 ? std::vector<Posted>{c.posted} : std::vector<Posted>{};
            EXPECT_EQ(Taken(c.task), want) << c.channel << " " << c.controller;
            EXPECT_TRUE(Taken(c.task == OS_TASK_CP ? OS_TASK_PERS : OS_TASK_CP).empty());
            if (c.controller == 0) {
                EXPECT_EQ(CP_TxStandIn().registered_slot, c.channel == 0xFFFF ? 1u : 0u);
            }
            EXPECT_EQ(CP_GetRequestedChannel(), c.answer == 0 ? c.channel : 0xFFFF);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

uint32_t g_done = 0;
void Done() { ++g_done; }
uint8_t StopAnswer(uint32_t value) { return static_cast<uint8_t>(value + 1); }
const CP_ChannelCallbacks kCallbacks = {Done, StopAnswer};

TEST(CpChannelActivation, BusyKeepsTheRequestedChannelAndCallbacks) {
    const auto r = rftest::OnRf([] {
        Prepare();
        g_done = 0;
        EXPECT_EQ(CP_ActivateChannel(1, 0, &kCallbacks), CP_ACTIVATE_ACCEPTED);
        CP_ChannelOperatingRecord* rec = Open();
        // A second request while the channel's run is registered.
        EXPECT_EQ(CP_ActivateChannel(2, 0, nullptr), CP_ACTIVATE_BUSY);
        EXPECT_EQ(CP_GetRequestedChannel(), 1);
        EXPECT_EQ(Taken(OS_TASK_PERS), (std::vector<Posted>{{CP_EVT_CHANNEL_ACCEPTED, 0}, {CP_EVT_CHANNEL_REFUSED, 0}}));
        CP_TxStandIn().registered->closed(rec);
        EXPECT_EQ(g_done, 1u);  // the first requester's callbacks stayed current
        CP_TxStandIn().registered->released(rec);
        EXPECT_EQ(Taken(OS_TASK_PERS), One(CP_EVT_CHANNEL_CLOSED));
        CP_TxStandIn().registered = nullptr;

        // A stop is answered by the callbacks of the request before.
        EXPECT_EQ(CP_ActivateChannel(2, 0, nullptr), CP_ACTIVATE_ACCEPTED);
        EXPECT_EQ(CP_ChannelUserOps.stop(nullptr, 4), 5);
        EXPECT_EQ(g_trace.find("CP_RxPathStop SIG_SetCurrentEntry CP_RxPathClose ") != std::string::npos, true);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A switch-off (no channel) builds its record without reading the
// configuration, and its release tells the "PERS task" the channel is gone.
TEST(CpChannelActivation, NoChannelRunAndItsRelease) {
    const auto r = rftest::OnRf([] {
        Prepare();
        EXPECT_EQ(CP_RequestChannel(1, 0), CP_ACTIVATE_ACCEPTED);
        Finish(Open());
        Taken(OS_TASK_PERS);
        EXPECT_EQ(CP_RequestChannel(0xFFFF, 0), CP_ACTIVATE_ACCEPTED);
        const CP_RadioUserOps* ops = CP_TxStandIn().registered;
        auto* rec = static_cast<CP_ChannelOperatingRecord*>(ops->create());
        EXPECT_EQ(rec->self, rec);
        EXPECT_EQ(rec->channel, 0xFFFF);
        EXPECT_EQ(rec->head.tx_present, 0);
        EXPECT_EQ(CP_GetActiveChannel(), 0xFFFF);
        EXPECT_EQ(CP_GetRecordCacheCount(), 1u);
        ops->released(rec);
        EXPECT_EQ(Taken(OS_TASK_PERS), (std::vector<Posted>{{CP_EVT_CHANNEL_ACCEPTED, 0}, {CP_EVT_CHANNEL_CLOSED, 0}}));

        // A release without the self pointer frees nothing and is reported.
        const unsigned from = SYSERR_RecentCount();
        CP_ChannelOperatingRecord bare{};
        ops->released(&bare);
        bool reported = false;
        for (unsigned i = from; i < SYSERR_RecentCount(); ++i) reported |= SYSERR_RecentAt(i)->code == CP_ERR_RELEASE_NO_SELF;
        EXPECT_TRUE(reported);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpChannelActivation, StartedStepsInOrder) {
    struct Case {
        uint16_t channel;
        uint8_t sibt;
        const char* steps;
    };
    const Case cases[] = {
        {1, 0,
         "CP_RxPathSetScanBlock SIG_SetType SIG_LoadParams SIG_SibtSetChannel SIG_SibtCloseRx SIG_RequestAudioClient "
         "SIG_RequestSignallingAudio DTMF_ApplyRequestTiming CP_RequestAudioPathsByMode FFSK_ApplyVariantRecord "
         "SIG_StopPreviousModule SIG_StartCurrentModule DTMF_CloseRequest DTMF_OpenRequest CP_ReleasePatternA "},
        {1, 1,
         "CP_RxPathSetScanBlock SIG_SetType SIG_LoadParams SIG_SibtSetChannel SIG_SetSibtConfig SIG_SibtRequestRx "
         "SIG_RequestAudioClient SIG_RequestSignallingAudio DTMF_ApplyRequestTiming CP_RequestAudioPathsByMode "
         "FFSK_ApplyVariantRecord RF_RaiseRxMode SIG_StopPreviousModule SIG_StartCurrentModule DTMF_CloseRequest "
         "DTMF_OpenRequest CP_ReleasePatternA "},
        {5, 0,
         "CP_RxPathSetScanBlock SIG_SetType SIG_LoadParams SIG_SibtSetChannel SIG_SibtCloseRx SIG_RequestAudioClient "
         "SIG_RequestSignallingAudio DTMF_ApplyRequestTiming CP_RequestAudioPathsByMode FFSK_ApplyVariantRecord "
         "CP_RequestAudioPath8 DTMF_ApplyRequestTiming RF_RaiseRxMode SIG_StopPreviousModule SIG_StartCurrentModule "
         "DTMF_CloseRequest DTMF_OpenRequest CP_ReleasePatternA "},
    };
    const auto r = rftest::OnRf([&] {
        for (const Case& c : cases) {
            Prepare(rftest::Db0(1).Set(0x010521, c.channel, {c.sibt}));
            CP_RequestChannel(c.channel, 0);
            auto* rec = static_cast<CP_ChannelOperatingRecord*>(CP_TxStandIn().registered->create());
            g_trace.clear();
            CP_TxStandIn().registered->started(rec);
            EXPECT_EQ(g_trace, c.steps) << c.channel << " sibt " << int(c.sibt);
            Finish(rec);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpChannelActivation, SibtChannelUsesNoToneOrCodeSignalling) {
    const auto r = rftest::OnRf([] {
        Prepare(rftest::Db0(1).Set(0x010521, 1, {1}));
        CP_ScanStandIn().signalling.a_type = 1;
        CP_ScanStandIn().signalling.b_type = 2;
        CP_ScanStandIn().signalling.b_in_use = 1;
        for (uint16_t channel : {0, 1}) {
            CP_RequestChannel(channel, 0);
            CP_ChannelOperatingRecord* rec = Open();
            EXPECT_EQ(rec->signalling.a_type, channel == 1 ? 0u : 1u);
            EXPECT_EQ(rec->signalling.b_type, channel == 1 ? 0u : 2u);
            EXPECT_EQ(rec->audio_mode_on, 1);
            EXPECT_EQ(rec->sibt[0], channel == 1 ? 1 : 0);
            Finish(rec);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpChannelActivation, ScanHandOversAreConsumedOnce) {
    const auto r = rftest::OnRf([] {
        Prepare(rftest::Db0(1).Set(0x010521, 1, {1}));
        CP_ScanStandInState& scan = CP_ScanStandIn();
        scan.any_active = true;
        scan.setup = CP_ScanActivationSetup{0, 0, 1, 0, 2, 0, 0, 0, 0};  // landed, value 2
        scan.rx_setup.rule = 3;
        scan.landing_flag = 1;
        scan.rx_override = CP_ScanRxOverride{1, 0, 9, 0};
        CP_RequestChannel(1, 0);
        CP_ChannelOperatingRecord* rec = Open();
        EXPECT_EQ(rec->rf_tracker.fixed_override, 1);
        EXPECT_EQ(rec->rf_tracker.fixed_override_value, 2u);
        EXPECT_EQ(rec->rf_tracker.detector_option1, 0);  // kept while scanning
        EXPECT_EQ(rec->rx_setup.rule, 3u);
        EXPECT_EQ(rec->sibt[26], 1);  // the landing flag
        EXPECT_EQ(rec->rx_override.a_value, 9u);
        Finish(rec);

        // The next activation (from the cache) finds the records reset.
        CP_RequestChannel(1, 0);
        rec = Open();
        EXPECT_EQ(rec->rf_tracker.fixed_override, 0);
        EXPECT_EQ(rec->rf_tracker.detector_option1, 1);  // scan tune
        EXPECT_EQ(rec->rx_setup.rule, 2u);
        EXPECT_EQ(rec->sibt[26], 0);
        EXPECT_EQ(rec->rx_override.a_set, 0);
        EXPECT_EQ(scan.setup_takes, 2u);
        Finish(rec);

        // Not scanning: nothing is taken and the receive set-up is zero.
        scan.any_active = false;
        scan.setup.landed_mark = 1;
        CP_RequestChannel(1, 0);
        rec = Open();
        EXPECT_EQ(rec->rx_setup.rule, 0u);
        EXPECT_EQ(rec->rf_tracker.fixed_override, 0);
        EXPECT_EQ(scan.setup_takes, 2u);
        Finish(rec);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---- the transmit-key check

// An analog channel current; the RF tracker running with state `rf` (0: not
// running).
void AnalogWithRfState(uint32_t rf) {
    CP_RequestChannel(0, 0);
    CP_ChannelOperatingRecord* rec = Open();
    CP_ModifyRadioModeRecord()->mode = 1;
    if (rf != 0) {
        CP_StartRfTrackerWith(&rec->rf_tracker, 0);
        CP_StartRfStateTracker();
        RunCalls(OS_TASK_CP);
        CP_SetRfOverride(rf);
    }
    Finish(rec);
    Taken(OS_TASK_PERS);
}

TEST(CpTxKeyCheck, AnalogAnswers) {
    struct Case {
        uint32_t reference;
        uint8_t argument, key_sequence;
        uint32_t rf;
        uint32_t answer;
    };
    const Case cases[] = {
        {1, 0, 1, 0, 6}, {1, 0, 1, 1, 1}, {1, 0, 1, 2, 0}, {1, 0, 0, 1, 0},  // no key sequence: go
        {1, 1, 0, 0, 6},                                                     // wait for the first report
        {2, 0, 1, 0, 6}, {2, 0, 1, 1, 0}, {2, 0, 1, 2, 0},                   // path A not active
        {3, 0, 1, 0, 6}, {3, 0, 1, 1, 3}, {3, 0, 1, 2, 0},
        {7, 0, 1, 1, 0},
    };
    const auto r = rftest::OnRf([&] {
        for (const Case& c : cases) {
            Prepare();
            AnalogWithRfState(c.rf);
            const CP_TxKeyRequest request{c.reference, 0, c.argument, c.key_sequence, 1};
            EXPECT_EQ(CP_CheckTxKey(&request), c.answer) << c.reference << " rf " << c.rf;
            CP_StopRfStateTracker(1);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpTxKeyCheck, DmrAnswers) {
    struct Case {
        uint32_t reference;
        uint8_t key_sequence;
        uint32_t app;         // the RF application state (override), 0: tracker not running
        uint32_t dmr_answer;  // of the DMR services
        uint32_t answer;
        bool reported;
    };
    const Case cases[] = {
        {1, 0, 1, 1, 0, false}, {0, 1, 1, 1, 0, false}, {2, 1, 1, 1, 0, true},
        {1, 1, 1, 1, 1, false}, {5, 1, 1, 0, 0, false}, {1, 1, 2, 1, 0, false},
        {5, 1, 2, 1, 0, false}, {1, 1, 0, 1, 6, false},
    };
    const auto r = rftest::OnRf([&] {
        for (const Case& c : cases) {
            Prepare();
            CP_RequestChannel(4, 0);  // a DMR network
            CP_ChannelOperatingRecord* rec = Open();
            if (c.app != 0) {
                CP_StartRfTrackerWith(&rec->rf_tracker, 0);
                CP_StartRfStateTracker();
                RunCalls(OS_TASK_CP);
                CP_SetRfOverride(c.app);
            }
            Finish(rec);
            DMR_StandInSetTxKeyAnswer(c.dmr_answer);
            const unsigned from = SYSERR_RecentCount();
            const CP_TxKeyRequest request{c.reference, 0, 0, c.key_sequence, 1};
            EXPECT_EQ(CP_CheckTxKey(&request), c.answer) << c.reference << " app " << c.app;
            bool reported = false;
            for (unsigned i = from; i < SYSERR_RecentCount(); ++i) reported |= SYSERR_RecentAt(i)->code == CP_ERR_KEY_REFERENCE;
            EXPECT_EQ(reported, c.reported) << c.reference;
            CP_StopRfStateTracker(1);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The key timer's events taken from the "CP task" queue and handled.
uint32_t HandleKeyTimeouts() {
    uint32_t n = 0;
    drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* msg) {
        if (msg->number == CP_EVT_KEY_TIMEOUT) {
            ++n;
            CP_OnTxKeyTimeout(msg);
        }
    });
    return n;
}

TEST(CpTxKeyCheck, AWaitingCheckTimesOutAfter500Ms) {
    const auto r = rftest::OnRf([] {
        Prepare();
        AnalogWithRfState(0);
        const CP_TxKeyRequest request{1, 0, 0, 1, 0};
        EXPECT_EQ(CP_CheckTxKey(&request), CP_KEY_LATER);
        WaitMs(490);
        EXPECT_EQ(HandleKeyTimeouts(), 0u);
        WaitMs(20);
        EXPECT_EQ(HandleKeyTimeouts(), 1u);
        EXPECT_EQ(CP_TxStandIn().key_results, 1u);
        EXPECT_EQ(CP_TxStandIn().last_key_result, CP_KEY_TIMED_OUT);

        // A second waiting check replaces the first (reported) and the
        // cancel leaves nothing to time out.
        const unsigned from = SYSERR_RecentCount();
        EXPECT_EQ(CP_CheckTxKey(&request), CP_KEY_LATER);
        EXPECT_EQ(CP_CheckTxKey(&request), CP_KEY_LATER);
        bool reported = false;
        for (unsigned i = from; i < SYSERR_RecentCount(); ++i) reported |= SYSERR_RecentAt(i)->code == CP_ERR_KEY_PENDING;
        EXPECT_TRUE(reported);
        CP_CancelTxKeyCheck();
        WaitMs(600);
        EXPECT_EQ(HandleKeyTimeouts(), 0u);
        EXPECT_EQ(CP_TxStandIn().key_results, 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The awaited first RF report answers the waiting check; a timeout event
// already queued behind it must not answer "timed out" as well.
TEST(CpTxKeyCheck, FirstReportAnswersAndALateTimeoutIsDropped) {
    const auto r = rftest::OnRf([] {
        Prepare();
        CP_RequestChannel(0, 0);
        CP_ChannelOperatingRecord* rec = Open();
        CP_ModifyRadioModeRecord()->mode = 1;
        const CP_TxKeyRequest request{1, 0, 0, 1, 0};
        EXPECT_EQ(CP_CheckTxKey(&request), CP_KEY_LATER);
        CP_StartRfTrackerWith(&rec->rf_tracker, 0);
        CP_StartRfStateTracker();
        RunCalls(OS_TASK_CP);  // the tracker's first step
        WaitMs(510);           // the timeout event is queued, not yet handled
        CP_RfTrackerInput(0, 1);  // busy: the first report answers the check
        EXPECT_EQ(HandleKeyTimeouts(), 1u);
        EXPECT_EQ(CP_TxStandIn().key_results, 1u);
        EXPECT_EQ(CP_TxStandIn().last_key_result, 1u);  // busy: refused
        Finish(rec);
        CP_StopRfStateTracker(1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---- the transmit gate

// The call-messages queued for the "BUSY_BEE task": their deferred
// functions, run as the task would hand them back.
uint32_t RunDeferred() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_BUSY_BEE);
    uint32_t n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        const auto* p = static_cast<const OS_BusyBeePayload*>(call->payload.get());
        EXPECT_EQ(p->fn, OS_FnToU32(CP_TxGateDeferred));
        OS_U32ToPtr<OS_DeferFunction>(p->fn)(p->arg);
        OS_MsgDone(q, call->function);
        ++n;
    }
    return n;
}

TEST(CpTxGate, FinishesAtOnceOrDefersWithTheGuardPaused) {
    struct Case {
        uint8_t permits;
        bool vote, sampler_active, sampler_held;
        bool others_queued;
        uint32_t done_at_once, pauses, deferred;
    };
    const Case cases[] = {
        {0, false, false, false, true, 1, 0, 0},  // no scan permitting
        {1, false, true, false, true, 1, 0, 0},   // the vote sampler runs
        {1, false, false, false, false, 1, 0, 0}, // nothing else queued: done now, nothing deferred
        {1, false, false, false, true, 0, 1, 1},
        {0, true, true, true, true, 0, 1, 1},     // vote mode, sampler held
    };
    const auto r = rftest::OnRf([&] {
        boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
        for (const Case& c : cases) {
            Prepare();
            CP_ScanStandInState& scan = CP_ScanStandIn();
            scan.permits_activation = c.permits;
            scan.vote_mode = c.vote;
            scan.sampler_active = c.sampler_active;
            scan.sampler_held = c.sampler_held;
            if (c.others_queued) {
                OS_PostEvent(OS_TASK_PERS, 0x0C04, 0);
                OS_PostEvent(OS_TASK_CP, 0x1013, 0);
            }
            CP_HandleTxGate(nullptr);
            const CP_TxStandInState& tx = CP_TxStandIn();
            EXPECT_EQ(tx.step_done, c.done_at_once);
            EXPECT_EQ(tx.pauses, c.pauses);
            EXPECT_EQ(tx.resumes, 0u);
            Taken(OS_TASK_PERS);
            Taken(OS_TASK_CP);
            EXPECT_EQ(RunDeferred(), c.deferred);
            EXPECT_EQ(tx.resumes, c.deferred);
            EXPECT_EQ(tx.step_done, 1u);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace
