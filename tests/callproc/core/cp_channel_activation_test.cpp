// Channel activation: the answers of a request and what reaches the "PERS
// task" or the scan, the operating record built from the configuration and
// copied from the cache, the completion steps (scan hand-overs, SIBT, the
// active-network flag), the run's operations, the transmit-key check with
// its timer and the transmit gate.
#include "pers/pers_rxgate.h"
#include "callproc/core/cp_channel_activation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_rx_path.h"
#include "callproc/core/cp_task.h"
#include "callproc/scan/cp_scan_machine.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "dmr/dmr_services.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_services.h"
#include "dmr/voice/dmr_privacy.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "radio_hw/rh_services.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tones/sig_sibt.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_defer.h"
#include "system/os_timer.h"
#include "tests/callproc/transmit/tx_support.h"
#include "system/util_standin_log.h"
#include "tests/radio_hw/rf_support.h"

namespace cp_channel_activation_test {

namespace {

using namespace txtest;

std::string g_trace;
// Every stand-in call in order; the transmit side's view (g_calls) sees them
// too.

// The DMR privacy initialisations a selection led to, as the privacy side
// tells the "PERS task": {profile enabled (the configuration message),
// channel (the state message after it)}.
std::vector<std::pair<uint32_t, uint32_t>> PrivacyInits() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const std::vector<uint8_t>& m : g_pers_bytes) {
        OS_Message header{};
        std::memcpy(&header, m.data(), sizeof header);
        if (header.number == DMR_MSG_PRIVACY_CONFIG) out.emplace_back(m[12], 0xFFFFFFFF);
        if (header.number == DMR_MSG_PRIVACY_STATE && !out.empty()) out.back().second = be::Get16(m.data() + 44);
    }
    return out;
}

void Record(const char* name, const OS_Message* msg) {
    g_trace += name;
    g_trace += ' ';
    StubSeen(name, msg);
}

// The started steps of a run that the modules still to come take: the
// listener's stops, the adapter's settings (the radio user's gate events
// go to the receive-audio gate).
constexpr const char* kStartedSteps =
    "CP_ClearAudioRequest AUDIO_RoutingStop CP_DataBuffersStop RF_SetFrontEndGain RF_SetGain AUDIO_SetValue "
    "AUDIO_SetRoutingMode RF_SetAudioOption CP_SetAudioRouteOption ";

// The activation's events to the "PERS task" since the last call, with body
// word 0 of a 12-byte message (else 0).
struct Posted {
    uint16_t number;
    uint32_t word;
    bool operator==(const Posted&) const = default;
};
std::vector<Posted> Events() {
    std::vector<Posted> out;
    for (const std::vector<uint8_t>& m : g_pers_bytes) {
        OS_Message header{};
        std::memcpy(&header, m.data(), sizeof header);
        const uint16_t number = header.number;
        if (number != CP_EVT_CHANNEL_CLOSED && number != CP_EVT_CHANNEL_ACCEPTED && number != CP_EVT_CHANNEL_REFUSED) {
            continue;
        }
        out.push_back({number, m.size() == 12 ? be::Get32(m.data() + 8) : 0});
    }
    g_pers.clear();
    g_pers_bytes.clear();
    return out;
}

// The deferred calls queued for the "BUSY_BEE task", run as the task would
// hand them back (the tests have no task threads). Answers how many of them
// were the transmit gate's.
uint32_t g_deferred_gates = 0;
uint32_t RunBusyBee() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_BUSY_BEE);
    uint32_t n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        const OS_BusyBeePayload p = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
        OS_MsgDone(q, call->function);
        if (p.fn == OS_FnToU32(CP_TxGateDeferred)) ++g_deferred_gates;
        OS_U32ToPtr<OS_DeferFunction>(p.fn)(p.arg);
        ++n;
    }
    return n;
}

// Lets ms pass with the queues run, the deferred work included. Deferred
// work can start timed steps of its own (a change away from an active
// channel proceeds through the "BUSY_BEE task" and then runs the new
// channel's receive sequence on the FPGA), so each round of it gets the
// same time again.
void Settle(uint32_t ms) {
    Pass(ms);
    while (RunBusyBee() != 0) Pass(ms);
}

// The radio started with the transmit side, both databases of the default
// configuration (edits to database 1) and the activation as at start.
rftest::Db0& Db1() {
    static rftest::Db0 db(1);
    return db;
}

void Prepare(rftest::Db0 db1 = rftest::Db0(1)) {
    boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);  // nothing left from an earlier case
    CP_SamplerInit();
    STANDIN_Reset();
    CP_ScanSupportResetForTest();
    CP_ScanResetForTest();
    CP_ScanInit();  // a running idle scan
    IOTXRX_ControllerResetForTest();
    StartTransmitSide();
    Db1() = db1;
    Db1().Load();
    CP_ChannelActivationResetForTest();
    CP_RfTrackerResetForTest();
    DMR_ServicesResetForTest();
    IOTXRX_SetChannelAccessModeForTest(0);
    CP_InitRfTracker();
    g_trace.clear();
    STANDIN_SetHook(Record);
    Events();
    g_cp.clear();
}

// Between the runs of a test: what the last run posted is dropped; the
// controller, the transmit side and the activation keep their state, so the
// next run is a change away from the active channel.
void Fresh() {
    Events();
    g_cp.clear();
}

// A request followed until the controller has run the change.
uint32_t Activate(uint16_t channel, uint8_t flag = 0) {
    const uint32_t answer = CP_RequestChannel(channel, flag);
    Settle(100);
    return answer;
}

// The operating record of the run the adapter holds (current or closed).
CP_ChannelOperatingRecord* Current() {
    CP_TxUserInfo info{};
    CP_TxGetUserInfoForTest(&info);
    CP_TxOperatingRecord* o = info.owner != nullptr ? info.owner : info.prev_owner;
    return reinterpret_cast<CP_ChannelOperatingRecord*>(o);
}

TEST(CpChannelActivation, RecordFromTheConfigurationThenFromTheCache) {
    const Result r = OnTx([] {
        Prepare(rftest::Db0(1).Set(0x010510, 2, {445000000}).Set(0x010519, 2, {4}).Set(0x010508, 2, {1}));
        EXPECT_EQ(Activate(2), CP_ACTIVATE_ACCEPTED);
        EXPECT_EQ(Events(), (std::vector<Posted>{{CP_EVT_CHANNEL_ACCEPTED, 0}, {CP_EVT_CHANNEL_CLOSED, 0}}));
        CP_ChannelOperatingRecord* rec = Current();
        ASSERT_NE(rec, nullptr);
        const IOTXRX_ModeDescriptor& d = rec->base.descriptor;
        EXPECT_EQ(rec->base.self, &rec->base);
        EXPECT_EQ(rec->channel, 2);
        EXPECT_EQ(d.tx_frequency, 445125000u);
        EXPECT_EQ(d.rx_frequency, 445000000u);
        EXPECT_EQ(d.power_level, 4u);
        EXPECT_EQ(d.tx_present, 1);
        EXPECT_EQ(rec->base.gain, 1u);
        EXPECT_EQ(d.timeout_enabled, 1);  // the network's time-out: on, 60 s
        EXPECT_EQ(d.timeout_s, 60);
        EXPECT_EQ(d.hook_a, OS_FnToU32(CP_CheckTxKey));
        EXPECT_EQ(d.hook_b, OS_FnToU32(CP_CancelTxKeyCheck));
        EXPECT_EQ(IOTXRX_GetRxFrequency(), 445000000u);  // the controller took the record
        EXPECT_EQ(CP_GetActiveChannel(), 2);
        EXPECT_EQ(CP_GetActiveNetwork(), 0);
        EXPECT_EQ(CP_GetActiveChannelWord(), 445125000u);
        EXPECT_EQ(CP_GetRadioModeRecord()->mode, 1u);
        EXPECT_EQ(CP_GetRecordCacheCount(), 1u);

        // Another channel, then channel 2 again after its configuration
        // changed: the cached record is used (no configuration read) and
        // the completion steps still run.
        Db1().Set(0x01050F, 2, {446000000}).Load();
        Fresh();
        EXPECT_EQ(Activate(3), CP_ACTIVATE_ACCEPTED);
        EXPECT_EQ(CP_GetActiveChannel(), 3);
        Fresh();
        EXPECT_EQ(Activate(2), CP_ACTIVATE_ACCEPTED);
        rec = Current();
        EXPECT_EQ(rec->base.descriptor.tx_frequency, 445125000u);
        EXPECT_EQ(rec->base.self, &rec->base);
        EXPECT_EQ(CP_GetActiveChannel(), 2);
        EXPECT_EQ(CP_GetRecordCacheCount(), 2u);

        // The active-network flag: this run's word is the receive
        // frequency, the cache keeps the configured one.
        Fresh();
        EXPECT_EQ(Activate(2, 1), CP_ACTIVATE_ACCEPTED);
        EXPECT_EQ(CP_GetActiveChannelWord(), 445000000u);
        Fresh();
        EXPECT_EQ(Activate(2), CP_ACTIVATE_ACCEPTED);
        EXPECT_EQ(CP_GetActiveChannelWord(), 445125000u);

        CP_ClearRecordCache();
        Fresh();
        EXPECT_EQ(Activate(2), CP_ACTIVATE_ACCEPTED);
        EXPECT_EQ(Current()->base.descriptor.tx_frequency, 446000000u);
        EXPECT_EQ(Reports(CP_ERR_RELEASE_NO_SELF), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpChannelActivation, AFreshlyBuiltRecordAlsoTakesTheActiveNetworkFlag) {
    const Result r = OnTx([] {
        Prepare(rftest::Db0(1).Set(0x010510, 1, {445000000}));
        EXPECT_EQ(Activate(1, 1), CP_ACTIVATE_ACCEPTED);
        EXPECT_EQ(CP_GetActiveChannelWord(), 445000000u);
        Fresh();
        EXPECT_EQ(Activate(0), CP_ACTIVATE_ACCEPTED);
        Fresh();
        EXPECT_EQ(Activate(1), CP_ACTIVATE_ACCEPTED);
        EXPECT_EQ(CP_GetActiveChannelWord(), 445112500u);  // the cache kept 0x1050F
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpChannelActivation, AnswersAndWhereTheyAreReported) {
    struct Case {
        uint16_t channel;
        bool run_first;  // a channel is active before the request
        bool scanning;
        uint32_t answer;
        std::vector<Posted> pers;
        uint32_t scan_refusals;  // 0x1028 to the "CP task"
    };
    const Case cases[] = {
        {3, false, false, 0, {{CP_EVT_CHANNEL_ACCEPTED, 0}, {CP_EVT_CHANNEL_CLOSED, 0}}, 0},
        {3, false, true, 0, {}, 0},  // the scan follows its own request
        // A switch-off while the controller is idle: answered 3 by the
        // controller, a refusal (2) here, not a stop.
        {0xFFFF, false, false, 2, {{CP_EVT_CHANNEL_REFUSED, 1}}, 0},
        {0xFFFF, false, true, 2, {}, 1},
        {0xFFFF, true, false, 0, {{CP_EVT_CHANNEL_ACCEPTED, 0}, {CP_EVT_CHANNEL_CLOSED, 0}}, 0},
    };
    const Result r = OnTx([&] {
        for (const Case& c : cases) {
            Prepare();
            if (c.run_first) {
                Activate(1);
                Events();
            }
            if (c.scanning) CP_ScanForceStateForTest(CP_SCAN_ST_TUNING);
            g_cp.clear();
            EXPECT_EQ(Activate(c.channel), c.answer) << c.channel << " scanning " << c.scanning;
            EXPECT_EQ(Events(), c.pers) << c.channel << " scanning " << c.scanning;
            EXPECT_EQ(Count(g_cp, CP_EVT_SCAN_REFUSED), c.scan_refusals);
            EXPECT_EQ(CP_GetRequestedChannel(), c.answer == 0 ? c.channel : (c.run_first ? 1 : 0xFFFF));
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A selection that the "PERS task" asks for (message 0x1800) while a scan
// is active or stopping (a stop asked during its tuning, or one deferred by
// a sampling) is answered to the "PERS task", which waits for it; the scan
// still gets what it got before (the tuning report, with which a stopping
// scan goes idle, or the refusal mark).
TEST(CpChannelActivation, ASelectionFromPersWhileScanningIsReportedToPers) {
    struct Case {
        uint32_t scan_state;
        uint16_t channel;
        std::vector<Posted> pers;
        uint32_t scan_closed;   // 0x1029 to the "CP task"
        uint32_t scan_refused;  // 0x1028 to the "CP task"
    };
    const Case cases[] = {
        {CP_SCAN_ST_STOPPING, 3, {{CP_EVT_CHANNEL_ACCEPTED, 0}, {CP_EVT_CHANNEL_CLOSED, 0}}, 1, 0},
        {CP_SCAN_ST_TUNING, 3, {{CP_EVT_CHANNEL_ACCEPTED, 0}, {CP_EVT_CHANNEL_CLOSED, 0}}, 1, 0},
        {CP_SCAN_ST_STOPPING, 0xFFFF, {{CP_EVT_CHANNEL_REFUSED, 1}}, 0, 1},  // nothing to switch off
    };
    const Result r = OnTx([&] {
        for (const Case& c : cases) {
            Prepare();
            CP_ScanForceStateForTest(c.scan_state);
            g_cp.clear();
            struct {
                OS_Message header;
                uint8_t body[4];
            } m{};
            m.header = OS_Message{sizeof m, 0x1800, OS_MSG_KIND_QUEUED};
            be::Put16(m.body, c.channel);
            CP_TaskHandleMessage(&m.header);
            Settle(100);
            EXPECT_EQ(Events(), c.pers) << c.channel << " state " << c.scan_state;
            EXPECT_EQ(Count(g_cp, CP_EVT_SCAN_CLOSED), c.scan_closed) << c.channel;
            EXPECT_EQ(Count(g_cp, CP_EVT_SCAN_REFUSED), c.scan_refused) << c.channel;  // as before
            if (c.scan_state == CP_SCAN_ST_STOPPING && c.scan_closed != 0) {
                CP_ScanOnTuned();
                CP_ScanView view{};
                CP_ScanGetViewForTest(&view);
                EXPECT_EQ(view.state, CP_SCAN_ST_IDLE);
            }
            CP_ScanForceStateForTest(CP_SCAN_ST_IDLE);  // no scan left running for later tests
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

uint32_t g_finished = 0;
void Done() { ++g_finished; }
const CP_ChannelCallbacks kCallbacks = {Done, nullptr};

TEST(CpChannelActivation, BusyKeepsTheRequestedChannelAndCallbacks) {
    const Result r = OnTx([] {
        Prepare();
        g_finished = 0;
        EXPECT_EQ(CP_ActivateChannel(1, 0, &kCallbacks), CP_ACTIVATE_ACCEPTED);
        // A second request while the first change runs.
        EXPECT_EQ(CP_ActivateChannel(2, 0, nullptr), CP_ACTIVATE_BUSY);
        EXPECT_EQ(CP_GetRequestedChannel(), 1);
        Pass(100);
        EXPECT_EQ(Events(), (std::vector<Posted>{{CP_EVT_CHANNEL_ACCEPTED, 0},
                                                 {CP_EVT_CHANNEL_REFUSED, 0},
                                                 {CP_EVT_CHANNEL_CLOSED, 0}}));
        EXPECT_EQ(CP_GetActiveChannel(), 1);
        EXPECT_EQ(g_finished, 1u);  // the first requester's callbacks stayed current
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A switch-off (no channel) builds its record without reading the
// configuration, and its release tells the "PERS task" the channel is gone.
// (The radio-user adapter's operations are called as the controller would.)
TEST(CpChannelActivation, NoChannelRunAndItsRelease) {
    const Result r = OnTx([] {
        Prepare();
        Activate(1);
        Events();
        CP_TxUserResetForTest();
        EXPECT_EQ(CP_ActivateChannel(0xFFFF, 0, nullptr), CP_ACTIVATE_ACCEPTED);
        CP_TxOperatingRecord* rec = CP_ChannelUserOps.create();
        EXPECT_EQ(rec->self, rec);
        EXPECT_EQ(rec->descriptor.tx_present, 0);
        EXPECT_EQ(reinterpret_cast<CP_ChannelOperatingRecord*>(rec)->channel, 0xFFFF);
        EXPECT_EQ(CP_GetActiveChannel(), 0xFFFF);
        EXPECT_EQ(CP_GetActiveChannelWord(), 0u);
        EXPECT_EQ(CP_GetRecordCacheCount(), 1u);
        CP_ChannelUserOps.released(rec);
        Pass(0);
        const std::vector<Posted> events = Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), Posted({CP_EVT_CHANNEL_CLOSED, 0}));
        EXPECT_EQ(Reports(CP_ERR_RELEASE_NO_SELF), 0u);

        // A release without the self pointer frees nothing and is reported.
        CP_ChannelOperatingRecord bare{};
        CP_ChannelUserOps.released(&bare.base);
        EXPECT_EQ(Reports(CP_ERR_RELEASE_NO_SELF), 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// 0x1800 from the "PERS task": body byte 2 set asks the transceiver to
// clear its request flag first; byte 3 is only the active-network flag.
TEST(CpChannelActivation, ChannelRequestClearsTheRequestFlagOnlyWhenAsked) {
    const Result r = OnTx([] {
        for (const uint8_t clear : {0, 1}) {
            Prepare();
            struct {
                OS_Message header;
                uint8_t body[4];
            } m{};
            m.header = OS_Message{sizeof m, CP_MSG_CHANNEL_REQUEST, OS_MSG_KIND_QUEUED};
            be::Put16(m.body, 1);
            m.body[2] = clear;
            m.body[3] = 1;
            CP_HandleChannelRequest(&m.header);
            EXPECT_EQ(g_trace.find("IOTXRX_ClearRequestFlag") != std::string::npos, clear != 0) << g_trace;
            Settle(100);
        }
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
        {1, 0, kStartedSteps},
        {1, 1, kStartedSteps},
    };
    const Result r = OnTx([&] {
        for (const Case& c : cases) {
            Prepare(rftest::Db0(1).Set(0x010521, c.channel, {c.sibt}));
            // The idle controller takes the record at once (built and
            // completed); the run is started when the change has run.
            CP_RequestChannel(c.channel, 0);
            EXPECT_EQ(g_trace, "");
            g_pers_bytes.clear();
            g_trace.clear();
            Settle(100);
            // The DMR services heard of the selection (posted, then taken):
            // the privacy initialisation of a channel without a DMR profile.
            EXPECT_EQ(PrivacyInits(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, c.channel}}));
            DMR_PrivacyMachineState privacy{};
            DMR_PrivacyGetStateForTest(&privacy);
            EXPECT_NE(privacy.running, 0u);
            EXPECT_EQ(g_trace, c.steps) << c.channel << " sibt " << int(c.sibt);
            // A channel with signalling or SIBT raises the receiver's mode 3.
            const bool mode3 = CP_GetActiveNetworkKind() != 0 || c.sibt != 0;
            EXPECT_EQ(IOTXRX_SelectedIndexForTest() == 3, mode3)
                << IOTXRX_SelectedIndexForTest() << " kind " << int(CP_GetActiveNetworkKind());
            // The DTMF request sender's record A is open for the run.
            EXPECT_NE(CP_GetPatternRecord(CP_PATTERN_A), nullptr);
            // The SIBT module took the channel: enabled with its record, or closed.
            EXPECT_EQ(SIG_SibtGetEnable(), c.sibt);
            EXPECT_EQ(SIG_GetSibtConfig()[0], c.sibt);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpChannelActivation, SibtChannelUsesNoToneOrCodeSignalling) {
    const Result r = OnTx([] {
        // Channel 0: an A tone; channel 1 (SIBT): a B code 0x123.
        Prepare(rftest::Db0(1)
                    .Set(0x010521, 1, {1})
                    .Set(0x010514, 0, {1})
                    .Set(0x013200, 0, {1000})
                    .Set(0x010515, 1, {2})
                    .Set(0x013D00, 0, {0x123})
                    .Set(0x012401, 0, {1}));
        Activate(0);  // no SIBT: the tone signalling stays
        EXPECT_EQ(Current()->signalling.a.mode, 1u);
        EXPECT_EQ(Current()->signalling.b_in_use, 1);
        EXPECT_EQ(Current()->sibt[0], 0);

        Fresh();
        Activate(1);
        const CP_ChannelOperatingRecord* rec = Current();
        EXPECT_EQ(rec->sibt[0], 1);
        EXPECT_EQ(rec->signalling.a.mode, 0u);
        EXPECT_EQ(rec->signalling.b.mode, 0u);
        EXPECT_EQ(rec->base.rx_mode, 0);                    // no tone or code receive mode
        EXPECT_EQ(be::Get32(rec->base.audio_config), 0u);   // audio path A off
        EXPECT_EQ(be::Get32(rec->base.audio_config + 8), 0x123u);
        EXPECT_EQ(rec->base.audio_flag_2, 1);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpChannelActivation, ScanHandOversAreConsumedOnce) {
    const Result r = OnTx([] {
        Prepare(rftest::Db0(1).Set(0x010521, 1, {1}));
        CP_ScanForceStateForTest(CP_SCAN_ST_TUNING);
        const CP_ScanActivationSetup landed{0, 0, 1, 0, 2, 0, 0, 0, 0};  // landed, value 2
        CP_ScanSetupPut(&landed);
        CP_ScanRxSetup rx{1, 1, 3, 1, 0, 0, 0, 0, 0};
        CP_ScanRxSetupPut(&rx);
        CP_ScanSetLandingFlag(1);
        CP_ScanOverrideSetA(9);
        Activate(1);
        CP_ChannelOperatingRecord* rec = Current();
        EXPECT_EQ(rec->base.tracker_input.fixed_override, 1);
        EXPECT_EQ(rec->base.tracker_input.fixed_override_value, 2u);
        EXPECT_EQ(rec->base.tracker_input.detector_option1, 0);  // kept while scanning
        EXPECT_EQ(rec->rx_setup.rule, 3u);
        EXPECT_EQ(rec->sibt[26], 1);  // the landing flag
        EXPECT_EQ(rec->rx_override.a_value, 9u);

        // The next activation (from the cache) finds the records reset.
        Fresh();
        Activate(1);
        rec = Current();
        EXPECT_EQ(rec->base.tracker_input.fixed_override, 0);
        EXPECT_EQ(rec->base.tracker_input.detector_option1, 1);  // scan tune
        EXPECT_EQ(rec->rx_setup.rule, 2u);
        EXPECT_EQ(rec->sibt[26], 0);
        EXPECT_EQ(rec->rx_override.a_set, 0);

        // Not scanning: nothing is taken and the receive set-up is zero.
        CP_ScanForceStateForTest(CP_SCAN_ST_IDLE);
        CP_ScanSetupSetLanded(1);
        Fresh();
        Activate(1);
        rec = Current();
        EXPECT_EQ(rec->rx_setup.rule, 0u);
        EXPECT_EQ(rec->base.tracker_input.fixed_override, 0);
        CP_ScanActivationSetup left{};
        CP_ScanSetupTake(&left);
        EXPECT_EQ(left.landed_mark, 1);  // left for the next scanning activation
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---- scenario

// A 0x1800 request to the "CP task" for channel `channel`.
void SendChannelRequest(uint16_t channel) {
    struct {
        OS_Message header;
        uint8_t body[4];
    } m{};
    m.header = OS_Message{sizeof m, 0x1800, OS_MSG_KIND_QUEUED};
    be::Put16(m.body, channel);
    CP_TaskHandleMessage(&m.header);
}

// A default-configuration channel requested from the "CP task" on the
// models: the controller's change sequence takes the record built from the
// configuration, the adapter applies its settings and starts the run, the
// channel becomes active and the "PERS task" hears 0x0C11 then 0x0C10. The
// same channel again comes from the cache; then a transmission is keyed
// through the record's key operation (the controller's hook A).
TEST(CpActivationScenario, ChannelFromTheConfigurationThenTheCacheThenAKeyedTransmission) {
    const Result r = OnTx([] {
        Prepare();
        SendChannelRequest(1);
        EXPECT_EQ(g_trace, "");
        g_trace.clear();
        g_calls.clear();
        const uint32_t rx_events = PERS_RxGateGetStateForTest()->events[CP_TXU_EVT_RX];
        Settle(100);
        EXPECT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(IOTXRX_GetRxFrequency(), 445112500u);
        EXPECT_EQ(IOTXRX_GetHookA(), OS_FnToU32(CP_CheckTxKey));
        // The adapter's settings, then the run's started steps.
        EXPECT_TRUE(Called("RF_SetFrontEndGain"));
        EXPECT_EQ(PERS_RxGateGetStateForTest()->events[CP_TXU_EVT_RX], rx_events + 1);
        EXPECT_EQ(g_trace, kStartedSteps);
        EXPECT_EQ(CP_GetActiveChannel(), 1);
        EXPECT_EQ(CP_GetActiveNetwork(), 0);
        EXPECT_EQ(CP_GetActiveChannelWord(), 445112500u);
        // The switchboard has the channel's signalling and its network.
        uint16_t entry = 0xFFFF;
        EXPECT_EQ(SIG_GetCurrentEntry(&entry), 1);
        EXPECT_EQ(entry, 0);
        EXPECT_EQ(SIG_GetType(), DB_GetEntryKind(0));
        EXPECT_EQ(Events(), (std::vector<Posted>{{CP_EVT_CHANNEL_ACCEPTED, 0}, {CP_EVT_CHANNEL_CLOSED, 0}}));
        EXPECT_TRUE(CP_IsRfTrackerActive());  // started after the run's test keying

        // Again, from the cache.
        Fresh();
        SendChannelRequest(1);
        Settle(100);
        EXPECT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(CP_GetRecordCacheCount(), 1u);
        EXPECT_EQ(CP_GetActiveChannel(), 1);
        EXPECT_EQ(Events(), (std::vector<Posted>{{CP_EVT_CHANNEL_ACCEPTED, 0}, {CP_EVT_CHANNEL_CLOSED, 0}}));

        // A keyed transmission: transmit control asks the record's key
        // operation, which lets it go (the channel is free).
        g_req.clear();
        const uint8_t slot = Request(1, 0, 0);
        Settle(60);
        EXPECT_EQ(Machine().state, CP_TXM_TRANSMITTING);
        EXPECT_EQ(plat::Fpga().tx_state(), 2u);  // keyed
        EXPECT_EQ(g_req.front(), "started" + std::to_string(slot));
        EXPECT_EQ(Reports(CP_ERR_KEY_PENDING), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A change away from an active channel runs the controller's whole change
// (deactivate, release, leave, proceed, then the new channel's activation)
// with nothing reset in between: the second channel ends active like the
// first, and so does the first again from the cache.
TEST(CpActivationScenario, ChangingFromOneActiveChannelToAnother) {
    const Result r = OnTx([] {
        Prepare();
        struct Step {
            uint16_t channel;
            uint32_t rx_hz;
        };
        const Step steps[] = {{1, 445112500u}, {2, 445125000u}, {1, 445112500u}};
        for (const Step& s : steps) {
            SendChannelRequest(s.channel);
            Settle(100);
            EXPECT_EQ(IOTXRX_ModeActive(), 1) << "channel " << s.channel;
            EXPECT_EQ(CP_GetActiveChannel(), s.channel);
            EXPECT_EQ(IOTXRX_GetRxFrequency(), s.rx_hz);
            EXPECT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX) << "channel " << s.channel;
            EXPECT_EQ(Events(), (std::vector<Posted>{{CP_EVT_CHANNEL_ACCEPTED, 0}, {CP_EVT_CHANNEL_CLOSED, 0}}))
                << "channel " << s.channel;
        }
        EXPECT_EQ(Reports(CP_TXM_ERR_GUARD), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---- the transmit-key check

// The call that carries a key result to transmit control, learnt from one
// posted here.
uint32_t g_key_result_fn = 0;
void LearnKeyResultCall() {
    Pass(0);
    CP_PostTxKeyResult(0);
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    OS_MessageBlock* b = OS_QueueTake(q);
    ASSERT_NE(b, nullptr);
    auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
    g_key_result_fn = call->function;
    OS_MsgDone(q, call->function);
}

// Takes the "CP task" queue as its router would, keeping the key results
// posted to transmit control (not run) and handing the key timer's event to
// the check. Returns the key results.
std::vector<uint32_t> RunCp() {
    std::vector<uint32_t> codes;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = msg->number;
        if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            const uint32_t fn = call->function;
            if (fn == g_key_result_fn) {
                uint32_t code = 0;
                std::memcpy(&code, call->payload.get(), sizeof code);
                codes.push_back(code);
            } else {
                reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(fn))(call->payload.get());
            }
            OS_MsgDone(q, fn);
        } else {
            if (number == CP_EVT_KEY_TIMEOUT) CP_OnTxKeyTimeout(msg);
            OS_MsgDone(q, number);
        }
    }
    return codes;
}

void WaitMs(uint32_t ms) { cyg_thread_delay((ms + OS_TICK_MS - 1) / OS_TICK_MS); }

// A channel (network kind by channel) active; the RF tracker running with
// state `rf` (0: stopped).
void ChannelWithRfState(uint16_t channel, uint32_t rf) {
    Fresh();
    Activate(channel);
    if (rf == 0) {
        CP_StopRfStateTracker(1);
    } else {
        CP_SetRfOverride(rf);
    }
    Pass(0);
    LearnKeyResultCall();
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
    const Result r = OnTx([&] {
        Prepare();
        for (const Case& c : cases) {
            ChannelWithRfState(0, c.rf);
            const CP_TxKeyRequest request{c.reference, 0, c.argument, c.key_sequence, 1};
            EXPECT_EQ(CP_CheckTxKey(&request), c.answer) << c.reference << " rf " << c.rf;
        }
        // No-wait checks keep nothing: no timeout follows.
        WaitMs(600);
        EXPECT_TRUE(RunCp().empty());

        // Reference 2 on a busy channel whose audio path A has no value yet:
        // unmute rules 2 and 3 go ahead, rules 0 and 1 wait for the path.
        ChannelWithRfState(0, 1);
        uint8_t tone[PERS_AUDIO_PATH_CONFIG_BYTES] = {0, 0, 0, 1};
        PERS_ConfigureAudioPathA(tone);
        for (const uint32_t rule : {0u, 1u, 2u, 3u}) {
            SIG_SetUnmuteRule(rule);
            const CP_TxKeyRequest request{2, 0, 0, 1, 1};
            EXPECT_EQ(CP_CheckTxKey(&request), rule >= 2 ? CP_KEY_GO : CP_KEY_LATER) << "unmute rule " << rule;
        }
        SIG_SetUnmuteRule(0);
        PERS_AudioPathsReset();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Leaves the DMR services' key answer as their channel-free wait gives it:
// with nothing known of the channel the wait runs its second out, then
// grants (channel access mode 0) or refuses (mode 1).
void DmrKeyAnswer(uint32_t answer) {
    DMR_ServicesResetForTest();
    IOTXRX_SetChannelAccessModeForTest(answer == DMR_KEY_ANSWER_GO ? 0 : 1);
    DMR_WatchChannel();
    EXPECT_EQ(DMR_GetTxKeyAnswer(), DMR_KEY_ANSWER_UNKNOWN);
    WaitMs(1010);
    RunCp();
    EXPECT_EQ(DMR_GetTxKeyAnswer(), answer);
    IOTXRX_SetChannelAccessModeForTest(0);
}

TEST(CpTxKeyCheck, DmrAnswers) {
    struct Case {
        uint32_t reference;
        uint8_t key_sequence;
        uint32_t app;         // the RF application state (override), 0: tracker stopped
        uint32_t dmr_answer;  // of the DMR services
        uint32_t answer;
        size_t reported;
        bool receiver = false;  // the receiver, not the override, makes the channel busy
    };
    const Case cases[] = {
        {1, 0, 1, 1, 0, 0}, {0, 1, 1, 1, 0, 0}, {2, 1, 1, 1, 0, 1},
        {1, 1, 1, 1, 1, 0}, {5, 1, 1, 0, 0, 0}, {1, 1, 2, 1, 0, 0},
        {5, 1, 2, 1, 0, 0}, {1, 1, 0, 1, 6, 0},
        // Application state 2 (its input off) with the receiver busy: the RF
        // state refuses reference 1; reference 5 goes ahead.
        {1, 1, 2, 1, 1, 0, true}, {5, 1, 2, 1, 0, 0, true},
    };
    const Result r = OnTx([&] {
        for (const Case& c : cases) {
            Prepare();
            // A DMR channel's record (the change itself needs the DMR
            // protocol handler, which these models lack: it is dropped).
            CP_RequestChannel(4, 0);
            IOTXRX_ControllerResetForTest();
            EXPECT_EQ(CP_GetActiveNetworkKind(), 6);
            EXPECT_EQ(CP_GetRadioModeRecord()->mode, 3u);
            if (c.app != 0) {
                CP_StartRfTrackerWith(&Current()->base.tracker_input, 0);
                CP_StartRfStateTracker();
                Pass(0);
                if (c.receiver) {
                    CP_RfTrackerInput(0, 1);
                    ASSERT_EQ(CP_GetRfApplicationState(), c.app);
                    ASSERT_EQ(CP_GetRfState(), CP_RF_STATE_BUSY);
                } else {
                    CP_SetRfOverride(c.app);
                }
            }
            DmrKeyAnswer(c.dmr_answer);
            const CP_TxKeyRequest request{c.reference, 0, 0, c.key_sequence, 1};
            EXPECT_EQ(CP_CheckTxKey(&request), c.answer) << c.reference << " app " << c.app;
            EXPECT_EQ(Reports(CP_ERR_KEY_REFERENCE), c.reported) << c.reference;
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(CpTxKeyCheck, AWaitingCheckTimesOutAfter500Ms) {
    const Result r = OnTx([] {
        Prepare();
        ChannelWithRfState(0, 0);
        const CP_TxKeyRequest request{1, 0, 0, 1, 0};
        EXPECT_EQ(CP_CheckTxKey(&request), CP_KEY_LATER);
        WaitMs(490);
        EXPECT_TRUE(RunCp().empty());
        WaitMs(20);
        EXPECT_EQ(RunCp(), std::vector<uint32_t>{CP_KEY_TIMED_OUT});

        // A second waiting check replaces the first (reported); a cancelled
        // check leaves nothing to time out.
        EXPECT_EQ(CP_CheckTxKey(&request), CP_KEY_LATER);
        EXPECT_EQ(CP_CheckTxKey(&request), CP_KEY_LATER);
        EXPECT_EQ(Reports(CP_ERR_KEY_PENDING), 1u);
        CP_CancelTxKeyCheck();
        WaitMs(600);
        EXPECT_TRUE(RunCp().empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The awaited first RF report answers the waiting check; a timeout event
// already queued when it did must not answer "timed out" as well.
TEST(CpTxKeyCheck, FirstReportAnswersAndALateTimeoutIsDropped) {
    const Result r = OnTx([] {
        Prepare();
        ChannelWithRfState(0, 0);
        const CP_TxKeyRequest request{1, 0, 0, 1, 0};
        EXPECT_EQ(CP_CheckTxKey(&request), CP_KEY_LATER);
        CP_ModifyRadioModeRecord()->mode = 1;
        CP_StartRfStateTracker();
        EXPECT_TRUE(RunCp().empty());  // the tracker's first step
        WaitMs(510);                   // the key timer's event is queued now
        CP_RfTrackerInput(0, 1);       // busy: the first report answers the check
        EXPECT_EQ(RunCp(), std::vector<uint32_t>{1});  // refused (busy); no 5 after it
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A busy channel whose audio path A gives no value yet: references 2 and 3
// wait (6) for path A's change. The change answers the check at once; a
// cancelled check gives the path's change hook back.
TEST(CpTxKeyCheck, APathAWaitIsAnsweredByThePathsChange) {
    const Result r = OnTx([] {
        Prepare();
        ChannelWithRfState(0, 1);
        uint8_t tone[PERS_AUDIO_PATH_CONFIG_BYTES] = {0, 0, 0, 1};  // mode 1: active, no value
        uint8_t none[PERS_AUDIO_PATH_CONFIG_BYTES] = {};
        PERS_ConfigureAudioPathA(tone);
        ASSERT_TRUE(PERS_IsAudioPathAActive());
        const CP_TxKeyRequest request{2, 0, 0, 1, 0};
        EXPECT_EQ(CP_CheckTxKey(&request), CP_KEY_LATER);
        EXPECT_TRUE(RunCp().empty());
        // Path A goes inactive and reports its change: reference 2 goes ahead.
        PERS_ConfigureAudioPathA(none);
        PERS_OnAudioPathHookEvent(0);
        EXPECT_EQ(RunCp(), std::vector<uint32_t>{CP_KEY_GO});
        EXPECT_EQ(CP_TxKeyCheckPending(), 0);
        WaitMs(600);
        EXPECT_TRUE(RunCp().empty());  // no timeout after the answer

        // A change that still gives no value waits again, with a fresh 500 ms.
        PERS_ConfigureAudioPathA(tone);
        const CP_TxKeyRequest ref3{3, 0, 0, 1, 0};
        EXPECT_EQ(CP_CheckTxKey(&ref3), CP_KEY_LATER);
        WaitMs(300);
        PERS_OnAudioPathHookEvent(0);
        EXPECT_TRUE(RunCp().empty());
        EXPECT_EQ(CP_TxKeyCheckPending(), 1);
        WaitMs(300);
        EXPECT_TRUE(RunCp().empty());
        WaitMs(250);
        EXPECT_EQ(RunCp(), std::vector<uint32_t>{CP_KEY_TIMED_OUT});
        // The timeout gave the hook back: another user may take it.
        static void (*const other)(void) = [] {};
        PERS_SetAudioPathAHook(other);
        PERS_ClearAudioPathAHook(other);
        PERS_AudioPathsReset();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---- the transmit gate

// The transmitter machine's test keying waits at the gate for its step:
// done at once unless a scan permits activation and other work is queued;
// then the guard pauses until the deferred call finishes the step.
TEST(CpTxGate, FinishesAtOnceOrDefersWithTheGuardPaused) {
    struct Case {
        uint8_t permits;
        bool vote, sampler_active, sampler_held;
        bool others_queued;
        bool deferred;
    };
    const Case cases[] = {
        {0, false, false, false, true, false},  // no scan permitting
        {1, false, true, false, true, false},   // the vote sampler runs
        {1, false, false, false, false, false}, // nothing else queued: the step is done now
        {1, false, false, false, true, true},
        {0, true, true, true, true, true},      // vote mode, sampler held
    };
    const Result r = OnTx([&] {
        for (const Case& c : cases) {
            Prepare();
            Activate(0);
            ASSERT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX);
            ASSERT_EQ(CP_TxTestKeyDirect(), 1);
            ASSERT_EQ(Machine().state, CP_TXM_TEST_KEYING);
            drvtest::TakeMessages(OS_TASK_CP, [](OS_Message*) {});  // the step's own completion is left out
            if (c.permits != 0) CP_ScanForceStateForTest(CP_SCAN_ST_TUNING);
            CP_VoteModeForceForTest(c.vote, 0);
            CP_SamplerForceStateForTest(!c.sampler_active ? CP_SAMPLER_IDLE
                                        : c.sampler_held  ? CP_SAMPLER_HELD
                                                          : CP_SAMPLER_MEASURING);
            if (c.others_queued) {
                OS_PostEvent(OS_TASK_PERS, 0x0C04, 0);
                OS_PostEvent(OS_TASK_PERS, 0x0C05, 0);
            }
            g_deferred_gates = 0;
            CP_HandleTxGate(nullptr);
            if (!c.deferred) {
                EXPECT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX) << int(c.permits) << c.vote;
                EXPECT_EQ(RunBusyBee(), 0u);
                continue;
            }
            EXPECT_EQ(Machine().state, CP_TXM_TEST_KEYING);
            EXPECT_FALSE(Machine().guard_running);
            EXPECT_NE(Machine().saved_guard_ms, 0u);
            Events();
            RunBusyBee();
            EXPECT_EQ(g_deferred_gates, 1u);
            EXPECT_EQ(Machine().state, CP_TXM_RECEIVE_AFTER_TX);
        }
        // The forced vote record goes back to this boot's heap: a later
        // start of the scan side closes what it finds, in its own heap.
        CP_VoteModeForceForTest(false, 0);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_channel_activation_test
