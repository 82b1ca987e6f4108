// The group list service: scheduling of exchanges, what a grant sends, the
// results' traces and displays, the codec of the data block, received
// assignments and list requests, and the protocol rule at the stop.
#include "trunked_app/trkapp_gas.h"

#include <gtest/gtest.h>

#include "trunked_app/trkapp_requests.h"

#include <cstring>
#include <functional>
#include <string>

#include "storage/db_accessors.h"
#include "storage/nv_store.h"
#include "mpt1327/stack/trk_address.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/storage/nv_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_netcache.h"

namespace trkapp_gas_test {

namespace {

// The list module as a test gives it: fixed entries, the current and the
// second group, and what the service handed back.
struct FakeList {
    TRKAPP_FixedEntry fixed[16];
    bool inUse;
    uint32_t current;  // values (format 1); 0 = none
    uint32_t second;
    uint32_t applied;
    TRKAPP_FixedEntry appliedEntries[16];
};
FakeList g_list;

bool Group(uint32_t v, uint32_t* format, uint32_t* value) {
    if (v == 0) return false;
    *format = 1;
    *value = v;
    return true;
}

const TRKAPP_GasListAccess kFake = {
    [](uint32_t* f, uint32_t* v) { return Group(g_list.current, f, v); },
    [](uint32_t* f, uint32_t* v) { return Group(g_list.second, f, v); },
    nullptr,
    [] { return g_list.inUse; },
    [](TRKAPP_FixedEntry* out) { std::memcpy(out, g_list.fixed, sizeof g_list.fixed); },
    [](const TRKAPP_FixedEntry* e, uint32_t count, uint32_t, uint32_t) {
        ++g_list.applied;
        std::memcpy(g_list.appliedEntries, e, count * sizeof *e);
    },
};

uint8_t g_submitAnswer = 1;

void Fresh(uint8_t protocol, TRKAPP_GasConfig config = {}) {
    SYSERR_ResetForTest();
    TRKAPP_GasForgetForTest();
    TRKAPP_FixedAddressesResetForTest();
    g_list = FakeList{};
    g_submitAnswer = 1;
    TRKAPP_SetGasListAccess(&kFake);
    TRKAPP_GasSetSubmitForTest([](uint32_t) { return g_submitAnswer; });
    TRKAPP_GasSetProtocolForTest(protocol);
    TRKAPP_GasSetConfigForTest(&config);
}

const TRKAPP_GasOutputs& Out() { return *TRKAPP_GasOutputsForTest(); }
std::string LastTrace() { return Out().lastTrace; }

TRKAPP_GasTestState State() {
    TRKAPP_GasTestState s{};
    TRKAPP_GasStateForTest(&s);
    return s;
}

// Runs the "PERS task"'s call-messages; its requests (the 0x1C86 displays,
// counted by the service) are dropped.
void RunPers() {
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
}

// Lets virtual time pass and runs what the timers posted.
void Pass(uint32_t ms) {
    OS_SleepMs(ms);
    RunPers();
}

void Check(const std::function<void()>& body) {
    static std::function<void()> b;
    b = body;
    const drvtest::Result r = drvtest::OnBoard([] { b(); });
    EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    TRKAPP_GasForgetForTest();
}

// A received message carrying the record in its data block.
void Receive(const TRKAPP_GasRecord& record, const uint8_t* descriptor = nullptr) {
    uint8_t message[TRKAPP_GAS_MESSAGE_SIZE] = {};
    if (descriptor != nullptr) std::memcpy(message, descriptor, TRKAPP_GAS_DESCRIPTOR_SIZE);
    ASSERT_TRUE(TRKAPP_GasEncode(&record, message + 56));
    TRKAPP_PostGasMessage(message);
    RunPers();
}

TEST(TrkAppGas, CodecWritesBigEndianFieldsAndCutsLongLists) {
    TRKAPP_GasRecord r{};
    r.kind = TRKAPP_GAS_KIND_LIST;
    r.list.count = 1;
    r.list.entries[0] = {1, 0x00102030, 255};
    uint8_t block[TRKAPP_GAS_BLOCK_SIZE];
    ASSERT_TRUE(TRKAPP_GasEncode(&r, block));
    const uint8_t head[] = {0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 1, 0, 0x10, 0x20, 0x30, 0, 0, 0, 255};
    EXPECT_EQ(std::memcmp(block, head, sizeof head), 0);

    // A received count of 40 reads 32 entries and nothing past the block.
    block[5] = 40;
    TRKAPP_GasRecord back;
    ASSERT_TRUE(TRKAPP_GasDecode(block, &back));
    EXPECT_EQ(back.list.count, 32);
    EXPECT_EQ(back.list.entries[0].value, 0x00102030u);

    // A named assignment survives the round trip.
    TRKAPP_GasRecord named{};
    named.kind = TRKAPP_GAS_KIND_ASSIGN_NAMED;
    TRKAPP_GasNamed n{1, 0x00204005, 255, 0, "Depot"};
    std::memcpy(named.list.entries, &n, sizeof n);
    ASSERT_TRUE(TRKAPP_GasEncode(&named, block));
    ASSERT_TRUE(TRKAPP_GasDecode(block, &back));
    TRKAPP_GasNamed got;
    std::memcpy(&got, back.list.entries, sizeof got);
    EXPECT_EQ(got.value, n.value);
    EXPECT_STREQ(got.name, "Depot");

    be::Put32(block, 9);
    EXPECT_FALSE(TRKAPP_GasDecode(block, &back)) << "an unknown kind does not decode";
}

TEST(TrkAppGas, TwoListChangesWithinTheDelayStartOneRequest) {
    Check([] {
        TRKAPP_GasConfig c{};
        c.changeB = 1;
        Fresh(1, c);
        TRKAPP_OnListChangeB(0);
        Pass(1500);
        TRKAPP_OnListChangeB(0);
        Pass(1500);
        EXPECT_EQ(Out().submissions, 0u) << "the second change restarted the delay";
        Pass(600);
        EXPECT_EQ(Out().submissions, 1u);
        EXPECT_EQ(LastTrace(), "GAS Add to Q");
        EXPECT_EQ(State().changed, 1);
        Pass(5000);
        EXPECT_EQ(Out().submissions, 1u);

        // Without the flag the change only applies the fixed list.
        Fresh(1);
        TRKAPP_OnListChangeB(0);
        Pass(3000);
        EXPECT_EQ(Out().submissions, 0u);
        EXPECT_EQ(Out().fixedApplied, 1u);

        // Tier III without its GAS switch schedules nothing.
        c.tier3Gas = 0;
        Fresh(0, c);
        TRKAPP_OnListChangeB(0);
        Pass(3000);
        EXPECT_EQ(Out().submissions, 0u);
    });
}

TEST(TrkAppGas, AnUnchangedListIsNotSentTwice) {
    Check([] {
        Fresh(1);
        g_list.fixed[3] = {1, 0x00050007, ""};
        TRKAPP_ScheduleGas(1, 10);
        Pass(20);
        TRKAPP_OnGasGranted();
        EXPECT_EQ(Out().calls, 1u);
        EXPECT_EQ(LastTrace(), "GAS Start Call");
        EXPECT_EQ(Out().callKind, TRKAPP_GAS_KIND_LIST);
        TRKAPP_OnGasRequestDone(0);
        EXPECT_EQ(LastTrace(), "GAS Success");
        EXPECT_EQ(Out().displays, 1u);
        EXPECT_EQ(Out().displayWord, 7u);

        // The same list with a change waiting: nothing sent, nothing shown.
        TRKAPP_ScheduleGas(1, 10);
        Pass(20);
        TRKAPP_OnGasGranted();
        EXPECT_EQ(Out().calls, 1u);
        TRKAPP_OnGasRequestDone(0);
        EXPECT_EQ(LastTrace(), "GAS Not Req");
        EXPECT_EQ(Out().displays, 1u);
        EXPECT_EQ(State().notRequired, 0);

        // Without the changed flag the list goes out again.
        TRKAPP_OnGasGranted();
        EXPECT_EQ(Out().calls, 2u);

        // After a failed exchange an unchanged list is not sent again, but
        // its result is traced and shown: the failure is over.
        TRKAPP_OnGasRequestDone(1);
        EXPECT_EQ(Out().displays, 2u);
        TRKAPP_ScheduleGas(1, 10);
        Pass(20);
        TRKAPP_OnGasGranted();
        EXPECT_EQ(Out().calls, 2u);
        TRKAPP_OnGasRequestDone(0);
        EXPECT_EQ(LastTrace(), "GAS Success");
        EXPECT_EQ(Out().displays, 3u);
        EXPECT_EQ(Out().displayWord, 7u);
        EXPECT_EQ(State().failed, 0);
    });
}

// The provider's report operation (slot 10), counting what it is handed.
struct ReportSlot {
    uint32_t calls;
    uint8_t block[TRKAPP_BLK_REPORT_SIZE];
};
ReportSlot g_report;
const TRKAPP_RequestOps kWithReport = [] {
    TRKAPP_RequestOps o{};
    o.op[10] = [](const void* block) -> uint32_t {
        ++g_report.calls;
        std::memcpy(g_report.block, block, sizeof g_report.block);
        return 0;
    };
    return o;
}();
const TRKAPP_RequestOps kWithoutReport{};

void Bind(const TRKAPP_RequestOps* ops) {
    TRKAPP_ResetBindingForTest();
    TRKAPP_OptionsRecord r{};
    r.requestOps = static_cast<const void*>(ops);
    TRKAPP_BindRecordForTest(&r);
}

// The grant is the request manager's attempt: it answers 1 only when a
// list went to the provider, so that the manager waits for the provider's
// service events (an answer of 0 ends the request at once as given up, and
// the service retries it 5 s later for ever, however the network answered).
TEST(TrkAppGas, TheGrantAnswersWhetherTheListWentToTheProvider) {
    struct Case {
        const char* name;
        uint8_t protocol;
        const TRKAPP_RequestOps* ops;
        void (*before)();  // what leads to the grant
        uint32_t answer;
        uint32_t slotCalls;
    };
    static const Case cases[] = {
        {"MPT1327 list", 1, &kWithReport, [] { TRKAPP_ScheduleGas(1, 10); }, 1, 1},
        {"MPT1327 list, no report operation", 1, &kWithoutReport, [] { TRKAPP_ScheduleGas(1, 10); }, 0, 0},
        {"Tier III list", 0, &kWithReport, [] { TRKAPP_ScheduleGas(1, 10); }, 1, 1},
        {"detach", 0, &kWithReport, [] { TRKAPP_DetachAndStop(); }, 1, 1},
        {"answer to the network's request", 1, &kWithReport,
         [] {
             uint8_t descriptor[TRKAPP_GAS_DESCRIPTOR_SIZE] = {};
             be::Put32(descriptor, 1);
             be::Put32(descriptor + 8, 0x4242);
             TRKAPP_GasRecord req{};
             req.kind = TRKAPP_GAS_KIND_REQUEST;
             req.list.count = 2;
             Receive(req, descriptor);
         },
         1, 1},
    };
    Check([] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Fresh(c.protocol);
            g_list.fixed[3] = {1, 0x00050007, ""};
            Bind(c.ops);
            g_report = ReportSlot{};
            c.before();
            Pass(20);
            EXPECT_EQ(TRKAPP_OnGasGranted(), c.answer);
            EXPECT_EQ(g_report.calls, c.slotCalls);
        }

        // The list goes to the provider in the report block: the call kind
        // as its word, the encoded list as its data part.
        Fresh(1);
        g_list.fixed[3] = {1, 0x00050007, ""};
        Bind(&kWithReport);
        g_report = ReportSlot{};
        TRKAPP_ScheduleGas(1, 10);
        Pass(20);
        ASSERT_EQ(TRKAPP_OnGasGranted(), 1u);
        EXPECT_EQ(be::Get32(g_report.block + 52), TRKAPP_GAS_KIND_LIST);
        TRKAPP_GasRecord sent;
        ASSERT_TRUE(TRKAPP_GasDecode(g_report.block + TRKAPP_BLK_DATA_PART_AT, &sent));
        EXPECT_EQ(sent.list.count, 1);
        EXPECT_EQ(sent.list.entries[0].value, TRK_PackAddress({1, 5, 7}).value) << "fixed entry 3: prefix 5, ident 7";

        // An unchanged list asked for again is not required: nothing goes
        // to the provider and the request ends at once.
        TRKAPP_ScheduleGas(1, 10);
        Pass(20);
        EXPECT_EQ(TRKAPP_OnGasGranted(), 0u);
        EXPECT_EQ(g_report.calls, 1u);
        TRKAPP_ResetBindingForTest();
    });
}

TEST(TrkAppGas, ResultsTraceShowAndRetry) {
    struct Case {
        uint32_t result;
        const char* trace;
        uint32_t word;
        bool retry;
        uint8_t failed;
    };
    const Case cases[] = {
        {0, "GAS Success", 7, false, 0},     {1, "GAS Failure", 8, true, 1},
        {2, "GAS Cancel", 8, true, 1},       {3, "GAS Unobtain", 8, false, 1},
        {4, "GAS Link Unavail", 8, true, 1},
    };
    Check([&cases] {
        for (const Case& c : cases) {
            Fresh(1);
            TRKAPP_OnGasRequestDone(c.result);
            EXPECT_EQ(LastTrace(), c.trace);
            EXPECT_EQ(Out().displays, 1u) << c.result;
            EXPECT_EQ(Out().displayValue, 0u) << c.result;
            EXPECT_EQ(Out().displayWord, c.word) << c.result;
            EXPECT_EQ(State().failed, c.failed) << c.result;
            Pass(4900);
            EXPECT_EQ(Out().submissions, 0u) << c.result;
            Pass(200);
            EXPECT_EQ(Out().submissions, c.retry ? 1u : 0u) << c.result;
            TRKAPP_StopGas();
        }
        Fresh(1);
        TRKAPP_OnGasRequestDone(5);
        EXPECT_EQ(Out().traces, 1u);
        EXPECT_EQ(LastTrace(), "");
        EXPECT_EQ(Out().displays, 0u);

        // A refused submission is a failure with a retry; a stunned radio
        // gives up.
        Fresh(1);
        g_submitAnswer = 0;
        TRKAPP_ScheduleGas(0, 10);
        Pass(20);
        EXPECT_EQ(LastTrace(), "GAS Failure");
        EXPECT_TRUE(State().timerRunning);
        Fresh(1);
        TRKAPP_GasSetStunnedForTest(1);
        TRKAPP_ScheduleGas(0, 10);
        Pass(20);
        EXPECT_EQ(LastTrace(), "GAS Unobtain");
        EXPECT_EQ(Out().submissions, 0u);
        TRKAPP_StopGas();
    });
}

TEST(TrkAppGas, HoldDefersTheExchange) {
    Check([] {
        Fresh(1);
        TRKAPP_SetGasHold(1);
        TRKAPP_ScheduleGas(1, 10);
        Pass(20);
        EXPECT_EQ(Out().submissions, 0u);
        TRKAPP_SetGasHold(0);
        Pass(5100);
        EXPECT_EQ(Out().submissions, 1u);
        EXPECT_EQ(State().changed, 1) << "the changed flag is kept";
    });
}

TEST(TrkAppGas, Tier3ListHoldsTwoEntriesForTheNetwork) {
    struct Case {
        uint32_t current, second;
        uint32_t sent0, sent1;
    };
    const Case cases[] = {{0x101, 0x102, 0x101, 0x102}, {0x101, 0x101, 0x101, 0}, {0, 0x102, 0, 0x102}};
    Check([&cases] {
        for (const Case& c : cases) {
            TRKAPP_GasConfig cfg{};
            cfg.tier3Gas = 1;
            Fresh(0, cfg);
            g_list.current = c.current;
            g_list.second = c.second;
            TRKAPP_OnGasGranted();
            ASSERT_EQ(Out().calls, 1u);
            EXPECT_EQ(be::Get32(Out().descriptor), 1u);
            EXPECT_EQ(be::Get32(Out().descriptor + 4), 1u);
            EXPECT_EQ(be::Get32(Out().descriptor + 8), TRKAPP_GAS_TIER3_VALUE);
            TRKAPP_GasRecord sent;
            ASSERT_TRUE(TRKAPP_GasDecode(Out().block, &sent));
            EXPECT_EQ(sent.kind, TRKAPP_GAS_KIND_TIER3);
            ASSERT_EQ(sent.list.count, 2);
            EXPECT_EQ(sent.list.entries[0].value, c.sent0);
            EXPECT_EQ(sent.list.entries[1].value, c.sent1);
            EXPECT_EQ(sent.list.entries[1].slot, 1u);
            // The call request in force: type 10 to the descriptor's
            // address, the call kind as its word, the encoded list.
            const TRKAPP_CallRequest& call = *TRKAPP_GetCurrentCallRecord();
            EXPECT_EQ(call.type, TRKAPP_GAS_CALL_TYPE);
            EXPECT_EQ(call.address.trunked.value, TRKAPP_GAS_TIER3_VALUE);
            EXPECT_EQ(call.word1, Out().callKind);
            EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&call) + TRKAPP_REQ_DATA_AT + 4, Out().block + 4,
                                  TRKAPP_TEXT_DATA_SIZE),
                      0);
        }
        // The same list goes out again unless a change waits for it.
        TRKAPP_GasConfig t3{};
        t3.tier3Gas = 1;
        Fresh(0, t3);
        g_list.current = 0x101;
        TRKAPP_OnGasGranted();
        TRKAPP_OnGasGranted();
        EXPECT_EQ(Out().calls, 2u);
        TRKAPP_ScheduleGas(1, 10000);
        TRKAPP_OnGasGranted();
        EXPECT_EQ(Out().calls, 2u);
        EXPECT_EQ(State().notRequired, 1);
        // Mode 108 = 1 makes the call kind 6 for more than one group.
        TRKAPP_GasConfig cfg{};
        cfg.mode108 = 1;
        Fresh(1, cfg);
        g_list.fixed[0] = {1, 0x00010001, ""};
        g_list.fixed[1] = {1, 0x00010002, ""};
        TRKAPP_OnGasGranted();
        EXPECT_EQ(Out().callKind, 6u);
    });
}

TEST(TrkAppGas, ReceivedAssignmentsFillTheFixedEntries) {
    Check([] {
        const TRK_PackedAddress x = TRK_PackAddress({1, 5, 77});
        const uint32_t xv = (5u << 16) | 77;
        // An address held by two entries: the first keeps it, the second is
        // cleared.
        Fresh(1);
        g_list.inUse = true;
        g_list.fixed[2] = {1, xv, "keep"};
        g_list.fixed[5] = {1, xv, "dup"};
        TRKAPP_GasRecord r{};
        r.kind = TRKAPP_GAS_KIND_ASSIGN;
        r.list.count = 1;
        r.list.entries[0] = {x.format, x.value, 255};
        Receive(r);
        ASSERT_EQ(g_list.applied, 1u);
        EXPECT_EQ(g_list.appliedEntries[2].value, xv);
        EXPECT_EQ(g_list.appliedEntries[5].value, 0u);
        EXPECT_EQ(g_list.appliedEntries[5].format, 0u);

        // The keep-fixed flag starts from empty entries: the first empty one.
        Fresh(1);
        g_list.inUse = true;
        g_list.fixed[0] = {1, 0x00010001, ""};
        r.keepFixed = 1;
        Receive(r);
        EXPECT_EQ(g_list.appliedEntries[0].value, xv);

        // A named assignment into slot 4.
        Fresh(1);
        TRKAPP_GasRecord named{};
        named.kind = TRKAPP_GAS_KIND_ASSIGN_NAMED;
        const TRKAPP_GasNamed n{x.format, x.value, 4, 0, "Yard"};
        std::memcpy(named.list.entries, &n, sizeof n);
        Receive(named);
        EXPECT_EQ(g_list.appliedEntries[4].value, xv);
        EXPECT_STREQ(g_list.appliedEntries[4].name, "Yard");
    });
}

TEST(TrkAppGas, DynamicSlotsGoRoundRobinWhenNoEntryIsEmpty) {
    Check([] {
        Fresh(1);
        TRKAPP_FixedEntry e[16];
        for (uint32_t i = 0; i < 16; ++i) e[i] = {1, 0x00020000u + i + 1, ""};
        ASSERT_TRUE(TRKAPP_AssignFixedEntry(e, 16, 1, TRK_PackAddress({1, 3, 100}).value, 14));
        const uint32_t expect[] = {15, 0, 1};
        for (uint32_t k = 0; k < 3; ++k) {
            const TRK_PackedAddress a = TRK_PackAddress({1, 3, static_cast<uint16_t>(200 + k)});
            ASSERT_TRUE(TRKAPP_AssignFixedEntry(e, 16, a.format, a.value, 255));
            EXPECT_EQ(e[expect[k]].value, (3u << 16) | (200 + k)) << k;
        }
        // A zero address and a slot between the count and 255 change nothing.
        TRKAPP_FixedEntry before[16];
        std::memcpy(before, e, sizeof e);
        EXPECT_TRUE(TRKAPP_AssignFixedEntry(e, 16, 1, 0, 255));
        EXPECT_TRUE(TRKAPP_AssignFixedEntry(e, 16, 1, 0x1234, 20));
        EXPECT_EQ(std::memcmp(before, e, sizeof e), 0);
    });
}

TEST(TrkAppGas, ListRequestAnswersFromTheRequestedIndexWithinTheList) {
    struct Case {
        uint8_t first, count;
        uint8_t answered;
    };
    // The answer holds the requested count, cut where it would pass the
    // 32 entries of a list.
    const Case cases[] = {{0, 3, 3}, {14, 4, 4}, {20, 40, 12}};
    Check([&cases] {
        for (const Case& c : cases) {
            Fresh(1);
            for (uint32_t i = 0; i < 16; ++i) g_list.fixed[i] = {1, 0x00030000u + i, ""};
            uint8_t descriptor[TRKAPP_GAS_DESCRIPTOR_SIZE] = {};
            be::Put32(descriptor, 1);
            be::Put32(descriptor + 8, 0x4242);
            TRKAPP_GasRecord req{};
            req.kind = TRKAPP_GAS_KIND_REQUEST;
            req.list.count = c.count;
            req.list.first = c.first;
            Receive(req, descriptor);
            EXPECT_EQ(Out().submissions, 1u);
            TRKAPP_OnGasGranted();
            ASSERT_EQ(Out().calls, 1u);
            EXPECT_EQ(be::Get32(Out().descriptor + 8), 0x4242u);
            TRKAPP_GasRecord sent;
            ASSERT_TRUE(TRKAPP_GasDecode(Out().block, &sent));
            EXPECT_EQ(sent.kind, TRKAPP_GAS_KIND_LIST);
            EXPECT_EQ(sent.list.count, c.answered) << int(c.first);
            if (c.first < 16) {
                EXPECT_EQ(sent.list.entries[0].slot, c.first);
            }
        }
    });
}

TEST(TrkAppGas, ResetAndRegistration) {
    Check([] {
        TRKAPP_GasConfig c{};
        c.mode112 = 1;
        Fresh(1, c);
        TRKAPP_ResetGas();
        EXPECT_EQ(State().failed, 1) << "mode byte 112 set";
        TRKAPP_PostRegistrationGas(0);
        RunPers();
        EXPECT_EQ(State().sent, 1);
        Pass(1100);
        EXPECT_EQ(Out().submissions, 1u);

        // A registration carrying the groups is a success at once.
        Fresh(1);
        TRKAPP_OnRegistrationGas(1);
        EXPECT_EQ(LastTrace(), "GAS Success");
        EXPECT_EQ(State().sent, 1);
        // Otherwise, with nothing failed and mode 0, nothing is scheduled.
        Fresh(1);
        TRKAPP_OnRegistrationGas(0);
        EXPECT_EQ(State().sent, 0);
        EXPECT_FALSE(State().timerRunning);

        // Once sent and nothing failed, a later registration schedules the
        // exchange again only in mode 2.
        for (const uint8_t mode : {1, 2}) {
            TRKAPP_GasConfig m{};
            m.mode112 = mode;
            Fresh(1, m);
            TRKAPP_OnRegistrationGas(1);
            TRKAPP_OnRegistrationGas(0);
            EXPECT_EQ(State().timerRunning, mode == 2) << int{mode};
        }
    });
}

TEST(TrkAppGas, SendWithoutDescriptorOrRecordIsReported) {
    Check([] {
        Fresh(1);
        TRKAPP_GasRecord r{};
        const uint8_t d[TRKAPP_GAS_DESCRIPTOR_SIZE] = {};
        EXPECT_FALSE(TRKAPP_SendGas(nullptr, &r));
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_GAS_NO_DESCRIPTOR));
        EXPECT_FALSE(TRKAPP_SendGas(d, nullptr));
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_GAS_NO_RECORD));
        EXPECT_EQ(Out().calls, 0u);
    });
}

TEST(TrkAppGas, DetachSendsTwoZeroEntriesThenStops) {
    Check([] {
        Fresh(0);
        TRKAPP_DetachAndStop();
        EXPECT_EQ(Out().submissions, 1u);
        TRKAPP_OnGasGranted();
        TRKAPP_GasRecord sent;
        ASSERT_TRUE(TRKAPP_GasDecode(Out().block, &sent));
        EXPECT_EQ(sent.kind, TRKAPP_GAS_KIND_TIER3);
        EXPECT_EQ(sent.list.count, 2);
        EXPECT_EQ(sent.list.entries[0].value, 0u);
        EXPECT_TRUE(State().stopTimerRunning);
        Pass(3100);
        EXPECT_FALSE(State().stopTimerRunning);
    });
}

class TrkAppGasStop : public trkapptest::TrunkedDbFixture {};

TEST_F(TrkAppGasStop, Item79RuleAtTheStop) {
    struct Case {
        const char* overlay;
        uint32_t before;
        uint32_t after;
    };
    const Case cases[] = {{"0x016A05[0] = 2", 1, 0}, {"0x016A05[0] = 1", 1, 1}, {"0x016A05[0] = 2", 0, 0}};
    for (const Case& c : cases) {
        LoadTrunked(c.overlay);
        static const Case* cur;
        cur = &c;
        nvtest::FreshDevice();
        nvtest::Boot([] {
            nvtest::StartStore();
            DB_ResetAccessors();
            TRKAPP_NetCacheResetForTest();
            Fresh(255);
            TRKAPP_StoreProtocol(cur->before);
            TRKAPP_StopTrunkedApplication();
            uint8_t item[4] = {};
            ASSERT_TRUE(NV_ReadItem(TRKAPP_SETTING_PROTOCOL, item, sizeof item));
            EXPECT_EQ(be::Get32(item), cur->after) << cur->overlay << " " << cur->before;
            TRKAPP_GasForgetForTest();
        });
    }
}

}  // namespace

}  // namespace trkapp_gas_test
