// The transceiver controller: mode changes through the state machine with
// test protocol handlers and mode clients as call processing provides them,
// the power cap, the transmit time-out, lock reporting, and two scenarios
// on the board models (an analog radio kind keyed and dekeyed while the
// power limiter scans, and the DMR kind's handover).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/core/cp_channel_activation.h"
#include "dmr/mac/dmr_mac.h"
#include "dmr/services/dmr_svc_session.h"
#include "drivers/adc.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/tx_limiter.h"
#include "system/os_time.h"
#include "rf_seq_support.h"
#include "synth_golden.h"

namespace txrx_ctrl_test {

namespace {

using namespace seqtest;

std::vector<std::string> g_log;

// A protocol handler for slot S: confirms activate and deactivate at once
// (unless told not to), logs its calls and its lock notices.
struct LockNotice {
    uint32_t slot, is_current, source, not_locked;
    bool operator==(const LockNotice&) const = default;
};
std::vector<LockNotice> g_locks;

template <uint32_t S>
struct TestHandler {
    static inline bool confirm = true;
    static inline uint8_t busy = 0;
    static void Log(const char* what) { g_log.push_back(std::to_string(S) + ":" + what); }
    static void Activate(const IOTXRX_ModeDescriptor*) {
        Log("activate");
        if (confirm) IOTXRX_HandlerReport(S, IOTXRX_HANDLER_ACTIVATED, 0);
    }
    static void Deactivate(IOTXRX_HandlerArg) {
        Log("deactivate");
        if (confirm) IOTXRX_HandlerReport(S, IOTXRX_HANDLER_DEACTIVATED, 0);
    }
    static IOTXRX_HandlerArg Enter(IOTXRX_HandlerArg value) {
        Log("enter");
        return value;
    }
    static void RadioOff() { Log("radio-off"); }
    static uint8_t Busy(uint32_t) { return busy; }
    static void Lock(uint32_t is_current, uint32_t source, uint32_t not_locked) {
        g_locks.push_back({S, is_current, source, not_locked});
    }
    // As call processing registers slot 0: no leave and no notice.
    static IOTXRX_ProtocolHandler Record(uint16_t partner = IOTXRX_SLOT_NONE) {
        IOTXRX_ProtocolHandler h{};
        h.partner_slot = partner;
        h.activate = Activate;
        h.deactivate = Deactivate;
        h.enter = Enter;
        h.radio_off = RadioOff;
        h.busy = Busy;
        h.lock_notice = Lock;
        return h;
    }
    static void Reset() {
        confirm = true;
        busy = 0;
    }
};

// A mode client with its own descriptor; its release request answers
// `later` = true by keeping the done function for the test to call.
template <int N>
struct TestClient {
    static inline IOTXRX_ModeDescriptor d{};
    static inline bool later = false;
    static inline IOTXRX_ClientDone* done = nullptr;
    static void Log(const char* what) { g_log.push_back("c" + std::to_string(N) + ":" + what); }
    static IOTXRX_ModeDescriptor* Get() { return &d; }
    static void Prepare(IOTXRX_ModeDescriptor*) { Log("prepare"); }
    static void Applied(IOTXRX_ModeDescriptor*) { Log("applied"); }
    static int32_t ReleaseRequest(IOTXRX_ModeDescriptor*, IOTXRX_ClientDone* fn) {
        if (!later) return 1;
        done = fn;
        return 0;
    }
    static void Release(IOTXRX_ModeDescriptor*) { Log("release"); }
    static inline const IOTXRX_ModeClient table{nullptr, Get, Prepare, Applied, ReleaseRequest, Release};
    static void Set(uint32_t kind, uint16_t timeout_s = 0) {
        d = IOTXRX_ModeDescriptor{};
        d.kind = kind;
        d.bandwidth = 1;
        d.rx_frequency = kHz;
        d.tx_present = 1;
        d.tx_frequency = kHz;
        d.power_level = 5;
        d.value_c = 0xC0 + N;
        d.timeout_enabled = 1;
        d.timeout_s = timeout_s;
        later = false;
        done = nullptr;
    }
};

// The DMR mode's client: a channel operating record whose head is the
// channel set-up record, as call processing's channel activation builds it
// (a direct-mode channel on the test frequency).
struct DmrClient {
    static inline CP_ChannelOperatingRecord rec{};
    static IOTXRX_ModeDescriptor* Get() { return &rec.base.descriptor; }
    static void Nothing(IOTXRX_ModeDescriptor*) {}
    static int32_t ReleaseRequest(IOTXRX_ModeDescriptor*, IOTXRX_ClientDone*) { return 1; }
    static inline const IOTXRX_ModeClient table{nullptr, Get, Nothing, Nothing, ReleaseRequest, Nothing};
    static void Set() {
        rec = CP_ChannelOperatingRecord{};
        rec.base.self = &rec.base;
        rec.channel = 4;
        IOTXRX_ModeDescriptor& d = rec.base.descriptor;
        d.kind = 3;
        d.bandwidth = 1;
        d.rx_frequency = kHz;
        d.tx_present = 1;
        d.tx_frequency = kHz;
        d.power_level = 5;
        auto* s = reinterpret_cast<DMR_ChannelConfig*>(rec.dmr_block);
        s->channelWord = DMR_L2_SLOT1 | 1;
        s->channelCode = 1;
        s->ownAddress = 100;
        s->defaultGroup = 200;
        s->answerWaitMs = 600;
    }
};

IOTXRX_ControllerState Ctrl() {
    IOTXRX_ControllerState s{};
    IOTXRX_GetControllerStateForTest(&s);
    return s;
}

IOTXRX_ProtocolHandler g_h[4];

void StartController() {
    StartRadio();
    g_log.clear();
    g_locks.clear();
    TestHandler<0>::Reset();
    TestHandler<1>::Reset();
    TestHandler<2>::Reset();
    IOTXRX_InitController();
    Settle(0);
}

// ---------------------------------------------------------------- mode changes

TEST(TxrxController, RequestsOnlyInIdleAndActive) {
    const Result r = OnRadio([] {
        StartController();
        g_h[0] = TestHandler<0>::Record();
        ASSERT_EQ(IOTXRX_SetCallbackSlot(0, &g_h[0]), 0u);
        EXPECT_EQ(IOTXRX_SetCallbackSlot(4, &g_h[0]), 2u);
        TestClient<1>::Set(0);
        EXPECT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_SWITCH_OFF, &TestClient<1>::table), 3u);
        EXPECT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_KIND_ONLY, &TestClient<1>::table), 3u);
        EXPECT_EQ(IOTXRX_ModeIdle(), 1);

        TestHandler<0>::confirm = false;
        EXPECT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<1>::table), 0u);
        EXPECT_EQ(Ctrl().state, IOTXRX_STATE_APPLY);  // waits for the RF request
        EXPECT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<1>::table), 1u);
        EXPECT_EQ(IOTXRX_IsChangePending(), 1);
        Settle(0);
        EXPECT_EQ(Ctrl().state, IOTXRX_STATE_ACTIVATE);  // waits for the handler
        EXPECT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<1>::table), 1u);
        IOTXRX_HandlerReport(0, IOTXRX_HANDLER_ACTIVATED, 0);
        Settle(0);
        EXPECT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(IOTXRX_CurrentSlot(), 0u);
        EXPECT_EQ(g_log, (std::vector<std::string>{"0:enter", "c1:prepare", "0:activate", "c1:applied"}));
        EXPECT_EQ(IOTXRX_GetValueC(), 0xC1u);
        EXPECT_EQ(IOTXRX_GetRxFrequency(), kHz);
        EXPECT_EQ(IOTXRX_RxObjectFrequency(IOTXRX_GetRxObject()), kHz);
        EXPECT_EQ(IOTXRX_TxObjectFrequency(IOTXRX_GetState()), kHz);

        // Busy handler: refused with 2.
        TestHandler<0>::busy = 1;
        EXPECT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<2>::table), 2u);
        TestHandler<0>::busy = 0;

        // The old client's release request answers later: RELEASE waits.
        TestHandler<0>::confirm = true;
        TestClient<1>::later = true;
        TestClient<2>::Set(0);
        g_log.clear();
        EXPECT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<2>::table), 0u);
        Settle(0);
        EXPECT_EQ(Ctrl().state, IOTXRX_STATE_RELEASE);
        EXPECT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<2>::table), 1u);
        ASSERT_NE(TestClient<1>::done, nullptr);
        TestClient<1>::done();
        Settle(0);
        EXPECT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(g_log, (std::vector<std::string>{"0:deactivate", "0:enter", "c2:prepare", "0:activate",
                                                   "c1:release", "c2:applied"}));

        // Switch off: down through POWER_DOWN, which waits for its RF request.
        TestClient<3>::Set(0);
        g_log.clear();
        EXPECT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_SWITCH_OFF, &TestClient<3>::table), 0u);
        while (Ctrl().state != IOTXRX_STATE_POWER_DOWN && DrainCp() != 0) {
        }
        EXPECT_EQ(Ctrl().state, IOTXRX_STATE_POWER_DOWN);
        EXPECT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<3>::table), 1u);
        Settle(0);
        EXPECT_EQ(IOTXRX_ModeIdle(), 1);
        EXPECT_EQ(IOTXRX_CurrentSlot(), IOTXRX_SLOT_NONE);
        EXPECT_EQ(IOTXRX_GetRawKind(), IOTXRX_KIND_NONE);
        EXPECT_EQ(IOTXRX_GetRxFrequency(), 0u);
        EXPECT_EQ(g_log, (std::vector<std::string>{"0:deactivate", "c2:release", "c3:applied", "c3:release"}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(TxrxController, KindOnlyChangeWithinOneRfModeNeedsNoRfRequest) {
    const Result r = OnRadio([] {
        StartController();
        g_h[0] = TestHandler<0>::Record();
        g_h[1] = TestHandler<1>::Record();
        g_h[2] = TestHandler<2>::Record();
        for (uint32_t s = 0; s < 3; ++s) IOTXRX_SetCallbackSlot(s, &g_h[s]);
        TestClient<1>::Set(0);
        ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<1>::table), 0u);
        Settle(0);
        ASSERT_EQ(IOTXRX_ModeActive(), 1);

        // Kinds 0 and 1 are both RF mode 0: the "CP task" alone completes it.
        TestClient<2>::Set(1);
        ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_KIND_ONLY, &TestClient<2>::table), 0u);
        while (DrainCp() != 0) {
        }
        EXPECT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(IOTXRX_CurrentSlot(), 1u);
        EXPECT_EQ(IOTXRX_GetRawKind(), 1u);
        // The new descriptor took the previous one's content but its kind.
        EXPECT_EQ(TestClient<2>::d.value_c, 0xC1u);
        EXPECT_EQ(TestClient<2>::d.kind, 1u);

        // Kind 2 is RF mode 2: it waits for the posted RF request.
        TestClient<3>::Set(2);
        ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_KIND_ONLY, &TestClient<3>::table), 0u);
        while (DrainCp() != 0) {
        }
        EXPECT_EQ(Ctrl().state, IOTXRX_STATE_APPLY);
        Settle(0);
        EXPECT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(IOTXRX_CurrentSlot(), 2u);
        EXPECT_EQ(FPGA_GetRfMode(), 2u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(TxrxController, PartnerActivatesFirstAndDeactivatesLast) {
    const Result r = OnRadio([] {
        StartController();
        g_h[0] = TestHandler<0>::Record(1);
        g_h[1] = TestHandler<1>::Record();
        g_h[2] = TestHandler<2>::Record();
        for (uint32_t s = 0; s < 3; ++s) IOTXRX_SetCallbackSlot(s, &g_h[s]);
        TestClient<1>::Set(0);
        ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<1>::table), 0u);
        Settle(0);
        ASSERT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(IOTXRX_CurrentSlot(), 0u);
        TestClient<2>::Set(2);
        ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<2>::table), 0u);
        Settle(0);
        EXPECT_EQ(IOTXRX_CurrentSlot(), 2u);
        std::vector<std::string> handlers;
        for (const std::string& e : g_log) {
            if (e[0] != 'c') handlers.push_back(e);
        }
        EXPECT_EQ(handlers, (std::vector<std::string>{"1:enter", "0:enter", "1:activate", "0:activate",
                                                      "0:deactivate", "1:deactivate", "2:enter", "2:activate"}));
        // The radio-off notice goes to the current handler (no partner now).
        g_log.clear();
        IOTXRX_RadioOffNotice();
        EXPECT_EQ(g_log, (std::vector<std::string>{"2:radio-off"}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- power and time-out

TEST(TxrxController, CapLimitsTheLevelAndItsRemovalRestoresIt) {
    const Result r = OnRadio([] {
        StartController();
        Db0(1).Set(IOTXRX_PARAM_POWER_CAP, {2}).Load();
        IOTXRX_SetTxFrequency(kHz);
        EXPECT_EQ(IOTXRX_SetTxPowerLevel(6), 1u);
        EXPECT_EQ(IOTXRX_SetTxPowerLevel(4), 0u);
        Settle(0);
        EXPECT_EQ(IOTXRX_GetTxObjectPowerNow(), 4u);
        IOTXRX_PostPowerLimitOn();
        Settle(0);
        EXPECT_EQ(IOTXRX_GetTxObjectPowerNow(), 2u);
        EXPECT_EQ(IOTXRX_SetTxPowerLevel(5), 0u);
        Settle(0);
        EXPECT_EQ(IOTXRX_GetTxObjectPowerNow(), 2u);
        EXPECT_EQ(IOTXRX_GetTxPowerLevel(), 5u);
        IOTXRX_PostPowerLimitOff();
        Settle(0);
        EXPECT_EQ(IOTXRX_GetTxObjectPowerNow(), 5u);
        // A request of level 6 means the configured level, without a cap.
        IOTXRX_SetPowerOverride(1);
        EXPECT_EQ(Ctrl().override_on, 1);
        const IOTXRX_PowerRequest req{0, 6, 0};
        IOTXRX_HandlePowerRequest(&req);
        Settle(0);
        EXPECT_EQ(Ctrl().override_on, 0);
        EXPECT_EQ(IOTXRX_GetTxObjectPowerNow(), 5u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(TxrxController, PreAlertOnlyForTimeOutsAboveTenSeconds) {
    struct Case {
        uint16_t timeout_s;
        uint32_t prealert_ms;  // 0 = none
    };
    for (const Case c : {Case{8, 0}, Case{10, 0}, Case{11, 1000}, Case{30, 20000}}) {
        const Result r = OnRadio([c] {
            StartController();
            g_h[0] = TestHandler<0>::Record();
            IOTXRX_SetCallbackSlot(0, &g_h[0]);
            IOTXRX_InitTxTimeout();
            TestClient<1>::Set(0, c.timeout_s);
            ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<1>::table), 0u);
            Settle(0);
            IOTXRX_StartTxTimeout();
            EXPECT_EQ(IOTXRX_TxTimeoutRunning(), 1);
            const uint32_t prealert = Ctrl().prealert_ms;
            if (c.prealert_ms == 0) {
                EXPECT_EQ(prealert, 0u) << c.timeout_s;
            } else {
                EXPECT_NEAR(prealert, c.prealert_ms, 10) << c.timeout_s;  // one clock tick
            }
            IOTXRX_StopTxTimeout();
            EXPECT_EQ(IOTXRX_TxTimeoutRunning(), 0);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// Events the "PERS task" received: number << 8 | argument.
std::vector<uint32_t> PersEvents() {
    std::vector<uint32_t> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        const auto* m = reinterpret_cast<const OS_EventMessage*>(b + 1);
        out.push_back(uint32_t{m->header.number} << 8 | m->arg);
        OS_MsgDone(q, m->header.number);
    }
    return out;
}

TEST(TxrxController, TimeOutPreAlertExpiryAndLockOut) {
    const Result r = OnRadio([] {
        StartController();
        g_h[0] = TestHandler<0>::Record();
        IOTXRX_SetCallbackSlot(0, &g_h[0]);
        IOTXRX_InitTxTimeout();
        TestClient<1>::Set(0, 12);
        TestClient<1>::d.lockout_s = 5;
        ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<1>::table), 0u);
        Settle(0);
        PersEvents();
        IOTXRX_StartTxTimeout();
        Settle(2100);
        EXPECT_EQ(PersEvents(), (std::vector<uint32_t>{IOTXRX_EVT_TX_PREALERT << 8}));
        Settle(10000);
        EXPECT_EQ(PersEvents(), (std::vector<uint32_t>{IOTXRX_EVT_TX_TIMEOUT << 8, IOTXRX_EVT_TX_LOCKOUT << 8}));
        EXPECT_EQ(IOTXRX_TxTimeoutRunning(), 0);
        Settle(5000);
        EXPECT_EQ(PersEvents(), (std::vector<uint32_t>{IOTXRX_EVT_TX_LOCKOUT << 8 | 1}));
        IOTXRX_ClearTxTimeout();
        EXPECT_EQ(IOTXRX_TxTimeoutEnabled(), 0);
        IOTXRX_StartTxTimeout();  // time-out 0: nothing starts
        EXPECT_EQ(IOTXRX_TxTimeoutRunning(), 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- lock reporting

uint32_t Count(uint16_t number) {
    uint32_t n = 0;
    for (uint16_t m : g_cp_messages) n += m == number;
    return n;
}

TEST(TxrxController, LockLostAndRegainedAreReportedOncePerChange) {
    const Result r = OnRadio([] {
        StartController();
        g_h[0] = TestHandler<0>::Record();
        IOTXRX_SetCallbackSlot(0, &g_h[0]);
        TestClient<1>::Set(0);
        ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<1>::table), 0u);
        Settle(0);
        // Both monitors running: receive on and the transmitter keyed.
        IOTXRX_PostSequence(IOTXRX_GetRxObject(), nullptr);
        IOTXRX_PostTxKey(IOTXRX_GetState(), nullptr);
        Settle(100);
        g_cp_messages.clear();
        g_locks.clear();
        plat::Fpga().ClearFlags(5, 1u << 4);  // receive synthesiser unlocked
        Settle(200);
        EXPECT_EQ(Count(IOTXRX_MSG_LOCK_LOST), 1u);
        ASSERT_FALSE(g_locks.empty());
        EXPECT_EQ(g_locks.back(), (LockNotice{0, 1, 1, 1}));
        plat::Fpga().ClearFlags(2, 1u << 4);  // the transmit one as well
        Settle(200);
        EXPECT_EQ(Count(IOTXRX_MSG_LOCK_LOST), 1u);
        plat::Fpga().SetFlags(5, 1u << 4);
        Settle(200);
        EXPECT_EQ(Count(IOTXRX_MSG_LOCK_REGAINED), 0u);  // transmit still unlocked
        plat::Fpga().SetFlags(2, 1u << 4);
        Settle(200);
        EXPECT_EQ(Count(IOTXRX_MSG_LOCK_REGAINED), 1u);
        EXPECT_EQ(Count(IOTXRX_MSG_LOCK_LOST), 1u);
        EXPECT_EQ(Ctrl().locked, 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- scenarios

// The profile words the FPGA holds in a bank, against a golden row.
void ExpectGolden(uint32_t bank, uint32_t transmit) {
    const synth_golden::Row* row = nullptr;
    for (const synth_golden::Row& g : synth_golden::kRows) {
        if (std::string(g.code) == "UC" && g.transmit == transmit && g.hz == kHz && g.r == 5) row = &g;
    }
    ASSERT_NE(row, nullptr);
    const uint32_t words[7] = {row->word7, row->word13, row->word11, 0x20C549, 0x83C285, row->word3, row->word0};
    for (uint32_t reg = 0; reg < 7; ++reg) {
        EXPECT_EQ(plat::Fpga().bank(bank, reg) & 0xFFFFFF, words[reg]) << (transmit ? "tx " : "rx ") << reg;
    }
    EXPECT_EQ(plat::Fpga().bank(bank, 10), row->reference) << (transmit ? "tx" : "rx");
}

IOTXRX_LimiterState Limiter() {
    IOTXRX_LimiterState s{};
    IOTXRX_GetLimiterStateForTest(&s);
    return s;
}

// The limiter running at 25 degrees with the power detector well above its
// low mark.
void StartLimiter() {
    uint16_t raw = 0;
    IO_TemperatureToRaw(25, &raw);
    plat::Board().adc.SetCode(0, raw >> 4);
    uint16_t code = 0;
    while (code < 0xFFF && IO_AdcToSourceMillivolts(1, uint32_t(code + 1) << 4) <= 1000) ++code;
    plat::Board().adc.SetCode(1, code);
    ASSERT_EQ(IOTXRX_LimiterStart(), 1u);
}

TEST(TxrxScenario, AnalogKindModeChangeThenPrepareReadyKeyAndDekey) {
    const Result r = OnRadio([] {
        StartController();
        SYNTH_SetRxRefOffset(synth_golden::kRxOffset);
        SYNTH_SetTxRefOffset(synth_golden::kTxOffset);
        g_h[0] = TestHandler<0>::Record();
        IOTXRX_SetCallbackSlot(0, &g_h[0]);
        TestClient<1>::Set(0);
        ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &TestClient<1>::table), 0u);
        Settle(0);
        ASSERT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(FPGA_GetRfMode(), 0u);
        IOTXRX_SequenceObject* rx = IOTXRX_GetRxObject();
        IOTXRX_SequenceObject* tx = IOTXRX_GetState();

        StartLimiter();
        IOTXRX_PostSequence(rx, Record);
        Settle();
        EXPECT_EQ(Limiter().period_ms, 50u);
        EXPECT_EQ(IOTXRX_KeyTransmitter(), 1u);
        IOTXRX_PostTxPrepare(tx, Record);
        Settle();
        IOTXRX_PostTxReady(tx, Record);
        Settle();
        EXPECT_EQ(plat::Fpga().tx_state(), 3u);
        EXPECT_EQ(IOTXRX_GetTxReadyTimeMs(), 0u);  // not keyed since the last request
        IOTXRX_PostTxKey(tx, Record);
        const uint32_t key_posted = static_cast<uint32_t>(OS_GetTimeMs());
        Settle();
        EXPECT_EQ(plat::Fpga().tx_state(), 2u);
        EXPECT_EQ(IOTXRX_TxPathKeyed(), 1);
        // The front end's transmit-ready time is the moment it reported keyed.
        EXPECT_GE(IOTXRX_GetTxReadyTimeMs(), key_posted);
        EXPECT_LE(IOTXRX_GetTxReadyTimeMs(), static_cast<uint32_t>(OS_GetTimeMs()));
        EXPECT_EQ(IOTXRX_SequenceIdle(), 1);  // both paths done with their requests
        // The limiter scans at its keyed pace and allows the full level.
        Settle(200);
        EXPECT_EQ(Limiter().period_ms, 25u);
        EXPECT_EQ(IOTXRX_IsTransmitting(), 1);
        EXPECT_EQ(Limiter().flags, 0u);
        EXPECT_EQ(IOTXRX_GetPowerCap(), 5u);
        uint32_t bank = 0;
        ASSERT_EQ(FPGA_TxSlotBank(FPGA_TxActiveSlot(), &bank), 1u);
        ExpectGolden(bank, 1);
        ASSERT_EQ(FPGA_RxSlotBank(FPGA_RxActiveSlot(), &bank), 1u);
        ExpectGolden(bank, 0);
        IOTXRX_PostTxOff(tx, Record);
        Settle();
        EXPECT_EQ(IOTXRX_DekeyTransmitter(), 2u);
        EXPECT_EQ(plat::Fpga().tx_state(), 1u);
        Settle(300);
        EXPECT_EQ(IOTXRX_IsTransmitting(), 0);
        EXPECT_EQ(Limiter().period_ms, 50u);
        EXPECT_EQ(g_seen, (std::vector<Seen>{{rx, 3, 0}, {tx, 3, 0}, {tx, 3, 0}, {tx, 5, 0}, {tx, 0, 0}}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(TxrxScenario, DmrKindHandoverAndLockReporting) {
    const Result r = OnRadio([] {
        StartController();
        // Slot 3 holds the DMR services' mode record: the activation starts
        // their session on the channel record, which confirms (code 11) at
        // layer 2's first running event (the tune done, a first level).
        Db0(1).Load();  // layer 2 reads its configuration at the open
        DMR_SvcSessionResetForTest();
        DMR_SvcRegisterMode();
        DmrClient::Set();
        ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, &DmrClient::table), 0u);
        Settle(0);
        EXPECT_EQ(DMR_SvcGetChannelRecord(), &DmrClient::rec);
        EXPECT_EQ(IOTXRX_CurrentSlot(), IOTXRX_SLOT_NONE);
        DMR_MacTuneDone(0, 0);
        IOTXRX_FullLevelReport(-1250, kHz, 0);
        Settle(0);
        ASSERT_EQ(IOTXRX_ModeActive(), 1);
        EXPECT_EQ(IOTXRX_CurrentSlot(), 3u);
        EXPECT_EQ(FPGA_GetRfMode(), 1u);
        // RF mode 1 loaded both objects.
        EXPECT_EQ(IOTXRX_CurrentRxObjectPtr(), IOTXRX_GetRxObject());
        EXPECT_EQ(IOTXRX_CurrentTxObject(), IOTXRX_GetState());

        // The receiver runs on the DMR layer's timing in RF mode 1; its lock
        // monitor is started as at a receive completion.
        SYNTH_LockMonitorStart(SYNTH_RX);
        Settle(100);
        g_cp_messages.clear();
        plat::Fpga().ClearFlags(5, 1u << 4);
        Settle(200);
        plat::Fpga().SetFlags(5, 1u << 4);
        Settle(200);
        EXPECT_EQ(g_cp_messages, (std::vector<uint16_t>{IOTXRX_MSG_LOCK_LOST, IOTXRX_MSG_LOCK_REGAINED}));

        TestClient<2>::Set(0);
        ASSERT_EQ(IOTXRX_RequestMode(IOTXRX_REQUEST_SWITCH_OFF, &TestClient<2>::table), 0u);
        // The session's stop ends layer 2's session (the DSP stops the
        // channel, the transceiver is released) before it confirms (code 12).
        Settle(200);
        EXPECT_EQ(IOTXRX_ModeIdle(), 1);
        EXPECT_EQ(IOTXRX_CurrentSlot(), IOTXRX_SLOT_NONE);
        // The session closed (code 12) and forgot the channel record.
        EXPECT_EQ(DMR_SvcGetChannelRecord(), nullptr);
        EXPECT_EQ(FPGA_GetRfMode(), 0u);
        DMR_SvcSessionResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---------------------------------------------------------------- call processing's names

// A radio user's channel change, readiness, the transmit reference, the
// DMR mode answer, the scan hook (the current handler's notice) and the
// transmit block (the lock-out after a time-out) all follow the controller.
std::vector<uint32_t> g_notices;
void Notice(uint32_t value) { g_notices.push_back(value); }

TEST(RhServices, ControllerServicesFollowTheController) {
    const Result r = OnRadio([] {
        StartController();
        g_notices.clear();
        g_h[0] = TestHandler<0>::Record();
        g_h[0].notice = Notice;
        IOTXRX_SetCallbackSlot(0, &g_h[0]);
        IOTXRX_InitTxTimeout();
        TestClient<1>::Set(0, 1);
        TestClient<1>::d.lockout_s = 5;
        IOTXRX_CallScanHook(0);  // no current handler yet: nobody is told
        EXPECT_TRUE(g_notices.empty());
        EXPECT_FALSE(IOTXRX_IsReady());
        EXPECT_EQ(IOTXRX_BeginChannelChange(2, &TestClient<1>::table), 3u);  // switch-off while idle
        EXPECT_EQ(IOTXRX_BeginChannelChange(7, &TestClient<1>::table), 3u);  // no such mode
        ASSERT_EQ(IOTXRX_BeginChannelChange(1, &TestClient<1>::table), 0u);
        EXPECT_FALSE(IOTXRX_IsReady());  // still changing
        Settle(0);
        EXPECT_TRUE(IOTXRX_IsReady());
        EXPECT_EQ(IOTXRX_GetTxReference(), 0xC1u);
        EXPECT_EQ(IOTXRX_GetMode(), 0u);
        TestHandler<0>::busy = 1;
        EXPECT_EQ(IOTXRX_BeginChannelChange(1, &TestClient<2>::table), 2u);
        TestHandler<0>::busy = 0;
        IOTXRX_CallScanHook(2);
        EXPECT_EQ(g_notices, (std::vector<uint32_t>{2}));

        EXPECT_EQ(IOTXRX_IsTransmitBlocked(), 0u);
        IOTXRX_StartTxTimeout();
        Settle(1100);  // time-out: the 5 s lock-out runs
        EXPECT_EQ(IOTXRX_IsTransmitBlocked(), 1u);
        Settle(5000);
        EXPECT_EQ(IOTXRX_IsTransmitBlocked(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The RF block inputs: the receiver may open only when none is raised.
// The claim pool is the transmit-path user set.
TEST(RhServices, RfBlockInputsAndClaimPool) {
    const Result r = OnRadio([] {
        StartRadio();
        RH_ServicesResetForTest();
        struct Step {
            bool prepare;
            uint32_t input;
            bool none_after;
        };
        const Step steps[] = {
            {true, 1, false}, {true, 4, false}, {false, 1, false}, {false, 2, false}, {false, 4, true},
            {true, 9, false},  // inputs are taken modulo 8: 9 is input 1
            {false, 1, true},
        };
        for (const Step& s : steps) {
            if (s.prepare) {
                RF_Prepare(s.input);
            } else {
                RF_ReceiveReady(s.input);
            }
            EXPECT_EQ(RF_NoPrepareInputs(), s.none_after) << s.prepare << " " << s.input;
        }
        uint8_t a = 0xFF, b = 0xFF;
        RF_ClaimTake(&a);
        RF_ClaimTake(&b);
        ASSERT_NE(a, 0xFF);
        ASSERT_NE(b, 0xFF);
        EXPECT_NE(a, b);
        const uint8_t held = a;
        RF_ClaimTake(&a);  // held already: unchanged
        EXPECT_EQ(a, held);
        RF_ClaimGive(&a, 0);
        EXPECT_EQ(a, 0xFF);
        RF_ClaimGive(&a, 0);  // nothing held: nothing happens
        uint8_t c = 0xFF;
        RF_ClaimTake(&c);
        EXPECT_EQ(c, held);  // the slot given back is free again
        RF_ClaimGive(&b, 0);
        RF_ClaimGive(&c, 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A DMR burst's level posted to the level input becomes the receiver's
// last level in the "IO_HI task"; the busy threshold is the programmed
// squelch level.
TEST(RhServices, LevelInputAndBusyThreshold) {
    const Result r = OnRadio([] {
        StartRadio();
        int16_t level = 0;
        EXPECT_FALSE(IOTXRX_GetReceiverLevel(&level));  // no sample since the reset
        IOTXRX_PostLevelInput(1, -900);
        EXPECT_EQ(RXSTAT_GetLastRssi(), IOTXRX_LEVEL_RESET);  // posted, not yet run
        Settle(0);
        EXPECT_EQ(RXSTAT_GetLastRssi(), -900);
        ASSERT_TRUE(IOTXRX_GetReceiverLevel(&level));
        EXPECT_EQ(level, -900);
        EXPECT_EQ(IOTXRX_GetBusyThreshold(), IOTXRX_ConfiguredSquelchLevel());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace txrx_ctrl_test
