// Emergency mode: activation and its refusal, the announcement modes and
// the status request, the redials after failed calls, the end, the
// transmit/receive cycle with its timer and the reset at trunked start, and
// the session-result glue of the reports.
#include "trunked_app/trkapp_emergency.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/standin_api_units.h"
#include "tests/location/reporting/loc_test_support.h"
#include "mmi/uimmi_progkeys.h"
#include "pers/pers_requests.h"
#include "pers/pers_slots.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/dial/trkapp_dial_front.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/dial/trkapp_plans.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/trkapp_mode.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_services.h"
#include "trunked_app/trkapp_config.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_session.h"

namespace trkapp_emergency_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Selection 0 (Tier III, plan 0x40) with calls permitted, and the emergency
// profile given by each test.
constexpr const char* kPlan40 =
    "0x017300[0] = 6\n0x017301[0] = 40\n0x017302[0] = 1\n0x017305[0] = 101\n"
    "0x018204[0] = 1\n0x018205[0] = 1\n0x018206[0] = 1\n";

struct Profile {
    uint32_t announcement;  // 0x017327
    uint32_t retry_enable;  // 0x018102
    uint32_t retries;       // 0x018103
    uint32_t tx;            // 0x018105, seconds
    uint32_t rx;            // 0x018106, seconds
    uint32_t after_hold;    // 0x01810A
};

std::string Overlay(const Profile& p) {
    return std::string(kPlan40) + "0x017327[0] = " + std::to_string(p.announcement) +
           "\n0x018102[0] = " + std::to_string(p.retry_enable) + "\n0x018103[0] = " + std::to_string(p.retries) +
           "\n0x018105[0] = " + std::to_string(p.tx) + "\n0x018106[0] = " + std::to_string(p.rx) +
           "\n0x01810A[0] = " + std::to_string(p.after_hold) + "\n";
}

// What the module did, in order: the requests it offered to the trunking
// core's pending-request manager ("status" for the pre-empting status,
// "emergency call" for the priority voice call) and the provider's cancels
// it asked for; and the indications and answers it posted.
std::vector<std::string> g_log;
std::vector<Bytes> g_msgs;
uint32_t g_offers_seen = 0;  // offers already taken into g_log

// Takes the requests offered since the last look into the log.
void TakeOffers() {
    uint32_t ids[16] = {};
    const uint32_t offers = TRKAPP_OfferedIdsForTest(ids, 16);
    const uint32_t kept = offers < 16 ? offers : 16;
    for (uint32_t n = g_offers_seen; n < offers; ++n) {
        const uint32_t id = ids[kept - (offers - n)];
        g_log.emplace_back(id == TRKAPP_RID_STATUS_PREEMPT      ? "status"
                           : id == TRKAPP_RID_PRIORITY_VOICE ? "emergency call"
                                                             : "request " + std::to_string(id));
    }
    g_offers_seen = offers;
}

// The log so far.
const std::vector<std::string>& Log() {
    TakeOffers();
    return g_log;
}

// The last request offered.
TRKAPP_CallRequest Offered() {
    TRKAPP_CallRequest r{};
    TRKAPP_OfferedRequestForTest(&r);
    return r;
}

// The bound provider's call procedure: its transmit operation (kind word 0
// start, 1 stop) counted with the last kind, and its two cancels logged.
struct Procedure {
    uint32_t transmits;
    uint32_t last_kind;
};
Procedure g_procedure;

uint32_t TransmitOp(const void* arg) {
    ++g_procedure.transmits;
    g_procedure.last_kind = *static_cast<const uint32_t*>(arg);
    return 1;
}
uint32_t CancelOp(const void*) {
    TakeOffers();
    g_log.emplace_back("cancel");
    return 1;
}
uint32_t CancelSetupOp(const void*) {
    TakeOffers();
    g_log.emplace_back("cancel set-up");
    return 1;
}

// The provider's status operation: it takes every status block; the
// status value (block byte 54) is logged.
uint32_t StatusOp(const void* block) {
    TakeOffers();
    g_log.emplace_back("status " + std::to_string(static_cast<const uint8_t*>(block)[54]));
    return 1;
}

TRKAPP_RequestOps ProcedureOps(bool transmit) {
    TRKAPP_RequestOps ops{};
    ops.op[8] = &StatusOp;
    ops.op[TRKAPP_OP_CANCEL] = &CancelOp;
    ops.op[TRKAPP_OP_TRANSMIT] = transmit ? &TransmitOp : nullptr;
    ops.op[TRKAPP_OP_CANCEL_SETUP] = &CancelSetupOp;
    return ops;
}
const TRKAPP_RequestOps kProcedure = ProcedureOps(true);
const TRKAPP_RequestOps kNoTransmit = ProcedureOps(false);

// Binds a provider with those operations; with status reports the
// emergency announcement modes apply; with reserved the provider reserves
// the emergency statuses (on 126, off 124).
void BindProcedure(bool status_reports, const TRKAPP_RequestOps* ops = &kProcedure, bool reserved = false,
                   bool handover = false) {
    TRKAPP_OptionsRecord r{};
    r.isHandoverProvider = handover ? 1 : 0;
    r.capabilities = status_reports ? TRKAPP_CAPABILITY_STATUS_REPORTS : 0;
    r.requestOps = static_cast<const void*>(ops);
    r.statusFree = reserved ? 0 : 1;
    r.reservedStatusA = TRKAPP_EMERG_STATUS_ON;
    r.reservedStatusB = TRKAPP_EMERG_STATUS_OFF;
    TRKAPP_BindRecordForTest(&r);
}

// Transmit requests the provider saw; the last one (0 start, 1 stop).
uint32_t TransmitRequests(uint32_t* last) {
    if (last != nullptr) *last = g_procedure.last_kind;
    return g_procedure.transmits;
}

// Runs the "PERS task"'s queue: call-messages run, the cycle event goes to
// the trunked message handler, other messages are kept.
void Drain() {
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
               const auto* p = reinterpret_cast<const uint8_t*>(m);
               g_msgs.emplace_back(p, p + m->length);
               if (m->number == TRKAPP_MSG_EMERG_CYCLE) TRKAPP_HandleMessage(m);
           }) != 0) {
    }
}

// The engine runs the key function the hold asked for; its completion ends
// the hold. False when none was queued.
bool RunEngineKeyFunction() { return drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [](OS_Message*) {}) != 0; }

void Pass(uint32_t ms) {
    OS_SleepMs(ms);
    Drain();
}

// Lets time pass in 10 ms steps until the number of transmit requests
// reaches n (at most limit ms); the time it took.
uint32_t UntilRequests(uint32_t n, uint32_t limit = 60000) {
    uint32_t t = 0;
    while (TransmitRequests(nullptr) < n && t < limit) {
        Pass(10);
        t += 10;
    }
    return t;
}

std::vector<Bytes> Sent(uint16_t number) {
    Drain();
    std::vector<Bytes> out;
    for (const Bytes& m : g_msgs) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number == number) out.push_back(m);
    }
    return out;
}

// The codes of the 0x1C89 indications.
std::vector<uint32_t> Indications() {
    std::vector<uint32_t> out;
    for (const Bytes& m : Sent(TRKAPP_MSG_EMERG_INDICATION)) out.push_back(be::Get32(m.data() + 12));
    return out;
}

// The (index, mode) pairs of the 0x1CCB announcements.
std::vector<std::pair<uint32_t, uint32_t>> Announced() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Bytes& m : Sent(PERS_MSG_1CCB)) out.emplace_back(be::Get32(m.data() + 12), be::Get32(m.data() + 16));
    return out;
}

size_t Count(const char* name) {
    size_t n = 0;
    for (const std::string& s : Log()) n += s == name ? 1 : 0;
    return n;
}

void Clear() {
    Drain();
    TakeOffers();
    g_msgs.clear();
    g_log.clear();
}

std::vector<uint32_t> g_callbacks;
void Callback(uint32_t value) { g_callbacks.push_back(value); }

TRKAPP_EmergencyView View() {
    TRKAPP_EmergencyView v{};
    TRKAPP_GetEmergencyViewForTest(&v);
    return v;
}

void StoreEmergencyTarget() {
    TRKAPP_EmergencyCallRecord r{};
    r.format = 2;
    r.prefix = 0x12;
    r.ident = 0x3456;
    TRKAPP_StoreLastEmergencyCall(&r);
}

void ForgetAll() {
    DB_ResetAccessors();
    TRKAPP_NetCacheResetForTest();
    TRKAPP_ConfigAccessResetForTest();
    TRKAPP_CancelRequestClients();
    TRKAPP_ResetBindingForTest();
    TRKAPP_RequestsResetForTest();
    TRKAPP_ModeResetForTest();
    g_offers_seen = 0;
    TRKAPP_SessionResetForTest();
    g_procedure = Procedure{};
    TRKAPP_DialStringsResetForTest();
    TRKAPP_PlansResetForTest();
    TRKAPP_DialFrontResetForTest();
    TRKAPP_ListsResetForTest();
    TRKAPP_EmergencyResetForTest();
    PERS_SlotsResetForTest();
    SYSERR_ResetForTest();
}

class Emergency : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override { c.Apply(Overlay(Profile{0, 1, 2, 10, 10, 0})); }
    void Use(const Profile& p) { Reload(trktest::TrunkedConfig(Overlay(p))); }

    // Runs body on a booted board with the emergency target stored, the
    // callback registered and every answer at its default.
    void Run(const std::function<void()>& body, bool fatal_expected = false) {
        static std::function<void()> b;
        b = body;
        const drvtest::Result r = drvtest::OnBoard([] {
            ForgetAll();
            g_log.clear();
            g_msgs.clear();
            g_callbacks.clear();
            STANDIN_Reset();
            StoreEmergencyTarget();
            BindProcedure(false);
            TRKAPP_RegisterEmergencyCallback(Callback);
            b();
            boardstart::InitTaskQueue(OS_TASK_CP);  // posts to call processing are dropped
            Clear();
            ForgetAll();
        });
        EXPECT_EQ(r.fatal, fatal_expected) << "fatal stop " << r.code << " " << r.info;
    }
};

// The provider bound with or without the announcement option and the
// emergency statuses reserved; the session busy or not. Requests are
// offered to the pending-request manager, which refuses them here (no
// request clients are made): a status is refused, outcome 1.
void SetOps(bool announcement_option, bool reserved = false, bool busy = false) {
    BindProcedure(announcement_option, &kProcedure, reserved);
    TRKAPP_SetSessionBusyFlagForTest(busy ? 1 : 0);
}

// The same provider as a hand-over provider: a status goes to its status
// operation at once, which takes it (outcome 11).
void SetOpsTakingStatus(bool announcement_option, bool reserved) {
    BindProcedure(announcement_option, &kProcedure, reserved, true);
}

// The status request in force (the current call record).
const TRKAPP_CallRequest& StatusSent() { return *TRKAPP_GetCurrentCallRecord(); }

// ---- activation and announcement

TEST_F(Emergency, WithoutEmergencyEntryOnlyRefusalIsAnswered) {
    Run([] {
        TRKAPP_PlansResetForTest();  // no last emergency call
        TRKAPP_SetEmergency(1);
        const auto replies = Sent(PERS_MSG_HANDLER_REPLY);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0][8], OS_GetLocalNodeId()) << "the requester is the local node";
        EXPECT_EQ(be::Get32(replies[0].data() + 16), TRKAPP_EMERG_REPLY_NO_TARGET);
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{TRKAPP_EMERG_IND_REFUSED}));
        EXPECT_TRUE(Log().empty()) << Log().front();
        EXPECT_TRUE(g_callbacks.empty());
        EXPECT_EQ(View().retries, 0);

        // A memory but no dial text in the entry is refused the same way.
        Clear();
        StoreEmergencyTarget();
        TRKAPP_SetDialTextSlotForTest(TRKAPP_EMERG_DIAL_ENTRY, nullptr);
        TRKAPP_SetEmergency(1);
        EXPECT_EQ(Sent(PERS_MSG_HANDLER_REPLY).size(), 1u);
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{TRKAPP_EMERG_IND_REFUSED}));
        EXPECT_TRUE(Log().empty());
    });
}

TEST_F(Emergency, PresetListHoldsConfiguredTextAndEmergencyEntry) {
    Reload(trktest::TrunkedConfig(std::string(kPlan40) + "0x018100[0] = \"112\"\n"));
    Run([] {
        EXPECT_STREQ(TRKAPP_GetDialText(0), "112");
        EXPECT_STREQ(TRKAPP_GetDialText(TRKAPP_EMERG_DIAL_ENTRY), "*9#");
        EXPECT_FALSE(TRKAPP_IsPresetEntryValid(2));
        EXPECT_FALSE(TRKAPP_HasDialText(7)) << "indexes above 3 mean slot 3";
    });
}

TEST_F(Emergency, AnnouncementModeOneSendsOnlyTheStatus) {
    Use(Profile{1, 1, 2, 10, 10, 0});
    Run([] {
        SetOpsTakingStatus(true, true);
        TRKAPP_SetEmergency(1);
        Drain();
        EXPECT_EQ(Log(), (std::vector<std::string>{"status 126"}));
        EXPECT_EQ(TRKAPP_GetModeBits(), 0u) << "no mode bits in mode 1";
        TRKAPP_CallRequest r = StatusSent();
        EXPECT_EQ(r.type, TRKAPP_REQ_STATUS);
        EXPECT_EQ(r.status, TRKAPP_EMERG_STATUS_ON);
        EXPECT_EQ(r.dialled[0], '\0');
        EXPECT_EQ(r.emergencyQualifier, 0u);
        EXPECT_EQ(r.address.trunked.format, 2u) << "addressed to the last emergency call";
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{TRKAPP_EMERG_IND_STATUS_ON}));
        EXPECT_TRUE(TRKAPP_IsEmergencyAnnounced());
        EXPECT_EQ(g_callbacks, (std::vector<uint32_t>{1}));

        // Off: status 124 and indication 16; no dial and no mode bits.
        Clear();
        TRKAPP_SetEmergency(0);
        Drain();
        EXPECT_EQ(Log(), (std::vector<std::string>{"status 124"}));
        r = StatusSent();
        EXPECT_EQ(r.status, TRKAPP_EMERG_STATUS_OFF);
        EXPECT_FALSE(TRKAPP_IsEmergencyAnnounced());
        EXPECT_EQ(Count("emergency call"), 0u);
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{TRKAPP_EMERG_IND_STATUS_OFF}));
        EXPECT_EQ(g_callbacks, (std::vector<uint32_t>{1, 0}));
    });
}

// The enable byte makes the announcement count without the option; it is
// the status's emergency qualifier when on, 2 when off.
TEST_F(Emergency, EnableByteIsTheQualifier) {
    Use(Profile{1, 0, 0, 10, 10, 0});
    Run([] {
        SetOpsTakingStatus(false, false);
        TRKAPP_SetEmergencyEnable(5);
        TRKAPP_SetEmergency(1);
        EXPECT_EQ(StatusSent().emergencyQualifier, 5u);
        TRKAPP_SendEmergencyStatus(0);
        EXPECT_EQ(StatusSent().emergencyQualifier, 2u);
        EXPECT_EQ(Log(), (std::vector<std::string>{"status 126", "status 124"}));
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{TRKAPP_EMERG_IND_STATUS_ON, TRKAPP_EMERG_IND_STATUS_OFF}));
    });
}

TEST_F(Emergency, ModeTwoDialsOnceTheStatusIsHandled) {
    Use(Profile{2, 1, 2, 10, 10, 0});
    Run([] {
        // The status is refused (no request clients), so the dial follows
        // in the "PERS task".
        SetOps(true, true);
        TRKAPP_SetEmergency(1);
        EXPECT_EQ(TRKAPP_GetModeBits(), TRKAPP_EMERG_MODE_BITS);
        EXPECT_EQ(Log(), (std::vector<std::string>{"status"})) << "nothing dialled before the status is handled";
        EXPECT_EQ(View().retries, 2);
        Drain();
        EXPECT_EQ(Log(), (std::vector<std::string>{"status", "emergency call"}));
        EXPECT_TRUE(TRKAPP_TestCallState(TRKAPP_CALLSTATE_EMERG_RETRY));
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{TRKAPP_EMERG_IND_ACTIVATED})) << "no 15 outside mode 1";
        EXPECT_EQ(g_callbacks, (std::vector<uint32_t>{1}));
    });
    // Without retries the call is marked by call-state bit 0x04.
    Use(Profile{2, 0, 0, 10, 10, 0});
    Run([] {
        SetOps(true);
        TRKAPP_SetEmergency(1);
        Drain();
        EXPECT_EQ(Count("emergency call"), 1u);
        EXPECT_TRUE(TRKAPP_TestCallState(TRKAPP_CALLSTATE_EMERG_CALL));
        EXPECT_FALSE(TRKAPP_TestCallState(TRKAPP_CALLSTATE_EMERG_RETRY));
        EXPECT_TRUE(Indications().empty());
    });
}

// Without the announcement option and enable byte every mode is call only.
TEST_F(Emergency, AnnouncementNeedsOptionOrEnable) {
    Use(Profile{1, 1, 2, 10, 10, 0});
    Run([] {
        TRKAPP_SetEmergency(1);
        EXPECT_EQ(Log(), (std::vector<std::string>{"emergency call"}));
        EXPECT_FALSE(TRKAPP_IsEmergencyAnnounced());
        const TRKAPP_CallRequest r = Offered();
        EXPECT_EQ(r.flags & TRKAPP_REQF_EMERGENCY, TRKAPP_REQF_EMERGENCY) << "the \"*9#\" entry dials the memory";
        EXPECT_EQ(r.word1, OS_GetLocalNodeId());
        EXPECT_EQ(r.word2, OS_GetLocalSubAddress());
        EXPECT_EQ(TRKAPP_GetModeBits(), TRKAPP_EMERG_MODE_BITS);
    });
}

// ---- call events and retries

TEST_F(Emergency, FailedCallIsRedialledTwiceThenEnded) {
    Run([] {
        TRKAPP_SetEmergency(1);
        EXPECT_EQ(Count("emergency call"), 1u);
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{TRKAPP_EMERG_IND_ACTIVATED}));
        Clear();
        for (int redial = 1; redial <= 2; ++redial) {
            TRKAPP_OnEmergencyCallEvent(0, 8);
            EXPECT_TRUE(TRKAPP_IsEmergencyRetryPending());
            Pass(480);
            EXPECT_EQ(Count("emergency call"), static_cast<size_t>(redial - 1)) << "not before 500 ms";
            Pass(30);  // the timer counts whole 10 ms ticks
            EXPECT_EQ(Count("emergency call"), static_cast<size_t>(redial));
            EXPECT_TRUE(TRKAPP_TestCallState(TRKAPP_CALLSTATE_EMERG_RETRY));
        }
        EXPECT_EQ(TRKAPP_GetEmergencyRetries(), 0);
        TRKAPP_OnEmergencyCallEvent(0, 8);
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{TRKAPP_EMERG_IND_ENDED}));
        EXPECT_EQ(g_callbacks, (std::vector<uint32_t>{1, 0}));
        EXPECT_FALSE(TRKAPP_TestCallState(TRKAPP_CALLSTATE_EMERG_RETRY));
        EXPECT_EQ(TRKAPP_GetModeBits(), 0u) << "the mode bits go with the emergency";
        EXPECT_FALSE(View().retry_timer);
        Pass(1000);
        EXPECT_EQ(Count("emergency call"), 2u) << "no third redial";
    });
}

TEST_F(Emergency, CallEventClasses) {
    enum Effect { kIgnored, kRetry, kEnded };
    struct Case {
        uint32_t kind;
        uint32_t event;
        Effect effect;
    };
    std::vector<Case> cases;
    for (uint32_t e = 0; e <= 7; ++e) cases.push_back({0, e, kIgnored});
    for (uint32_t e : {13u, 17u, 18u, 20u, 21u, 23u}) cases.push_back({0, e, kIgnored});
    for (uint32_t e : {8u, 9u, 11u, 12u, 15u, 16u, 19u}) cases.push_back({0, e, kRetry});
    for (uint32_t e : {10u, 14u, 22u}) cases.push_back({0, e, kEnded});
    cases.push_back({0, 24, kEnded});
    cases.push_back({1, 8, kEnded});
    Run([&] {
        for (const Case& c : cases) {
            TRKAPP_EmergencyResetForTest();
            TRKAPP_RegisterEmergencyCallback(Callback);
            TRKAPP_SetEmergency(1);
            Clear();
            g_callbacks.clear();
            TRKAPP_OnEmergencyCallEvent(c.kind, c.event);
            const std::string what = "kind " + std::to_string(c.kind) + " event " + std::to_string(c.event);
            EXPECT_EQ(TRKAPP_IsEmergencyRetryPending(), c.effect == kRetry) << what;
            EXPECT_EQ(TRKAPP_GetEmergencyRetries(), c.effect == kRetry ? 1 : 2) << what;
            EXPECT_EQ(Indications().empty(), c.effect != kEnded) << what;
            EXPECT_EQ(g_callbacks.empty(), c.effect != kEnded) << what;
            Pass(500);
        }
    });
}

// With no retries left any event of kind 0 ends the emergency, even one
// that is otherwise ignored.
TEST_F(Emergency, NoRetriesLeftAnyEventEnds) {
    Use(Profile{0, 1, 0, 10, 10, 0});
    Run([] {
        TRKAPP_SetEmergency(1);
        Clear();
        TRKAPP_OnEmergencyCallEvent(0, 3);
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{TRKAPP_EMERG_IND_ENDED}));
        EXPECT_FALSE(TRKAPP_TestCallState(TRKAPP_CALLSTATE_EMERG_RETRY));
        EXPECT_FALSE(TRKAPP_IsEmergencyRetryPending());
    });
}

// Switching off cancels the call by its state: the queued call (bit 0x04),
// by the call phase (bit 0x01), the pending redial dropped.
TEST_F(Emergency, SwitchingOffCancelsByCallState) {
    struct Case {
        uint32_t bits;
        uint32_t phase;
        std::vector<std::string> log;
        bool notice;  // the result notice 23 to the local node
    };
    const Case cases[] = {
        {TRKAPP_CALLSTATE_EMERG_CALL, 0, {"cancel"}, false},
        {TRKAPP_CALLSTATE_EMERG_RETRY, 1, {"cancel set-up"}, false},
        {TRKAPP_CALLSTATE_EMERG_RETRY, 3, {"cancel"}, false},
        {TRKAPP_CALLSTATE_EMERG_RETRY, 0, {}, true},
        {0, 2, {}, false},
    };
    Run([&] {
        for (const Case& c : cases) {
            TRKAPP_SetEmergency(1);
            TRKAPP_OnEmergencyCallEvent(0, 9);  // a redial pending
            TRKAPP_ResetCallState();
            TRKAPP_SetCallState(c.bits);
            TRKAPP_SetCallPhase(c.phase);
            Clear();
            g_callbacks.clear();
            ASSERT_EQ(TRKAPP_GetModeBits(), TRKAPP_EMERG_MODE_BITS);
            TRKAPP_SetEmergency(0);
            EXPECT_EQ(Log(), c.log) << "bits " << c.bits << " phase " << c.phase;
            EXPECT_EQ(TRKAPP_GetModeBits(), 0u) << "bits " << c.bits << " phase " << c.phase;
            uint32_t notices = 0;
            for (const Bytes& m : Sent(PERS_MSG_HANDLER_REPLY)) {
                if (be::Get32(m.data() + 16) != 23) continue;
                ++notices;
                EXPECT_EQ(m[8], OS_GetLocalNodeId());
            }
            EXPECT_EQ(notices, c.notice ? 1u : 0u) << "bits " << c.bits << " phase " << c.phase;
            EXPECT_EQ(TRKAPP_GetEmergencyRetries(), 0);
            EXPECT_FALSE(View().retry_timer);
            EXPECT_EQ(g_callbacks, (std::vector<uint32_t>{0}));
            Pass(600);
            EXPECT_EQ(Count("emergency call"), 0u) << "the redial went with the emergency";
        }
    });
}

TEST_F(Emergency, CancelEndsEverything) {
    Use(Profile{2, 0, 0, 10, 10, 0});
    Run([] {
        SetOpsTakingStatus(true, true);
        TRKAPP_SetEmergency(1);
        TRKAPP_SetCallState(TRKAPP_CALLSTATE_EMERG_CALL);
        EXPECT_EQ(TRKAPP_GetModeBits(), TRKAPP_EMERG_MODE_BITS);
        Clear();
        g_callbacks.clear();
        TRKAPP_CancelEmergency();
        EXPECT_EQ(Log(), (std::vector<std::string>{"status 124"})) << "the status off";
        EXPECT_EQ(TRKAPP_GetModeBits(), 0u);
        EXPECT_FALSE(TRKAPP_IsEmergencyAnnounced());
        EXPECT_FALSE(TRKAPP_TestCallState(TRKAPP_CALLSTATE_EMERG_CALL));
        EXPECT_EQ(Indications(), (std::vector<uint32_t>{TRKAPP_EMERG_IND_ENDED}));
        EXPECT_EQ(g_callbacks, (std::vector<uint32_t>{0}));
    });
}

TEST_F(Emergency, IndicationLayout) {
    Run([] {
        TRKAPP_PostEmergencyIndication(15);
        const auto m = Sent(TRKAPP_MSG_EMERG_INDICATION);
        ASSERT_EQ(m.size(), 1u);
        ASSERT_EQ(m[0].size(), TRKAPP_EMERG_INDICATION_BYTES);
        const uint8_t node = OS_GetLocalNodeId(), sub = OS_GetLocalSubAddress();
        const Bytes body(m[0].begin() + 8, m[0].end());
        EXPECT_EQ(body, (Bytes{node, sub, node, sub, 0, 0, 0, 15, 0, 16, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
    });
}

// ---- the cycle

TEST_F(Emergency, CycleAlternatesTransmitAndReceivePeriods) {
    Use(Profile{0, 1, 2, 10, 20, 0});
    Run([] {
        TRKAPP_SetCallState(TRKAPP_CALLSTATE_EMERG_RETRY);
        TRKAPP_SetCallPhase(2);
        TRKAPP_StartEmergencyCycle();
        uint32_t last = 99;
        EXPECT_EQ(TransmitRequests(&last), 1u);
        EXPECT_EQ(last, 0u);
        EXPECT_TRUE(TRKAPP_IsEmergencyTransmitting());
        EXPECT_TRUE(View().cycle_running);
        EXPECT_EQ(Announced().size(), 1u) << "the audio mode's profile announced";
        Clear();

        // Each period lasts its configured time (give or take a tick).
        EXPECT_NEAR(UntilRequests(2), 10000, 20);
        EXPECT_EQ(TransmitRequests(&last), 2u);
        EXPECT_EQ(last, 1u) << "the receive period stops transmitting";
        EXPECT_FALSE(TRKAPP_IsEmergencyTransmitting());
        EXPECT_TRUE(Announced().empty());

        EXPECT_NEAR(UntilRequests(3), 20000, 20);
        EXPECT_EQ(TransmitRequests(&last), 3u);
        EXPECT_EQ(last, 0u);
        EXPECT_TRUE(TRKAPP_IsEmergencyTransmitting());
        EXPECT_EQ(Announced().size(), 1u);

        // The hold and a busy call procedure keep the receive period going
        // in 1000 ms steps; the transmit period ends as configured.
        TRKAPP_SetEmergencyHold(0);
        EXPECT_NEAR(UntilRequests(4), 10000, 20);
        EXPECT_EQ(UntilRequests(5, 23000), 23000u) << "held";
        EXPECT_FALSE(TRKAPP_IsEmergencyTransmitting());
        TRKAPP_SetEmergencyHold(1);
        SetOps(false, false, true);
        EXPECT_EQ(UntilRequests(5, 3000), 3000u) << "busy";
        SetOps(false, false, false);
        EXPECT_LE(UntilRequests(5, 2000), 1010u);
        EXPECT_TRUE(TRKAPP_IsEmergencyTransmitting());

        // Stopped: the timer is gone and the stop announced.
        Clear();
        TRKAPP_StopEmergencyCycle();
        EXPECT_FALSE(View().cycle_timer);
        EXPECT_EQ(Announced(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}}));
        TRKAPP_EmergencyCycleStep();
        EXPECT_EQ(TransmitRequests(nullptr), 5u) << "a stopped cycle does nothing";
    });
}

TEST_F(Emergency, CyclePeriodsOfZero) {
    // No transmit period: straight to the receive period.
    Use(Profile{0, 1, 2, 0, 20, 0});
    Run([] {
        TRKAPP_SetCallPhase(2);
        TRKAPP_StartEmergencyCycle();
        uint32_t last = 99;
        EXPECT_EQ(TransmitRequests(&last), 1u);
        EXPECT_EQ(last, 1u);
        EXPECT_FALSE(TRKAPP_IsEmergencyTransmitting());
        EXPECT_TRUE(View().cycle_running);
        EXPECT_TRUE(Announced().empty());
    });
    // No receive period: the next transmit period starts at once.
    Use(Profile{0, 1, 2, 10, 0, 0});
    Run([] {
        TRKAPP_SetCallPhase(2);
        TRKAPP_StartEmergencyCycle();
        EXPECT_NEAR(UntilRequests(2), 10000, 20);
        uint32_t last = 99;
        EXPECT_EQ(TransmitRequests(&last), 2u);
        EXPECT_EQ(last, 0u);
        EXPECT_TRUE(TRKAPP_IsEmergencyTransmitting());
    });
    // Neither: the audio mode and one transmit request, no timer.
    Use(Profile{0, 1, 2, 0, 0, 0});
    Run([] {
        TRKAPP_SetCallPhase(2);
        TRKAPP_StartEmergencyCycle();
        EXPECT_EQ(TransmitRequests(nullptr), 1u);
        EXPECT_EQ(Announced().size(), 1u);
        EXPECT_FALSE(View().cycle_running);
    });
}

TEST_F(Emergency, ReceivePeriodAfterTheSelectionHold) {
    Use(Profile{0, 1, 2, 10, 20, 1});
    Run([] {
        TRKAPP_SetCallPhase(2);
        TRKAPP_StartEmergencyCycle();
        Pass(10100);
        EXPECT_TRUE(PERS_IsHoldActive()) << "the receive period waits for the hold";
        EXPECT_FALSE(View().cycle_running);
        Pass(30000);
        EXPECT_EQ(TransmitRequests(nullptr), 2u);
        // The hold's end starts the receive period.
        ASSERT_TRUE(RunEngineKeyFunction());
        Drain();
        EXPECT_FALSE(PERS_IsHoldActive());
        EXPECT_TRUE(View().cycle_running);
        EXPECT_NEAR(UntilRequests(3), 20000, 20);

        // A hold that ends after the cycle stopped starts nothing (a timer
        // left behind would stop the radio at the next start).
        EXPECT_NEAR(UntilRequests(4), 10000, 20);
        TRKAPP_SetCallState(TRKAPP_CALLSTATE_EMERG_RETRY);
        TRKAPP_StopEmergencyCycle();
        ASSERT_TRUE(RunEngineKeyFunction());
        Drain();
        EXPECT_FALSE(View().cycle_timer);
    });
}

TEST_F(Emergency, CycleRunsOnlyWhileConnected) {
    Run([] {
        TRKAPP_SetCallPhase(2);
        TRKAPP_StartEmergencyCycle();
        TRKAPP_SetCallPhase(1);
        Pass(10100);
        EXPECT_EQ(TransmitRequests(nullptr), 1u);
        EXPECT_TRUE(TRKAPP_IsEmergencyTransmitting());
    });
}

// The longer 0x1428 of call processing is no cycle event.
TEST_F(Emergency, OnlyThePostedEventRunsTheCycle) {
    Run([] {
        TRKAPP_SetCallPhase(2);
        TRKAPP_StartEmergencyCycle();
        struct {
            OS_Message head;
            uint8_t body[16];
        } notice{};
        notice.head = OS_Message{sizeof notice, TRKAPP_MSG_EMERG_CYCLE, OS_MSG_KIND_QUEUED};
        TRKAPP_HandleMessage(&notice.head);
        EXPECT_TRUE(TRKAPP_IsEmergencyTransmitting());
        EXPECT_EQ(TransmitRequests(nullptr), 1u);
    });
}

TEST_F(Emergency, TransmitWithoutOperationIsFatal) {
    Run(
        [] {
            BindProcedure(false, &kNoTransmit);
            TRKAPP_SetCallPhase(2);
            TRKAPP_StartEmergencyCycle();
            ADD_FAILURE() << "went on without a transmit operation";
        },
        true);
}

TEST_F(Emergency, ResetAtTrunkedStart) {
    Run([] {
        TRKAPP_SetCallState(TRKAPP_CALLSTATE_EMERG_RETRY | TRKAPP_CALLSTATE_EMERG_02 | TRKAPP_CALLSTATE_EMERG_CALL |
                            0x08);
        TRKAPP_SetEmergencyHold(0);
        TRKAPP_ResetEmergencyCycle();
        EXPECT_EQ(TRKAPP_GetCallStateMask(), 0x08u);
        EXPECT_EQ(View().flags, TRKAPP_EMERG_STOPPED);
        EXPECT_EQ(View().hold, 0);
    });
    // A cycle timer left over is a fatal stop when the trunked application
    // starts.
    Run(
        [] {
            TRKAPP_SetCallPhase(2);
            TRKAPP_StartEmergencyCycle();
            const OS_Message start{12, 0x1429, OS_MSG_KIND_QUEUED};
            TRKAPP_HandleMessage(const_cast<OS_Message*>(&start));
            ADD_FAILURE() << "went on with a cycle timer";
        },
        true);
}

// ---- glue of the reports

TEST_F(Emergency, SessionCallResults) {
    struct Case {
        uint32_t value, result, unit;
        const char* location;  // LOC_PostEvent's argument, or null
    };
    const Case cases[] = {
        {17, 4, 0, "LOC_PostEvent:0"}, {9, 4, 0, "LOC_PostEvent:2"}, {17, 3, 0, nullptr},
        {17, 4, 1, nullptr},           {9, 1, 0, nullptr},           {9, 2, 1, nullptr},
        {9, 0, 0, nullptr},
    };
    Run([&] {
        EXPECT_EQ(TRKAPP_PassThrough(0x1234), 0x1234u);
        Clear();
        TRKAPP_PostStatusBlockCall();
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 1u) << "the status block is gathered in the \"PERS task\"";
        API_SetCurrentSessionUnitForTest(0);
        for (const Case& c : cases) {
            loctest::Reset();
            STANDIN_Reset();
            TRKAPP_OnSessionCallResult(c.value, c.result, c.unit);
            const std::string what = "value " + std::to_string(c.value) + " result " + std::to_string(c.result);
            std::string calls;
            for (const std::string& p : loctest::Posted()) calls += p + " ";
            EXPECT_EQ(calls.find("LOC_PostEvent") != std::string::npos, c.location != nullptr) << what << calls;
            if (c.location != nullptr) {
                EXPECT_NE(calls.find(c.location), std::string::npos) << what << calls;
            }
        }
    });
}

}  // namespace

}  // namespace trkapp_emergency_test
