// The acquisition machine driven event by event against a scripted protocol
// table: the way from a hunt to service with its "SA" and event lines, the
// hunt request kept while a channel is checked, the BusySyncTO timer, the
// stop paths, the mixed network's restart record, measuring from service,
// the end of a call, the channel text and the error reports.
//
// Hunting is observed through the requests the machine hands to it
// (TRK_AcqHuntRequestsForTest), which are kept from the hunt module here,
// except in AcqWithHuntingTest, which needs the real hunt control.
#include "trunking/core/trk_acq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dmr_tier3/procedures/t3_ops.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_ops_var.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/smlog.h"
#include "system/syserr.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_error_check.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_background.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

namespace trk_acq_test {

namespace {

constexpr uint16_t kChannel = 105;
constexpr uint16_t kSystem = 0x1234;
constexpr uint8_t kMpt = TRK_PROTOCOL_MPT1327;
constexpr uint8_t kDmr = TRK_PROTOCOL_DMR_TIER3;

// ---- the scripted protocol: what the machine asked of it

struct Script {
    uint32_t spare18 = 0;  // 0: carrier counts as sync
    uint32_t query = 0;    // slot 16: non-zero asks for a pause
    std::vector<std::pair<uint16_t, uint32_t>> checks;  // (channel, mode) of slot 15
    TRK_ChannelCheckCallback* check_callback = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> registrations;  // (kind, value) of slot 17
    TRK_RegistrationDoneCallback* registration_done = nullptr;
    uint32_t aborts = 0;
    uint32_t enter_service = 0;
};
Script g_script;

TRK_ChannelClass Classify(uint16_t code) { return TRK_ChannelClass{TRK_CLASS_ACCEPTABLE, 0, code, 1, 0}; }
uint32_t HasSlot(uint16_t) { return 1; }
uint32_t ResponseTime(uint32_t, uint32_t) { return 500; }
uint32_t Compare(uint32_t a, uint32_t b) { return a == b ? 2 : 0; }
void Nothing() {}
void NoAnswer(const TRK_ChannelPair*) {}  // samples are never answered
void Abort() { ++g_script.aborts; }
void EnterService() { ++g_script.enter_service; }
void Check(TRK_ChannelWord channel, uint32_t, uint32_t, uint32_t, uint32_t mode, uint32_t,
           TRK_ChannelCheckCallback* callback) {
    g_script.checks.emplace_back(channel, mode);
    g_script.check_callback = callback;
}
uint32_t Query() { return g_script.query; }
void Register(uint32_t kind, uint32_t value, TRK_RegistrationDoneCallback* done) {
    g_script.registrations.emplace_back(kind, value);
    g_script.registration_done = done;
}
uint32_t Spare18(uint32_t) { return g_script.spare18; }

TRK_ProtocolOps Table(uint8_t protocol) {
    TRK_ProtocolOps ops{};
    ops.protocol_word = TRK_ProtocolWord(protocol);
    ops.sample_channel_level = NoAnswer;
    ops.sample_channel_sync = NoAnswer;
    ops.sample_channel_system = NoAnswer;
    ops.classify_channel = Classify;
    ops.channel_has_slot = HasSlot;
    ops.response_time_ms = ResponseTime;
    ops.compare_channels = Compare;
    ops.on_stop_requested = Nothing;
    ops.suspend_background_hunt = Nothing;
    ops.abort_registration = Abort;
    ops.resume_background_hunt = Nothing;
    ops.enable_cc_procedures = Nothing;
    ops.disable_cc_procedures = Nothing;
    ops.spare15 = Check;
    ops.protocol_query = Query;
    ops.start_registration = Register;
    ops.spare18 = Spare18;
    ops.enter_service = EnterService;
    return ops;
}
const TRK_ProtocolOps kMptOps = Table(kMpt);
const TRK_ProtocolOps kDmrOps = Table(kDmr);

// ---- what else the machine reached

std::vector<uint32_t> g_radio_events;
void OnRadioEvent(uint32_t code) { g_radio_events.push_back(code); }

uint32_t g_stops;  // stop callbacks
void OnStopped() { ++g_stops; }

std::vector<uint32_t> g_in_call_results;
void OnInCallHunt(uint32_t result) { g_in_call_results.push_back(result); }

trktest::TraceReader g_trace;
// Requests for hunting kept from the hunt module (all tests but those with
// hunt control).
bool g_keep_requests = true;

struct Request {
    uint32_t type;
    uint16_t channel, second;
    bool operator==(const Request&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Request& r) {
    return o << "{" << r.type << ", 0x" << std::hex << r.channel << ", 0x" << r.second << std::dec << "}";
}
uint32_t Requests() { return TRK_AcqHuntRequestsForTest(nullptr, nullptr, nullptr); }
Request LastRequest() {
    Request r{};
    TRK_AcqHuntRequestsForTest(&r.type, &r.channel, &r.second);
    return r;
}

// Runs the "CP task" calls; of the "PERS task" only the registration
// result (settings saves and the application's do-nothing handlers are
// dropped); the "IO_HI task" (level restarts) is emptied.
void Pump() {
    while (drvtest::RunCalls(OS_TASK_CP) != 0) {
    }
    OS_Queue* pers = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(pers)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        if (call->header.number == OS_MSG_CALL &&
            call->function == OS_FnToU32(static_cast<OS_CallFunction*>(&TRKAPP_OnRegistered))) {
            TRKAPP_OnRegistered(call->payload.get());
        }
        OS_MsgDone(pers, call->header.number == OS_MSG_CALL ? call->function : call->header.number);
    }
    OS_Queue* io = OS_GetTaskQueue(OS_TASK_IO_HI);
    while (OS_MessageBlock* b = OS_QueueTake(io)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        OS_MsgDone(io, call->header.number == OS_MSG_CALL ? call->function : call->header.number);
    }
}

// Lets ms of virtual time pass; nothing posted is run.
void Wait(uint32_t ms) { cyg_thread_delay(ms / 10); }

// The machine's lines since the last call (label and state onwards, without
// the line end): "SA" lines and event lines only.
std::vector<std::string> Lines() {
    static const char* const kLabels[] = {"SA",        "ActConn",    "NoActConn", "BusySyncTO", "PayloadCall",
                                          "CallEnd",   "Call",       "RegNG",     "RegOK",      "ForceReg",
                                          "ErrCheckNG", "SysNG",     "SysOK",     "ChNotBusy",  "ChBusy",
                                          "ChNG",      "SyncNG",     "SyncOK",    "HuntOK",     "HuntNG",
                                          "BHSample"};
    std::vector<std::string> out;
    for (const std::string& line : g_trace.Texts()) {
        const std::string label = line.substr(0, line.find(' '));
        for (const char* l : kLabels) {
            if (label == l) {
                out.push_back(line);
                break;
            }
        }
    }
    return out;
}
using Texts = std::vector<std::string>;

class AcqTest : public trktest::TrunkedDbFixture {
protected:
    // The MPT1327 network: system-check time-out (the BusySyncTO time) 2 s.
    void Edit(trktest::TrunkedConfig& c) override { c.Set(0x016902, trktest::kMptNetwork, {2}); }

    void Run(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            Forget();
            boardstart::InitTaskQueue(OS_TASK_MAP27);
            MAP27_ResetForTest();
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            TRK_AcqKeepHuntRequestsForTest(g_keep_requests);
            const TRK_ProtocolOps* const previous = MPT_ProtocolOps;
            MPT_ProtocolOps = &kMptOps;
            T3_ProtocolOps = &kDmrOps;
            TRK_SetServiceKind(kMpt);
            TRK_SetChannelAttr(kMpt);
            TRK_SetControlChannel(kChannel, 1, 0, 0);
            SIG_InitRadioEventList();
            SIG_AddRadioEventListener(OnRadioEvent);
            // Every trace line open.
            TRK_SetTraceSwitches(TRK_TRACE_CHANNEL_STATUS);
            TRK_SetOptionBitsD(0x04);
            TRK_SetTraceLengthLimit(81);
            MPT_CcFilterFlag = 0;
            g_script = Script{};
            g_radio_events.clear();
            g_in_call_results.clear();
            g_stops = 0;
            g_trace.Restart();
            Pump();
            SYSERR_ResetForTest();
            body();
            TRK_StopBusySyncTimer();
            TRK_ClearSystemCheck();
            TRK_ResetErrorCheck();
            Pump();
            MPT_ProtocolOps = previous;
            T3_ProtocolOps = nullptr;
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
        Forget();
    }

    // The RAM of the modules a boot uses, as at a start.
    static void Forget() {
        trktest::ForgetTrunkingModules();
        TRK_ResetOptionsForTest();
        TRKAPP_PostsResetForTest();
        MPT_CcFilterFlag = 0;
    }

    // Started, hunting on the channel (as hunting enters the machine), then
    // the channel found by a procedure: ChSelected_St. Lines taken.
    static void ToSelected(uint16_t channel = kChannel, uint32_t procedure = 3) {
        Pump();  // the start runs at once only when the system is idle
        TRK_StartTrunking();
        TRK_AcqEnterHunting(3, channel);
        TRK_AcqHuntResult(TRK_HUNT_FOUND, channel, kMpt, procedure);
        ASSERT_EQ(TRK_GetAcqState(), ChSelected_St);
        Lines();
    }
    // On to service after a registration: Svc_St.
    static void ToService() {
        ToSelected();
        TRK_AcqEventSyncOK();
        TRK_AcqSystemCheckResult(&kAccepted);
        TRK_AcqEventRegOK(0);
        ASSERT_EQ(TRK_GetAcqState(), Svc_St);
        Pump();
        Lines();
    }
    // Back to the start values between the cases of one boot.
    static void Restart() {
        TRK_StopBusySyncTimer();
        TRK_ClearSystemCheck();
        TRK_ResetErrorCheck();
        TRK_AcqResetForTest();
        TRK_AcqKeepHuntRequestsForTest(g_keep_requests);
        MPT_CcFilterFlag = 0;
        g_script = Script{};
        Pump();
        Lines();
    }

    static constexpr TRK_ChannelClass kAccepted{TRK_SYSCHK_ACCEPTED, 0, kSystem, 1, 0};
};

class AcqMixedTest : public AcqTest {
protected:
    // Kind mask 3: the MPT1327 network's table kind 2 (both protocols).
    void Edit(trktest::TrunkedConfig& c) override {
        AcqTest::Edit(c);
        c.Set(0x016A05, trktest::kMptNetwork, {2});
    }
};

TEST(TrkAcqText, ChannelTextAndStateNames) {
    struct Case {
        uint16_t channel;
        const char* text;
    };
    for (const Case& c : {Case{105, "CH=0105"}, Case{0, "CH=0000"}, Case{9999, "CH=9999"}, Case{12345, "CH=0000"},
                          Case{0x4005, "CH=10005"}, Case{0x8000 | 17, "CH=20017"}, Case{0xC000 | 2000, "CH=32000"},
                          Case{0xFFFF, "CH=30000"}}) {
        EXPECT_STREQ(TRK_FormatChannelText(c.channel), c.text) << c.channel;
    }
    EXPECT_STREQ(TRK_GetAcqStateName(Svc_Possible_St), "Svc_Possible_St");
    EXPECT_STREQ(TRK_GetAcqStateName(Dereg_St), "");
    EXPECT_STREQ(TRK_GetAcqStateName(13), "");
    TRK_AcqResetForTest();
    EXPECT_EQ(TRK_GetAcqState(), Stopped_St);
    EXPECT_FALSE(TRK_IsAcqNotStopped());
    EXPECT_EQ(TRK_GetAcquisitionFlag(), 1);
}

// Start, hunt, channel found, channel check, system learnt, registration,
// service: each state's "SA" line after its event's line; the checks the
// states start; the findings and the registration result reach the machine
// only through the "CP task".
TEST_F(AcqTest, FromTheStartToServiceWithItsLines) {
    Run([] {
        TRK_SetCurrentChannelPair(0x0321, kMpt);
        TRK_StartTrunking();
        EXPECT_EQ(TRK_GetTrunkingRunState(), TRK_RUN_RUNNING);
        EXPECT_EQ(TRK_GetAcqState(), Init_St);
        EXPECT_EQ(Requests(), 1u);
        EXPECT_EQ(LastRequest(), (Request{3, 0x0321, 0})) << "single-channel hunt on the current channel";
        TRK_AcqEnterHunting(3, kChannel);
        EXPECT_EQ(MPT_CcFilterFlag & 1, 1) << "status bit 0 set while hunting";
        EXPECT_EQ(TRK_IsInService(), 0);
        TRK_AcqHuntResult(TRK_HUNT_FOUND, kChannel, kMpt, 7);
        EXPECT_EQ(Lines(), (Texts{"SA Init_St", "SA Huntg_St CH=0105", "HuntOK Huntg_St CH=0105",
                                  "SA ChSelected_St CH=0105"}));
        EXPECT_EQ(MPT_CcFilterFlag & 1, 0);
        EXPECT_EQ(g_script.checks, (std::vector<std::pair<uint16_t, uint32_t>>{{kChannel, 1}}));
        EXPECT_EQ(g_script.enter_service, 1u) << "procedure 7 enters service on the channel at once";
        EXPECT_TRUE(TRK_IsBusySyncTimerRunning());

        // Carrier missing proceeds like carrier present (slot 18 answers 0).
        const TRK_ChannelCheckRecord not_busy{3, 0};
        g_script.check_callback(&not_busy);
        EXPECT_EQ(TRK_GetAcqState(), ChSelected_St) << "the finding waits for the CP task";
        Pump();
        EXPECT_EQ(TRK_GetAcqState(), VSys_St);
        EXPECT_FALSE(TRK_IsBusySyncTimerRunning());
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_RUNNING);
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_RUNNING);
        EXPECT_EQ(Lines(), (Texts{"ChNotBusy ChSelected_St", "SA VSys_St"}));

        TRK_AcqSystemCheckResult(&kAccepted);
        EXPECT_EQ(TRK_GetAcqState(), Reg_St);
        EXPECT_EQ(TRK_GetSystemCode(), kSystem);
        EXPECT_EQ(TRK_GetCurrentChannelPair().channel, kChannel);
        EXPECT_EQ(g_script.registrations, (std::vector<std::pair<uint32_t, uint32_t>>{{1, kSystem}}));
        EXPECT_EQ(Lines(), (Texts{"SysOK VSys_St", "SA Reg_St 1234 0001"}));

        g_script.registration_done(1, 7);
        EXPECT_EQ(TRK_GetAcqState(), Reg_St);
        Pump();
        EXPECT_EQ(TRK_GetAcqState(), Svc_St);
        EXPECT_EQ(Lines(), (Texts{"RegOK Reg_St", "SA Svc_St"}));
        EXPECT_EQ(g_radio_events, std::vector<uint32_t>{TRK_RADIO_EVENT_REGISTERED});
        uint8_t result = 0;
        EXPECT_EQ(TRKAPP_RegisteredForTest(&result), 1u);
        EXPECT_EQ(result, 7);
        EXPECT_EQ(TRK_GetRegistrationMark(), 1);
        EXPECT_EQ(TRK_IsInService(), 1);
        EXPECT_EQ(TRK_GetAcqCurrentChannel(), kChannel);
        EXPECT_FALSE(TRK_AcqIsServicePossible());
        EXPECT_EQ(g_script.enter_service, 2u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);

        // A refused registration: RegNG continues the procedure (hunt 12),
        // radio event 13.
        TRK_AcqEnterRegistration(kSystem, 1);
        Lines();
        g_script.registration_done(2, 0);
        Pump();
        EXPECT_EQ(LastRequest(), (Request{12, 0, 0}));
        EXPECT_EQ(g_radio_events.back(), TRK_RADIO_EVENT_REG_FAILED);
        EXPECT_EQ(Lines(), (Texts{"RegNG Reg_St"}));
    });
}

// Carrier present: counted as sync only when slot 18 answers 0; then the
// protocol's own sync report decides.
TEST_F(AcqTest, CarrierWaitsForSyncWhenTheProtocolAsks) {
    Run([] {
        ToSelected();
        g_script.spare18 = 1;
        TRK_AcqEventChBusy();
        TRK_AcqEventChNotBusy();
        EXPECT_EQ(TRK_GetAcqState(), ChSelected_St);
        const TRK_ChannelCheckRecord sync{5, 0};
        TRK_AcqHandleMessage(&sync);
        Pump();
        EXPECT_EQ(TRK_GetAcqState(), VSys_St);
        EXPECT_EQ(Lines(), (Texts{"ChBusy ChSelected_St", "ChNotBusy ChSelected_St", "SyncOK ChSelected_St",
                                  "SA VSys_St"}));
        // Before the start the findings do nothing.
        Restart();
        g_script.spare18 = 0;
        TRK_AcqEventChNotBusy();
        EXPECT_EQ(TRK_GetAcqState(), Stopped_St);
        EXPECT_EQ(Requests(), 0u);
    });
}

// A hunt request arriving while a channel is checked is kept; SyncOK,
// BusySyncTO, RegOK and RegNG run it instead of their own continuation,
// SysNG does not.
TEST_F(AcqTest, HuntRequestKeptWhileTheChannelIsChecked) {
    struct Case {
        const char* event;
        std::function<void()> raise;
        bool runs;
    };
    const Case cases[] = {
        {"SyncOK", [] { TRK_AcqEventSyncOK(); }, true},
        {"BusySyncTO", [] { Wait(2010); Pump(); }, true},
        {"RegOK", [] { TRK_AcqEventRegOK(0); }, true},
        {"RegNG", [] { TRK_AcqEventRegNG(); }, true},
        {"SysNG", [] { TRK_AcqEventSysNG(kSystem); }, false},
    };
    Run([&cases] {
        for (const Case& c : cases) {
            Restart();
            ToSelected();
            const uint32_t before = Requests();
            TRK_AcqRequestHunt(5, 0, 0);
            EXPECT_EQ(Requests(), before) << c.event;
            uint32_t type = 0;
            EXPECT_TRUE(TRK_AcqPendingForTest(&type, nullptr, nullptr)) << c.event;
            EXPECT_EQ(type, 5u);
            c.raise();
            EXPECT_EQ(TRK_GetAcqState(), ChSelected_St) << c.event << ": no continuation of its own";
            if (c.runs) {
                EXPECT_EQ(Requests(), before + 1) << c.event;
                EXPECT_EQ(LastRequest(), (Request{5, 0, 0})) << c.event;
                EXPECT_FALSE(TRK_AcqPendingForTest(nullptr, nullptr, nullptr)) << c.event;
            } else {
                EXPECT_EQ(Requests(), before) << c.event;
                EXPECT_TRUE(TRK_AcqPendingForTest(nullptr, nullptr, nullptr)) << c.event;
                TRK_AcqEventSyncOK();
                EXPECT_EQ(LastRequest(), (Request{5, 0, 0})) << c.event << ", then SyncOK";
            }
        }

        // Nothing kept: SyncOK verifies the system; BusySyncTO (site lock
        // off) asks the adjacent-site hunt, and its expiry only posts.
        Restart();
        ToSelected();
        TRK_AcqEventSyncOK();
        EXPECT_EQ(TRK_GetAcqState(), VSys_St);
        Restart();
        ToSelected();
        const uint32_t before = Requests();
        Wait(1990);
        Pump();
        EXPECT_EQ(Requests(), before) << "not yet expired";
        Wait(20);
        EXPECT_EQ(Requests(), before) << "the expiry only posts";
        Pump();
        EXPECT_EQ(LastRequest(), (Request{4, 0, 0}));
        EXPECT_FALSE(TRK_IsBusySyncTimerRunning());
        EXPECT_EQ(Lines(), Texts{"BusySyncTO ChSelected_St"});
        // SyncNG restarts the timer: no expiry 2 s after the first start.
        Restart();
        ToSelected();
        Wait(1500);
        TRK_AcqEventSyncNG();
        Wait(1000);
        Pump();
        EXPECT_EQ(Lines(), Texts{"SyncNG ChSelected_St"});
        Wait(1010);
        Pump();
        EXPECT_EQ(Lines(), Texts{"BusySyncTO ChSelected_St"});
    });
}

// Stops: from a checked channel through Stopping_St (its "SA" line names the
// state left) to the next finishing event; in service at once or after the
// call; DMR Tier III deregisters first (state 8), where a second stop is
// report 248. The stop callback runs once.
TEST_F(AcqTest, StopPathsRunTheCallbackOnce) {
    Run([] {
        ToSelected();
        TRK_StopTrunking(OnStopped, 0);
        EXPECT_EQ(TRK_GetAcqState(), Stopping_St);
        EXPECT_EQ(TRK_GetTrunkingRunState(), TRK_RUN_STOPPED);
        EXPECT_EQ(g_stops, 0u);
        TRK_AcqHuntResult(7, 0, 0, 0);
        EXPECT_EQ(TRK_GetAcqState(), Stopped_St);
        EXPECT_EQ(g_stops, 1u);
        EXPECT_EQ(Lines(), (Texts{"SA ChSelected_St", "HuntNG Stopping_St", "SA Stopped_St"}));
        TRK_AcqEventSyncOK();
        TRK_AcqEventSysNG(0);
        EXPECT_EQ(g_stops, 1u);
        // Not running: the callback at once.
        TRK_StopTrunking(OnStopped, 0);
        EXPECT_EQ(g_stops, 2u);

        // In service without a call: at once; with a call: at its end.
        for (uint32_t phase : {0u, 1u}) {
            Restart();
            g_stops = 0;
            ToService();
            TRK_SetCallPhase(phase);
            TRK_StopTrunking(OnStopped, 0);
            EXPECT_EQ(TRK_GetAcqState(), phase == 0 ? Stopped_St : Stopping_St) << phase;
            TRK_AcqEventCallEnd(0);
            EXPECT_EQ(TRK_GetAcqState(), Stopped_St) << phase;
            EXPECT_EQ(g_stops, 1u) << phase;
            EXPECT_EQ(TRK_GetCallPhase(), 0u);
            EXPECT_FALSE(TRK_AcqPendingForTest(nullptr, nullptr, nullptr)) << "nothing hunted after a stop";
        }

        // DMR Tier III with the stop argument: deregistration, then stopped
        // whatever its result.
        Restart();
        g_stops = 0;
        TRK_SetServiceKind(kDmr);
        TRK_SetSystemCode(0x0ABC);
        TRK_SetAcqStateForTest(Svc_St);
        TRK_AcqRequestStop(OnStopped, 1);
        EXPECT_EQ(TRK_GetAcqState(), Dereg_St);
        EXPECT_EQ(g_script.registrations, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0x0ABC}}));
        TRK_AcqRequestStop(OnStopped, 1);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_STOP_DEREGISTERING));
        EXPECT_EQ(TRK_GetAcqState(), Dereg_St);
        g_script.registration_done(0, 0);
        EXPECT_EQ(g_stops, 0u);
        Pump();
        EXPECT_EQ(TRK_GetAcqState(), Stopped_St);
        EXPECT_EQ(g_stops, 1u);
        TRK_SetServiceKind(kMpt);
    });
}

// On a mixed network a channel of the other protocol stops the machine,
// keeps a restart record and asks the application to switch; the next start
// hunts that channel (type 3, or 10 after the site-lock procedure).
TEST_F(AcqMixedTest, OtherProtocolFoundRestartsThere) {
    Run([] {
        for (uint32_t procedure : {7u, 10u}) {
            Restart();
            TRK_StartTrunking();
            TRK_AcqEnterHunting(3, kChannel);
            Lines();
            TRK_AcqHuntResult(TRK_HUNT_FOUND, 0x4005, kDmr, procedure);
            EXPECT_EQ(TRK_GetAcqState(), Stopped_St);
            const TRK_RestartRecord rec = TRK_GetRestartRecord();
            EXPECT_EQ(rec.valid, 1);
            EXPECT_EQ(rec.protocol, kDmr);
            EXPECT_EQ(rec.channel, 0x4005);
            EXPECT_EQ(rec.procedure, procedure);
            uint8_t to = 0;
            EXPECT_EQ(TRKAPP_SwitchProtocolsForTest(&to), procedure == 7 ? 1u : 2u);
            EXPECT_EQ(to, kDmr);
            EXPECT_EQ(Lines(), (Texts{"HuntOK Huntg_St CH=10005", "SA Stopped_St"}));
            Pump();
            TRK_StartTrunking();
            EXPECT_EQ(LastRequest(), (Request{procedure == 10 ? 10u : 3u, 0x4005, 0}));
            EXPECT_EQ(TRK_GetRestartRecord().valid, 0);
        }
        // The active protocol's channel is selected as usual.
        Restart();
        ToSelected(kChannel, 7);
        EXPECT_EQ(TRK_GetRestartRecord().valid, 0);
    });
}

// Without a registration requirement a verified system is service
// possible; requiring one later registers from there.
TEST_F(AcqTest, RegistrationNotRequiredGivesServicePossible) {
    Run([] {
        ToSelected();
        TRK_AcqEventSyncOK();
        TRK_PostRegistrationNotNeeded();
        EXPECT_EQ(TRK_GetAcquisitionFlag(), 1);
        Pump();
        EXPECT_EQ(TRK_GetAcquisitionFlag(), 0);
        TRK_AcqSystemCheckResult(&kAccepted);
        EXPECT_EQ(TRK_GetAcqState(), Svc_Possible_St);
        EXPECT_TRUE(g_script.registrations.empty());
        EXPECT_TRUE(TRK_AcqIsServicePossible());
        EXPECT_EQ(TRK_GetRegistrationMark(), 0);
        EXPECT_EQ(TRK_IsInService(), 0);
        EXPECT_EQ(TRK_GetCurrentSystemPair().code, 0x8000) << "system unknown";
        EXPECT_EQ(Lines(), (Texts{"SyncOK ChSelected_St", "SA VSys_St", "SysOK VSys_St",
                                  "SA Svc_Possible_St"}));
        TRK_PostRequireRegistration();
        Pump();
        EXPECT_EQ(TRK_GetAcqState(), Reg_St);
        EXPECT_EQ(g_script.registrations.back(), (std::pair<uint32_t, uint32_t>{1, kSystem}));
        // Not needed again while registering: aborted, service possible.
        const uint32_t aborts = g_script.aborts;
        TRK_AcqRegistrationNotNeeded();
        EXPECT_EQ(g_script.aborts, aborts + 1);
        EXPECT_EQ(TRK_GetAcqState(), Svc_Possible_St);
    });
}

// Measuring from service: background hunt (8) and vote-now (9) leave
// service; a hunt ending with "stay" re-checks the serving channel, whose
// sync returns to service without registering again.
TEST_F(AcqTest, MeasuringFromServiceAndBack) {
    Run([] {
        ToService();
        g_script.checks.clear();
        TRK_AcqRequestHunt(8, 0, 0);
        EXPECT_EQ(TRK_GetAcqState(), BH_St);
        EXPECT_EQ(LastRequest(), (Request{8, 0, 0}));
        EXPECT_EQ(MPT_CcFilterFlag & 1, 1);
        EXPECT_EQ(TRK_IsInService(), 0);
        EXPECT_FALSE(TRK_AcqIsServicePossible()) << "registered before";
        EXPECT_EQ(Lines(), (Texts{"BHSample BH_St", "SA BH_St"}));
        TRK_AcqRequestHunt(8, 0, 0);
        TRK_AcqRequestHunt(3, 0x200, 0);
        EXPECT_EQ(LastRequest(), (Request{8, 0, 0})) << "ignored while measuring";

        TRK_AcqHuntResult(2, 0, 0, 8);
        EXPECT_EQ(TRK_GetAcqState(), ChReselected_St);
        EXPECT_EQ(g_script.checks, (std::vector<std::pair<uint16_t, uint32_t>>{{kChannel, 1}}));
        TRK_AcqEventSyncOK();
        EXPECT_EQ(TRK_GetAcqState(), Svc_St);
        EXPECT_EQ(g_script.registrations.size(), 1u) << "no second registration";
        EXPECT_EQ(TRK_GetSystemCheckState(), TRK_SYSCHK_RUNNING) << "verification again";
        EXPECT_EQ(Lines(), (Texts{"HuntNG BH_St", "SA ChReselected_St CH=0105", "SyncOK ChReselected_St",
                                  "SA Svc_St"}));

        // Vote-now, posted from another task: the SA line carries the
        // advised channel and its second word.
        TRK_PostAcqHuntRequest(9, 107, kSystem);
        Pump();
        EXPECT_EQ(TRK_GetAcqState(), VN_St);
        EXPECT_EQ(LastRequest(), (Request{9, 107, kSystem}));
        EXPECT_EQ(Lines(), Texts{"SA VN_St CH=0107 1234"});
        // Other hunt ends keep measuring.
        TRK_AcqHuntResult(7, 0, 0, 9);
        EXPECT_EQ(TRK_GetAcqState(), VN_St);

        // Outside service types 8 and 9 are ignored.
        Restart();
        ToSelected();
        TRK_AcqEventSyncOK();
        const uint32_t before = Requests();
        TRK_AcqRequestHunt(8, 0, 0);
        TRK_AcqRequestHunt(9, 0x107, 0);
        EXPECT_EQ(Requests(), before);
        EXPECT_EQ(TRK_GetAcqState(), VSys_St);
    });
}

// The end of a payload call: back to the current site (resume hunt), to the
// channel the call ended on, or to the current channel when the application
// asked for it; in service without a payload the checks start again.
TEST_F(AcqTest, CallEndChoosesTheNextHunt) {
    struct Case {
        const char* what;
        uint16_t channel;
        bool return_to_channel;
        Request expected;
        bool site_lock = false;
        bool rehunt = false;  // the current site's hunt asked for during the call
    };
    const Case cases[] = {
        {"no channel", 0, false, {2, 0, 0}},
        {"the current channel", kChannel, false, {2, 0, 0}},
        {"another channel", 0x0200, false, {3, 0x0200, 0}},
        {"return to channel", 0, true, {3, kChannel, 0}},
        {"another channel, site lock on", 0x0200, false, {2, 0, 0}, true},
        {"rehunt kept during the call", 0, false, {3, kChannel, kSystem}, false, true},
        {"another channel after a kept rehunt", 0x0200, false, {3, 0x0200, 0}, false, true},
    };
    Run([&cases] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Restart();
            ToService();
            TRK_SetSiteLocked(c.site_lock ? 1 : 0, kChannel);
            TRK_SetSystemCode(kSystem);
            TRK_AcqEventCall();
            EXPECT_EQ(TRK_GetCallPhase(), 1u);
            EXPECT_TRUE(TRK_IsInCall());
            TRK_AcqEventPayloadCall();
            EXPECT_TRUE(TRK_IsInPayload());
            EXPECT_EQ(TRK_IsOnControlChannel(), 0);
            TRK_SetReturnToChannel(c.return_to_channel ? 1 : 0);
            TRK_SetOptionBitsD(0x0A);
            if (c.rehunt) TRK_AcqRehuntCurrentSite();
            const uint32_t before = Requests();
            TRK_AcqEventCallEnd(c.channel);
            EXPECT_EQ(Requests(), before + 1) << c.what;
            EXPECT_EQ(LastRequest(), c.expected) << c.what;
            EXPECT_EQ(TRK_GetCallPhase(), 0u);
            EXPECT_FALSE(TRK_IsReturnToChannel());
            EXPECT_EQ(TRK_ClearOptionBitsD(0), 0x04) << "bits 1 and 3 cleared";
            EXPECT_EQ(Lines(), (Texts{"Call Svc_St", "PayloadCall Svc_St CH=0105", "CallEnd Svc_St"}));
            TRK_SetSiteLocked(0, 0);
        }
        // A stop waiting for the call's end: the call end finishes it, and
        // nothing kept is hunted for on a stopped machine.
        Restart();
        ToService();
        TRK_AcqEventCall();
        TRK_AcqEventPayloadCall();
        TRK_AcqRehuntCurrentSite();
        TRK_AcqRequestStop(OnStopped, 0);
        ASSERT_EQ(TRK_GetAcqState(), Stopping_St);
        g_stops = 0;
        const uint32_t requests = Requests();
        TRK_AcqEventCallEnd(0);
        EXPECT_EQ(TRK_GetAcqState(), Stopped_St);
        EXPECT_EQ(g_stops, 1u);
        EXPECT_EQ(Requests(), requests);
        EXPECT_EQ(TRK_GetCallPhase(), 0u);
        // A set-up that never reached the payload: the checks run again, no
        // hunt.
        Restart();
        ToService();
        TRK_AcqEventCall();
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_PREPARED);
        const uint32_t before = Requests();
        TRK_AcqEventCallEnd(0);
        EXPECT_EQ(Requests(), before);
        EXPECT_EQ(TRK_GetErrorCheckState(), TRK_ERRCHK_RUNNING);
    });
}

// A protocol that left its payload channel is brought back to the control
// channel by the in-call hunt (type 1, call phase 2 meanwhile); its
// callback hears the hunt's end once.
TEST_F(AcqTest, ReturnToControlChannelIsTheInCallHunt) {
    Run([] {
        for (const uint32_t result : {1u, 0u}) {
            Restart();
            ToService();
            g_in_call_results.clear();
            TRK_ReturnToControlChannel(OnInCallHunt);
            EXPECT_EQ(LastRequest(), (Request{1, 0, 0}));
            EXPECT_EQ(TRK_GetCallPhase(), 2u);
            TRK_AcqEndInCallHunt(result);
            TRK_AcqEndInCallHunt(1);
            EXPECT_EQ(g_in_call_results, std::vector<uint32_t>{result});
        }
    });
}

// Error reports: 189 a second in-call hunt (the new callback kept), 354
// HuntOK in an unexpected state, 380 an unexpected hunt end while hunting
// (then the preferred hunt), 342 a registration result other than 0..2.
TEST_F(AcqTest, ErrorReports) {
    Run([] {
        ToService();
        TRK_AcqStartInCallHunt(OnInCallHunt);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        EXPECT_EQ(LastRequest(), (Request{1, 0, 0}));
        EXPECT_EQ(TRK_GetCallPhase(), 2u);
        TRK_AcqStartInCallHunt(OnInCallHunt);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_INCALL_HUNT_KEPT));
        TRK_AcqEndInCallHunt(0);
        TRK_AcqEndInCallHunt(1);
        EXPECT_EQ(g_in_call_results, std::vector<uint32_t>{0}) << "called once";

        SYSERR_ResetForTest();
        TRK_SetAcqStateForTest(VSys_St);
        TRK_AcqHuntResult(TRK_HUNT_FOUND, kChannel, kMpt, 3);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_HUNT_OK_STATE));
        EXPECT_EQ(TRK_GetAcqState(), VSys_St);

        SYSERR_ResetForTest();
        TRK_SetAcqStateForTest(Huntg_St);
        uint32_t before = Requests();
        TRK_AcqHuntResult(4, 0, 0, 0);
        TRK_AcqHuntResult(5, 0, 0, 0);
        EXPECT_EQ(Requests(), before);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        TRK_AcqHuntResult(7, 0, 0, 0);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_HUNT_END_CODE));
        EXPECT_EQ(LastRequest(), (Request{5, 0, 0}));

        SYSERR_ResetForTest();
        TRK_SetAcqStateForTest(Reg_St);
        before = Requests();
        TRK_OnRegistrationDone(5, 0);
        Pump();
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_REG_RESULT));
        EXPECT_EQ(TRK_GetAcqState(), Reg_St);
        EXPECT_EQ(Requests(), before);
        EXPECT_EQ(g_radio_events.back(), TRK_RADIO_EVENT_REG_FAILED);
    });
}

// Losing the system in service (SysNG, or ErrCheckNG from a failing
// error-check window): the adjacent-site hunt with the site lock off.
TEST_F(AcqTest, SystemLostInServiceHuntsAdjacentSites) {
    Run([] {
        ToService();
        TRK_OnErrorCheckResult(TRK_ERRCHK_GOOD);
        const uint32_t before = Requests();
        EXPECT_EQ(Lines(), Texts{});
        TRK_OnErrorCheckResult(TRK_ERRCHK_BAD);
        EXPECT_EQ(Requests(), before + 1);
        EXPECT_EQ(LastRequest(), (Request{4, 0, 0}));
        const TRK_ChannelClass moved{TRK_SYSCHK_MOVED, 0, 0, 0, 0};
        TRK_AcqSystemCheckResult(&moved);
        EXPECT_EQ(Requests(), before + 2);
        const TRK_ChannelClass nothing{0, 0, 0, 0, 0};
        TRK_AcqSystemCheckResult(&nothing);
        EXPECT_EQ(Requests(), before + 2);
        EXPECT_EQ(Lines(), (Texts{"ErrCheckNG Svc_St", "SysNG Svc_St"}));
        // In registration the registration is aborted first.
        TRK_AcqEnterRegistration(kSystem, 1);
        const uint32_t aborts = g_script.aborts;
        TRK_AcqEventSysNG(kSystem);
        EXPECT_EQ(g_script.aborts, aborts + 1);
        EXPECT_EQ(LastRequest(), (Request{4, 0, 0}));
    });
}

// The QoS journal records' kinds (byte 12 of a record: after the time and
// the position).
std::vector<uint32_t> g_qos_kinds;
void KeepQosKind(SMLOG_RecordBuffer* r) {
    g_qos_kinds.push_back(r->data[SMLOG_HEADER_BYTES + 12]);
    SMLOG_ReleaseRecord(r);
}

// The hunt procedure decides: a hunt of type 1 or 2 (in-call, resume) takes
// the radio out of service without a status report and journal record, the
// hunt types 3..7 journal their start (kind 2); a channel found by
// procedure 4..7 or 13 enters service on it at once; entering service after
// procedures 3..7 journals the service (kind 1), and after procedures 1..3
// on an excluded control channel asks for the preferred-site hunt at once
// (NoActConn).
TEST_F(AcqTest, HuntProcedureDecidesTheEntries) {
    struct Case {
        uint32_t procedure;
        std::vector<uint32_t> huntingKinds;  // journal records entering Huntg_St
        bool entersServiceAtOnce;
        std::vector<uint32_t> serviceKinds;  // journal records entering Svc_St
        bool noActConn;                      // on an excluded control channel
    };
    const Case cases[] = {
        {1, {}, false, {}, true},      {2, {}, false, {}, true},        {3, {1, 2}, false, {1}, true},
        {4, {1, 2}, true, {1}, false}, {7, {1, 2}, true, {1}, false},   {8, {1}, false, {}, false},
        {12, {1}, false, {}, false},   {13, {1}, true, {}, false},
    };
    Run([&] {
        SMLOG_StartForTest(TRK_QOS_LOG_TYPE, KeepQosKind);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.procedure);
            Restart();
            TRK_StartTrunking();
            g_qos_kinds.clear();
            TRK_AcqEnterHunting(k.procedure, kChannel);
            EXPECT_EQ(g_qos_kinds, k.huntingKinds) << "entering Huntg_St";
            TRK_AcqHuntResult(TRK_HUNT_FOUND, kChannel, kMpt, k.procedure);
            EXPECT_EQ(g_script.enter_service, k.entersServiceAtOnce ? 1u : 0u);

            // Service entered again after measuring, the control channel
            // excluded from service (entering it from another state clears
            // the exclusions).
            TRK_SetAcqStateForTest(ChReselected_St);
            TRK_SetHuntProcedure(k.procedure);
            TRK_MarkChannelAllowed(0, kChannel);
            const uint32_t requests = Requests();
            g_qos_kinds.clear();
            Lines();
            TRK_AcqEnterService();
            EXPECT_EQ(g_qos_kinds, k.serviceKinds) << "entering Svc_St";
            EXPECT_EQ(Requests(), requests + (k.noActConn ? 1u : 0u));
            if (k.noActConn) {
                EXPECT_EQ(LastRequest(), (Request{5, 0, 0}));
            }
            TRK_ClearChannelList8();
            TRK_AcqEndInCallHunt(0);
            TRK_SetHuntProcedure(0);
        }
        SMLOG_ResetForTest();
    });
}

uint32_t g_continued;
void Continue() { ++g_continued; }

// The protocols' other requests: a forced registration unless a call blocks
// it (MPT1327: the payload; DMR Tier III: any phase), the pause before
// leaving the control channel with its continuation, channel not usable,
// re-hunting the current site.
TEST_F(AcqTest, ProtocolRequests) {
    Run([] {
        struct Force {
            uint8_t protocol;
            uint32_t phase;
            bool registers;
        };
        for (const Force& f : {Force{kMpt, 0, true}, Force{kMpt, 1, true}, Force{kMpt, 2, false},
                               Force{kDmr, 1, false}, Force{kDmr, 0, true}}) {
            Restart();
            ToService();
            TRK_SetServiceKind(f.protocol);
            TRK_SetCallPhase(f.phase);
            g_script.registrations.clear();
            TRK_PostForceReg(0x55, 2);
            Pump();
            EXPECT_EQ(TRK_GetAcqState(), f.registers ? Reg_St : Svc_St) << int(f.protocol) << " " << f.phase;
            if (f.registers) {
                EXPECT_EQ(g_script.registrations, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0x55}}));
            }
            TRK_SetServiceKind(kMpt);
        }
        // Elsewhere ignored.
        TRK_AcqEventForceReg(0x55, 2);
        TRK_SetAcqStateForTest(Svc_Possible_St);
        TRK_AcqEventForceReg(0x55, 2);
        EXPECT_EQ(TRK_GetAcqState(), Svc_Possible_St);

        // The pause: kept only when the protocol asks for it; code 1 runs
        // the continuation once, in the "CP task".
        g_continued = 0;
        EXPECT_EQ(TRK_AcqDeferralHook(Continue), 0);
        g_script.query = 1;
        EXPECT_EQ(TRK_AcqDeferralHook(Continue), 1);
        const TRK_ChannelCheckRecord go{1, 0};
        TRK_AcqHandleMessage(&go);
        EXPECT_EQ(g_continued, 0u);
        Pump();
        TRK_AcqHandleMessage(&go);
        Pump();
        EXPECT_EQ(g_continued, 1u);

        // ChNG: the preferred hunt, except while registering or stopped;
        // codes 7 to 9 are no findings.
        Restart();
        ToSelected();
        uint32_t before = Requests();
        for (uint32_t code : {7u, 8u, 9u, 11u}) {
            const TRK_ChannelCheckRecord r{code, 0};
            TRK_AcqHandleMessage(&r);
        }
        Pump();
        EXPECT_EQ(Requests(), before);
        const TRK_ChannelCheckRecord ng{10, 0};
        TRK_AcqHandleMessage(&ng);
        Pump();
        EXPECT_EQ(LastRequest(), (Request{5, 0, 0}));
        TRK_SetAcqStateForTest(Reg_St);
        before = Requests();
        TRK_AcqEventChNG();
        EXPECT_EQ(Requests(), before);

        // Re-hunting the current site: at once, or after the call; the
        // status reports are reset either way.
        Restart();
        ToService();
        const uint32_t resets = TRKAPP_StatusReportResetsForTest();
        TRK_AcqRehuntCurrentSite();
        EXPECT_EQ(LastRequest(), (Request{3, kChannel, kSystem}));
        before = Requests();
        TRK_SetCallPhase(1);
        TRK_AcqRehuntCurrentSite();
        EXPECT_EQ(Requests(), before);
        Request kept{};
        EXPECT_TRUE(TRK_AcqPendingForTest(&kept.type, &kept.channel, &kept.second));
        EXPECT_EQ(kept, (Request{3, kChannel, kSystem}));
        EXPECT_EQ(TRKAPP_StatusReportResetsForTest(), resets + 2);
    });
}

// ---- with hunt control (the real TRK_RequestHunt and TRK_HuntRequestStop)

class AcqWithHuntingTest : public AcqTest {
protected:
    AcqWithHuntingTest() { g_keep_requests = false; }
    ~AcqWithHuntingTest() override { g_keep_requests = true; }
};

// A stop while a hunt procedure runs waits for the procedure's end: the
// next HuntOK or HuntNG finishes it.
TEST_F(AcqWithHuntingTest, StopWhileAProcedureRunsWaitsForItsEnd) {
    Run([] {
        for (bool found : {false, true}) {
            Restart();
            g_stops = 0;
            TRK_SetCurrentChannelPair(kChannel, kMpt);
            Pump();
            TRK_StartTrunking();  // a single-channel hunt: the channel never answers
            Pump();
            ASSERT_EQ(TRK_GetAcqState(), Huntg_St) << "needs hunt control";
            TRK_StopTrunking(OnStopped, 0);
            EXPECT_EQ(TRK_GetAcqState(), Stopping_St);
            EXPECT_EQ(g_stops, 0u);
            if (found) {
                TRK_AcqHuntResult(TRK_HUNT_FOUND, kChannel, kMpt, 3);
            } else {
                TRK_AcqHuntResult(TRK_HUNT_FAILED, 0, 0, 3);
            }
            EXPECT_EQ(TRK_GetAcqState(), Stopped_St);
            EXPECT_EQ(g_stops, 1u);
            Wait(5000);
            Pump();
            EXPECT_EQ(g_stops, 1u);
        }
    });
}

// The acquisition events DMR Tier III posts are hunt requests of their type
// on the machine's way from service: 8 measures (BH_St), the others hunt
// (the move hunt and the site lock on the channel the site named).
TEST_F(AcqTest, TierThreeAcquisitionEventsAreHuntRequests) {
    Run([] {
        struct Case {
            uint32_t event;
            uint16_t channel;
            uint32_t state;
        };
        const Case cases[] = {
            {5, 0, Svc_St},       // no channel to move to: preferred hunt
            {8, 0, BH_St},        // background pre-hunt
            {10, 0x4107, Svc_St}, // site lock on the channel
            {11, 0, Svc_St},      // re-hunt
            {13, 0x107, Svc_St},  // move to the channel
        };
        for (const Case& c : cases) {
            Restart();
            ToService();
            const uint32_t before = Requests();
            TRK_PostAcqEvent(c.event, c.channel, 0);
            EXPECT_EQ(Requests(), before) << "posted, not run yet: event " << c.event;
            Pump();
            EXPECT_EQ(LastRequest(), (Request{c.event, c.channel, 0})) << "event " << c.event;
            EXPECT_EQ(TRK_GetAcqState(), c.state) << "event " << c.event;
        }

        // A new registration: a single-channel hunt on the control channel
        // with the system code; during a call it waits for the call's end.
        Restart();
        ToService();
        TRK_RequestRegistration();
        EXPECT_EQ(LastRequest(), (Request{3, kChannel, kSystem}));
        Restart();
        ToService();
        TRK_AcqEventCall();
        const uint32_t before = Requests();
        TRK_RequestRegistration();
        EXPECT_EQ(Requests(), before);
        Request kept{};
        ASSERT_TRUE(TRK_AcqPendingForTest(&kept.type, &kept.channel, &kept.second));
        EXPECT_EQ(kept, (Request{3, kChannel, kSystem}));

        // An advised adjacent site: vote-now measuring of it from service.
        Restart();
        ToService();
        TRK_AddAdjacentSite(0x107, kSystem, 3, 2);
        EXPECT_EQ(TRK_GetAcqState(), VN_St);
        EXPECT_EQ(LastRequest(), (Request{9, 0x107, kSystem}));
    });
}

}  // namespace

}  // namespace trk_acq_test
