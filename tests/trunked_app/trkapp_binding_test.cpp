// The binding between the trunked application and its protocol provider:
// the life cycle (start, install, stop, switch, hand-over, finish) with its
// out-of-order reports, and the wrappers over the record's tables.
#include "trunked_app/trkapp_binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/nvs_control.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/system/os_queue_drop.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "tools/codeplug/config_image.h"
#include "trunked_app/standin_trkapp_binding_hooks.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_requests.h"
#include "trunking/app_interface/trk_requests.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"

namespace trkapp_binding_test {

namespace {

// A provider whose request slots 0 and 27 and stop are recorded.
struct Provider {
    uint32_t slot0Calls;
    uint32_t slot13Calls;
    // The first word of the block slot 13 last got, read big-endian. The hand-over test uses it to
    // tell a new-call answer, which carries 1 here.
    uint32_t slot13NewFlag;
    uint32_t stops;
    // The argument of the last stop call. The hand-over tests read the direction from it: 1 when
    // the running provider is the hand-over provider, 2 when it is not.
    uint32_t lastStop;
};
// File-wide because the table's slots are plain function pointers and carry no context of their
// own. Fresh clears it before each body.
Provider g_provider;
std::vector<uint32_t> g_notices;  // kinds of the status notices the "PERS task" got

// Its result is 0 on purpose: TRKAPP_CallRequestOp0 still answers 1 when this slot is set, so the
// tests can tell "the slot was called" from the slot's own result.
uint32_t Slot0(const void*) {
    ++g_provider.slot0Calls;
    return 0;
}
uint32_t Slot13(const void* block) {
    ++g_provider.slot13Calls;
    g_provider.slot13NewFlag = be::Get32(static_cast<const uint8_t*>(block));
    return 0;
}
// Status 9 gives 0x101, a value wider than a byte, so the test sees that the wrapper keeps only
// the low byte: 0x101 becomes 0x01. Any other status gives 0.
uint32_t Slot27(const void* status) { return *static_cast<const uint8_t*>(status) == 9 ? 0x101 : 0; }
// Records the call and does not report a finish. Each test posts TRKAPP_PostOptionsFinished
// itself, so it can look at the binding between the stop and the finish.
void Stop(uint32_t argument) {
    ++g_provider.stops;
    g_provider.lastStop = argument;
}
const TRKAPP_RequestOps kOps = [] {
    // Value-initialised, so each slot not set below is null. The wrapper tests rely on that for
    // slot 1, which must answer as "no operation".
    TRKAPP_RequestOps t{};
    t.op[0] = &Slot0;
    t.op[13] = &Slot13;
    t.op[27] = &Slot27;
    return t;
}();

// The argument marks the record as the hand-over provider's and so decides which way
// TRKAPP_StartHandover goes: 1 leads back to the own protocol, 0 leads to the API provider.
TRKAPP_OptionsRecord ProviderRecord(uint8_t handover) {
    TRKAPP_OptionsRecord r{};
    r.maxStatus = 31;
    r.reservedStatusA = 5;
    r.reservedStatusB = 7;
    r.isHandoverProvider = handover;
    // 0x4 is bit 2 alone, so restriction 2 reads as not clear while restriction 0 reads as clear.
    r.restrictions = 0x4;
    r.requestOps = static_cast<const void*>(&kOps);
    r.stop = &Stop;
    return r;
}

TRKAPP_StartRequest Request(uint32_t protocol, uint8_t settingA, uint8_t mode, uint8_t settingB) {
    TRKAPP_StartRequest q{};
    // The mode word starts as 1 so that a restart, which must put 0 there, can be told from a
    // request saved unchanged.
    be::Put32(q.bytes + TRKAPP_START_MODE_AT, 1);
    q.bytes[TRKAPP_START_NETWORK_AT] = 3;
    be::Put32(q.bytes + TRKAPP_START_PROTOCOL_AT, protocol);
    q.bytes[TRKAPP_START_SETTING_A_AT] = settingA;
    q.bytes[TRKAPP_START_CALL_MODE_AT] = mode;
    q.bytes[TRKAPP_START_SETTING_B_AT] = settingB;
    return q;
}

// Counts within the recent reports only, and across everything since the last SYSERR_ResetForTest.
// A test that wants the reports of one step must reset the log before that step.
unsigned Reports(uint32_t code) {
    unsigned n = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) ++n;
    }
    return n;
}

// Puts the modules into their start state before a body runs. The error log and the provider's
// counters are cleared last, so nothing the earlier resets might report or call is counted against
// the test.
void Fresh() {
    boardstart::InitTaskQueue(OS_TASK_MPT);
    boardstart::InitTaskQueue(OS_TASK_CP);
    // The modules the stop closes, as a fresh boot has them.
    CP_ArbiterResetForTest();
    TRK_RequestsResetForTest();
    TRKAPP_CallEventsResetForTest();
    TRKAPP_EventsResetForTest();
    TRKAPP_RequestsResetForTest();
    TRKAPP_ResetBindingForTest();
    TRKAPP_BindingHooksResetForTest();
    NVS_ControlResetForTest();
    g_notices.clear();
    SYSERR_ResetForTest();
    g_provider = Provider{};
}

// Runs the "PERS task"'s call-messages; of its other messages the kinds of
// the status notices (result reports 0x1C4A) are kept, the rest (notices of
// the PERS mode flag) are dropped.
void Pers() {
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
        // The kind is the first big-endian word after the 12-byte message header. The lambda
        // captures nothing, so the kinds are collected in the file-wide g_notices.
        if (m->number == PERS_MSG_1C4A) g_notices.push_back(be::Get32(reinterpret_cast<const uint8_t*>(m) + 12));
    });
}

// The "PERS task" runs first because its call-messages may queue messages for the other two tasks;
// dropping those queues before it would leave such messages behind.
void Settle() {
    Pers();
    spine::DropQueued(OS_TASK_CP);
    spine::DropQueued(OS_TASK_MPT);
}

// Bound and running with the provider's record.
void Running(uint8_t handover, const TRKAPP_StartRequest& request) {
    // The start has to come before the record: a record that arrives when the binding is not
    // starting is reported with TRKAPP_ERR_RECORD_NOT_STARTING. The local record may go out of
    // scope, since posting copies it, and Settle runs the call-message that installs it.
    TRKAPP_StartBinding(&request, 0);
    const TRKAPP_OptionsRecord r = ProviderRecord(handover);
    TRKAPP_PostOptionsRecord(&r);
    Settle();
    ASSERT_EQ(TRKAPP_IsRunning(), 1u);
}

// The trunked configuration loaded (the stop reads the selection).
struct BindingTest : dbtest::DbFixture {
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        // The Tier III network without a network mode (so without the stop
        // hold-off); the MPT1327 network keeps its mode.
        const codeplug::Config c = trktest::TrunkedConfig("0x017315[0] = 0\n").config();
        // Both databases are built from the same configuration, so the network records and the
        // selection read from them agree.
        for (uint32_t db = 0; db < 2; ++db) {
            ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db, [](uint32_t, uint32_t) { return false; })));
        }
    }
    // A storage boot (settings item 79 is written and read back).
    void Run(void (*body)()) {
        // The boot's lambda captures nothing, so the body reaches it through a static that is set
        // anew on each call.
        static void (*s_body)() = nullptr;
        s_body = body;
        perstest::WithStore([] {
            Fresh();
            s_body();
            Settle();
        });
        // Reset again outside the boot, so that the binding state a body ends in does not reach
        // the next test.
        TRKAPP_ResetBindingForTest();
    }
};

TEST_F(BindingTest, PostedRecordIsACopyInstalledInThePersTask) {
    Run([] {
        EXPECT_NE(TRKAPP_GetOptionsRecord(), nullptr) << "the no-provider record";
        const TRKAPP_StartRequest q = Request(1, 0, 0, 0);
        TRKAPP_StartBinding(&q, 0);
        EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_STARTING);
        TRKAPP_OptionsRecord first = ProviderRecord(0);
        // A second copy, taken before the post, holds what was sent. Below, `first` is changed to
        // maxStatus 0; had the binding kept a pointer to it, the installed record would show 0
        // instead of 31 and the comparison would fail.
        const TRKAPP_OptionsRecord sent = first;
        TRKAPP_PostOptionsRecord(&first);
        first.maxStatus = 0;  // the caller's record may be reused at once
        // Posting alone installs nothing: the binding stays in its starting state until the "PERS
        // task" takes the message.
        EXPECT_EQ(TRKAPP_IsRunning(), 0u);
        STANDIN_Reset();
        // The record's call-message installs it; the install posts the list
        // module's deferred step, which runs once after it.
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        EXPECT_EQ(STANDIN_Count("TRKAPP_ListDeferredStep"), 1u);
        EXPECT_EQ(std::memcmp(TRKAPP_GetOptionsRecord(), &sent, sizeof sent), 0);
        EXPECT_EQ(TRKAPP_IsRunning(), 1u);
        EXPECT_EQ(Reports(TRKAPP_ERR_RECORD_NOT_STARTING), 0u);

        // A record while running is installed all the same, after 422.
        TRKAPP_OptionsRecord second = ProviderRecord(1);
        // 127 differs from the 31 of the first record, so the last check can tell which of the two
        // is installed.
        second.maxStatus = 127;
        TRKAPP_PostOptionsRecord(&second);
        Pers();
        EXPECT_EQ(Reports(TRKAPP_ERR_RECORD_NOT_STARTING), 1u);
        EXPECT_EQ(TRKAPP_GetOptionsRecord()->maxStatus, 127);
    });
}

TEST_F(BindingTest, NoProviderRecordAnswersWithTheStubResults) {
    Run([] {
        // Fresh has just reset the binding, so every wrapper below works on the no-provider
        // record. The request wrappers answer 0, while each status and report wrapper in the table
        // must also report its own code.
        EXPECT_EQ(TRKAPP_IsRunning(), 0u);
        EXPECT_EQ(TRKAPP_CallRequestOp0(nullptr), 0u);
        EXPECT_EQ(TRKAPP_CallRequestOp3(), 0u);
        EXPECT_EQ(TRKAPP_CallRequestOp17(5), 0u);
        EXPECT_EQ(TRKAPP_CallRequestOp27(nullptr), 0);
        EXPECT_EQ(TRKAPP_HasRequestOp13(), 0u);

        struct Case {
            const char* name;
            uint32_t code;
            // A plain function pointer, so the lambdas in the table cannot capture; the buffers
            // they share are static for that reason.
            void (*call)();
        };
        static uint8_t out[12];
        static void* ptr;
        const Case cases[] = {
            {"slot 0 -> 4", TRKAPP_ERR_NO_STATUS_OP0, [] { EXPECT_EQ(TRKAPP_CallStatusReportOp0(nullptr, 1, 2), 4u); }},
            {"slot 1 -> 4", TRKAPP_ERR_NO_STATUS_OP1, [] { EXPECT_EQ(TRKAPP_CallStatusReportOp1(nullptr), 4u); }},
            {"slot 2 -> zeros", TRKAPP_ERR_NO_STATUS_OP2,
             [] {
                 // Filled with 0xAA first, so a zero afterwards proves that the wrapper wrote it.
                 // All 12 bytes are checked, because a caller may read the whole record even when
                 // there is no provider.
                 std::memset(out, 0xAA, sizeof out);
                 TRKAPP_CallStatusReportOp2(nullptr, out);
                 for (uint8_t b : out) EXPECT_EQ(b, 0) << "never what the buffer held";
             }},
            {"slot 3 -> zeros", TRKAPP_ERR_NO_STATUS_OP3,
             [] {
                 std::memset(out, 0xAA, sizeof out);
                 TRKAPP_CallStatusReportOp3(nullptr, out);
                 for (uint8_t b : out) EXPECT_EQ(b, 0);
             }},
            {"slot 4 -> nothing", TRKAPP_ERR_NO_STATUS_OP4, [] { TRKAPP_CallStatusReportOp4(nullptr, nullptr, 0, 0); }},
            {"slot 5 -> null, 0", TRKAPP_ERR_NO_STATUS_OP5,
             [] {
                 // Any non-null value serves here; the variable's own address is at hand. A null
                 // afterwards shows that the wrapper stored it rather than leaving the pointer
                 // alone.
                 ptr = &ptr;
                 EXPECT_EQ(TRKAPP_CallStatusReportOp5(nullptr, nullptr, &ptr, 0, 0), 0u);
                 EXPECT_EQ(ptr, nullptr);
             }},
            {"slot 6 -> 0", TRKAPP_ERR_NO_STATUS_OP6, [] { EXPECT_EQ(TRKAPP_CallStatusReportOp6(nullptr), 0u); }},
            {"report 0 -> 0", TRKAPP_ERR_NO_REPORT_OP0,
             [] {
                 static uint8_t big[396];
                 std::memset(big, 0xAA, sizeof big);
                 EXPECT_EQ(TRKAPP_CallReportDataOp0(1, big), 0);
                 // Index 395 is the last of the 396 bytes, so a zero there shows that the clearing
                 // reaches the end of the buffer.
                 EXPECT_EQ(big[395], 0) << "cleared first";
             }},
            {"report 1 -> 0", TRKAPP_ERR_NO_REPORT_OP1,
             [] {
                 static uint8_t mid[184];
                 EXPECT_EQ(TRKAPP_CallReportDataOp1(nullptr, mid), 0);
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Reset for each row, so the single report expected below belongs to this call and not
            // to an earlier one.
            SYSERR_ResetForTest();
            c.call();
            EXPECT_EQ(Reports(c.code), 1u);
        }
        // Not every default is zero: without a provider this one answers 16.
        EXPECT_EQ(TRKAPP_CallReportDataOp3(), 16);
        EXPECT_EQ(TRKAPP_GetReportDataByte(), 0);
    });
}

TEST_F(BindingTest, WrappersCallOnlySetSlots) {
    Run([] {
        Running(0, Request(1, 0, 0, 0));
        // Slot0 returns 0, so the 1 comes from the wrapper and says that the operation was there
        // and was called.
        EXPECT_EQ(TRKAPP_CallRequestOp0(nullptr), 1u);
        EXPECT_EQ(g_provider.slot0Calls, 1u);
        EXPECT_EQ(TRKAPP_CallRequestOp1(nullptr), 0u);
        const uint8_t nine = 9, eight = 8;
        EXPECT_EQ(TRKAPP_CallRequestOp27(&nine), 0x01) << "the low byte of the result";
        EXPECT_EQ(TRKAPP_CallRequestOp27(&eight), 0);
        EXPECT_EQ(TRKAPP_HasRequestOp27(), 1u);
        EXPECT_EQ(TRKAPP_HasRequestOp1(), 0u);
        // Restriction bit 2 of the record (0x4) withdraws; the others stay.
        EXPECT_EQ(TRKAPP_IsRestrictionClear(2), 0u);
        EXPECT_EQ(TRKAPP_IsRestrictionClear(0), 1u);
        // Reserved numbers unless the record frees every status.
        EXPECT_EQ(TRKAPP_IsReservedStatus(5), 1u);
        EXPECT_EQ(TRKAPP_IsReservedStatus(7), 1u);
        EXPECT_EQ(TRKAPP_IsReservedStatus(6), 0u);
        // The same record with the reserved numbers 5 and 7 still in it; only statusFree differs,
        // so the two zeros below show that the flag overrides the numbers. It is installed
        // directly, without the queue.
        TRKAPP_OptionsRecord free = ProviderRecord(0);
        free.statusFree = 1;
        TRKAPP_InstallOptions(&free);
        EXPECT_EQ(TRKAPP_IsReservedStatus(5), 0u);
        EXPECT_EQ(TRKAPP_IsReservedStatus(7), 0u);
    });
}

// The MPT1327 layer's table as the application reads it: the slots it does
// not serve (6 and 22-28) answer "no operation", the others are there.
TEST_F(BindingTest, Mpt1327TableAnswersItsUnservedSlotsAsNoOperation) {
    Run([] {
        const TRKAPP_StartRequest q = Request(1, 0, 0, 0);
        TRKAPP_StartBinding(&q, 0);
        // The steps of Running are repeated here because the table must be exchanged before the
        // record is posted.
        TRKAPP_OptionsRecord r = ProviderRecord(0);
        r.requestOps = static_cast<const void*>(&MPT_AppRequestOps);
        TRKAPP_PostOptionsRecord(&r);
        Settle();
        ASSERT_EQ(TRKAPP_IsRunning(), 1u);
        for (uint32_t (*has)() : {&TRKAPP_HasRequestOp6, &TRKAPP_HasRequestOp22, &TRKAPP_HasRequestOp23,
                                  &TRKAPP_HasRequestOp27}) {
            EXPECT_EQ(has(), 0u);
        }
        for (uint32_t (*has)() : {&TRKAPP_HasRequestOp1, &TRKAPP_HasRequestOp5, &TRKAPP_HasRequestOp7,
                                  &TRKAPP_HasRequestOp8, &TRKAPP_HasRequestOp9, &TRKAPP_HasRequestOp10,
                                  &TRKAPP_HasRequestOp11,
                                  &TRKAPP_HasRequestOp12, &TRKAPP_HasRequestOp13}) {
            EXPECT_EQ(has(), 1u);
        }
        // Status 9 makes this file's own Slot27 answer 1, so the 0 below shows that the bound
        // table decides.
        static const uint8_t status = 9;
        EXPECT_EQ(TRKAPP_CallRequestOp27(&status), 0);
        EXPECT_EQ(TRKAPP_CallRequestOp28(5), 0u);
        EXPECT_EQ(TRKAPP_CallRequestOp25(), 0u);
        EXPECT_EQ(TRKAPP_CallRequestOp17(1), 1u) << "the call parameter";
    });
}

TEST_F(BindingTest, FinishWhileRunningRestartsFromTheSavedRequest) {
    Run([] {
        Running(0, Request(1, 0, 0, 0));
        // Nobody asked the provider to stop, so this finish is out of order. It is reported once,
        // yet the binding still goes back to starting and waits for a new record.
        TRKAPP_PostOptionsFinished();
        Pers();
        EXPECT_EQ(Reports(TRKAPP_ERR_FINISH_NOT_STOPPING), 1u);
        EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_STARTING);
        EXPECT_EQ(be::Get32(TRKAPP_GetSavedStartRequest()->bytes + TRKAPP_START_MODE_AT), 0u)
            << "a restart never reruns the first start's mode";
    });
}

TEST_F(BindingTest, StopHeldBackOnlyForMpt1327WithHoldOffAndBusyReports) {
    struct Case {
        // A stop is held back only when the protocol is 1, the hold-off applies and the status
        // module is busy. The first row has all three and each other row takes one away, so each
        // condition is shown to be needed.
        uint32_t protocol, holdOff, busy, state;
    };
    static const Case cases[] = {
        {1, 1, 1, TRKAPP_BIND_STOP_DEFERRED},
        {1, 1, 0, TRKAPP_BIND_STOPPING},
        {1, 0, 1, TRKAPP_BIND_STOPPING},
        {0, 1, 1, TRKAPP_BIND_STOPPING},
    };
    static const Case* c = nullptr;
    for (const Case& each : cases) {
        c = &each;
        // The three inputs as decimal digits: protocol 1, hold-off 1 and busy 0 are traced as 110.
        SCOPED_TRACE(c->protocol * 100 + c->holdOff * 10 + c->busy);
        Run([] {
            Running(0, Request(c->protocol, 0, 0, 0));
            // The hold-off: the network mode of the loaded network (no
            // hold-off site options are set).
            trktest::ForgetTrunkingModules();
            // The network chosen here decides the hold-off: SetUp cleared the Tier III network's
            // mode, and the MPT1327 network keeps its own. The last row loads the MPT1327 network
            // under protocol 0, so there the hold-off is present and the protocol alone lets the
            // stop through.
            TRK_LoadNetworkRecord(c->holdOff != 0 ? trktest::kMptNetwork : trktest::kTier3Network);
            ASSERT_EQ(TRKAPP_IsStopHoldOff(), c->holdOff != 0);
            TRKAPP_SetStatusModuleBusyForTest(c->busy);
            TRKAPP_RequestStop();
            EXPECT_EQ(TRKAPP_GetBindingState(), c->state);
            EXPECT_EQ(TRKAPP_IsStopDeferred(), c->state == TRKAPP_BIND_STOP_DEFERRED ? 1u : 0u);
            // A deferred stop must not have reached the provider yet; one carried out reaches it
            // exactly once.
            EXPECT_EQ(g_provider.stops, c->state == TRKAPP_BIND_STOPPING ? 1u : 0u);
            if (c->state == TRKAPP_BIND_STOPPING) {
                EXPECT_EQ(TRKAPP_CallRequestOp0(nullptr), 0u) << "the empty table after the stop";
                // The provider's finish ends it: the end callback, no restart.
                TRKAPP_PostOptionsFinished();
                Pers();
                EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_IDLE);
                EXPECT_EQ(Reports(TRKAPP_ERR_FINISH_NOT_STOPPING), 0u);
            }
            // Cleared so that the busy mark does not outlast this case.
            TRKAPP_SetStatusModuleBusyForTest(0);
        });
    }
}

TEST_F(BindingTest, HandoverBackFromTheApiProviderRestartsTheOwnProtocol) {
    Run([] {
        Running(1, Request(1, 0x11, 0x22, 0x33));
        // These three values differ from the 0x11, 0x22 and 0x33 of the start request. The saved
        // request must show them after the hand-over, which proves that the restart takes the
        // settings in force and not those of the first start.
        TRK_SetOptionByteA(0x41);
        TRK_SetCallMode(2);
        TRK_SetOptionByteB(0x43);
        static uint32_t callbacks = 0;
        callbacks = 0;
        EXPECT_EQ(TRKAPP_StartHandover([] { ++callbacks; }), 1u);
        EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_HANDOVER);
        EXPECT_EQ(g_provider.lastStop, 1u);
        TRKAPP_PostOptionsFinished();
        Pers();
        EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_STARTING);
        const uint8_t* saved = TRKAPP_GetSavedStartRequest()->bytes;
        EXPECT_EQ(be::Get32(saved + TRKAPP_START_MODE_AT), 0u);
        EXPECT_EQ(be::Get32(saved + TRKAPP_START_PROTOCOL_AT), 1u);
        EXPECT_EQ(saved[TRKAPP_START_SETTING_A_AT], 0x41);
        EXPECT_EQ(saved[TRKAPP_START_CALL_MODE_AT], 2);
        EXPECT_EQ(saved[TRKAPP_START_SETTING_B_AT], 0x43);
        EXPECT_EQ(NVS_ServiceStartsForTest(nullptr), 0u) << "the own protocol, not the API provider";
        // The finish alone does not complete the hand-over; the callback waits until the next
        // provider's record is installed.
        EXPECT_EQ(callbacks, 0u);
        // The own provider's record completes the hand-over once.
        const TRKAPP_OptionsRecord own = ProviderRecord(0);
        TRKAPP_PostOptionsRecord(&own);
        // The second record arrives when the binding is already running. It must not call the
        // callback again, so the count stays at 1.
        TRKAPP_PostOptionsRecord(&own);
        Pers();
        EXPECT_EQ(callbacks, 1u);
        // The option bytes and the call mode set above belong to the trunking core, which Fresh
        // does not reset through this call, so the test puts them back itself.
        TRK_ResetOptionsForTest();
    });
}

TEST_F(BindingTest, HandoverToTheApiProviderPostsItsStart) {
    Run([] {
        Running(0, Request(1, 0, 0, 0));
        // An answer to a call being set up leaves the new-call mark.
        static TRKAPP_CallRequest answer;
        // Static storage keeps its content between runs, so the request is cleared before it is
        // filled.
        answer = TRKAPP_CallRequest{};
        answer.type = TRKAPP_REQ_LIST_SELECTION;
        // The new-call field set to 1 is what leaves the mark checked below. Sending this answer
        // is the first call of slot 13; giving the call up at the hand-over is the second.
        TRKAPP_ReqSetU16(&answer, TRKAPP_REQ_NEW_CALL_AT, 1);
        EXPECT_EQ(TRKAPP_SendAnswerRequest(&answer), TRKAPP_REQ_ANSWERED);
        ASSERT_EQ(TRKAPP_IsNewCallMarked(), 1u);
        EXPECT_EQ(TRKAPP_StartHandover(nullptr), 1u);
        EXPECT_EQ(g_provider.lastStop, 2u);
        // The call being set up is given up: a new-call answer to the provider.
        EXPECT_EQ(g_provider.slot13Calls, 2u);
        EXPECT_EQ(g_provider.slot13NewFlag, 1u);
        EXPECT_EQ(TRKAPP_IsNewCallMarked(), 0u);
        TRKAPP_PostOptionsFinished();
        Pers();  // the finish, then the API provider's start
        Pers();
        EXPECT_EQ(g_notices, std::vector<uint32_t>{9});  // the new-call notice
        // Receives the start request that was posted to the API provider's service, so its mode
        // word can be checked: 0, as for any restart.
        uint8_t posted[20];
        EXPECT_EQ(NVS_ServiceStartsForTest(posted), 1u);
        EXPECT_EQ(be::Get32(posted + TRKAPP_START_MODE_AT), 0u);
        // The network voice service starts and installs its options record.
        EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_RUNNING);
        EXPECT_EQ(TRKAPP_GetOptionsRecord()->isHandoverProvider, 1);
        // Not running: no hand-over.
        TRKAPP_ResetBindingForTest();
        EXPECT_EQ(TRKAPP_StartHandover(nullptr), 0u);
    });
}

TEST_F(BindingTest, UnknownSwitchKindIsReportedAndItsSwitchStops) {
    // The switch without a start function is a fatal stop in the "PERS task".
    const drvtest::Result r = drvtest::OnBoard([] {
        // OnBoard is used instead of Run because it returns the fatal stop and its code as a
        // result; the set-up that Run would do is therefore called by hand.
        Fresh();
        Running(0, Request(1, 0, 0, 0));
        // Kind 7 is reported at once, but the switch is queued all the same. The fatal stop comes
        // only when the "PERS task" runs it.
        TRKAPP_SwitchProtocol(7);
        EXPECT_EQ(Reports(TRKAPP_ERR_SWITCH_KIND), 1u);
        Pers();
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, TRKAPP_ERR_SWITCH_NO_START);
    // The fatal stop ends the body early, so the binding is reset out here.
    TRKAPP_ResetBindingForTest();
}

TEST_F(BindingTest, SwitchStopsTheProviderAndRestartsWithTheNewProtocol) {
    Run([] {
        Running(0, Request(1, 0, 0, 0));
        TRKAPP_SwitchProtocol(2);
        // The switch itself is a message to the "PERS task", so the provider is stopped and the
        // state changes only after this pass.
        Pers();
        EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_SWITCHING);
        EXPECT_EQ(g_provider.stops, 1u);
        TRKAPP_PostOptionsFinished();
        Pers();
        EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_STARTING);
        // The argument of the switch is a kind, not a protocol number: kind 2 ends with protocol
        // 0, in the saved request and in the stored item alike.
        EXPECT_EQ(be::Get32(TRKAPP_GetSavedStartRequest()->bytes + TRKAPP_START_PROTOCOL_AT), 0u);
        EXPECT_EQ(TRKAPP_GetStoredProtocol(), 0u) << "item 79 follows";
    });
}

}  // namespace

}  // namespace trkapp_binding_test
