// The function launcher on a settings boot with the trunked configuration
// as database 1 (channels 0..3 link entry 0 of kind 0, channels 4..7 entry 1
// of kind 6); the launcher's neighbours are the least forms, answering from
// their test tables.
#include "pers/pers_launcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Bluetooth/bt_devmgr.h"
#include "callproc/cp_launch_ops.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_services.h"
#include "data_services/rds_outcall.h"
#include "data_services/rds_data_mode.h"
#include "data_services/standin_rds_launch.h"
#include "location/gps/gps_driver.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "pers/pers_requests.h"
#include "pers/pers_services.h"
#include "pers/pers_slots.h"
#include "pers/pers_task.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/trkapp_periodic.h"

namespace pers_launcher_test {

namespace {

using perstest::Bytes;
using perstest::Numbered;
using perstest::Take;
using Names = std::vector<std::string>;

constexpr uint32_t kConventional = 1;
constexpr uint32_t kTrunked = 2;

std::vector<std::string> g_calls;
void Note(const char* name, const OS_Message*) { g_calls.emplace_back(name); }
Names Calls() {
    Names c;
    c.swap(g_calls);
    return c;
}
bool Called(const Names& calls, const std::string& name) {
    for (const std::string& c : calls) {
        if (c == name) return true;
    }
    return false;
}

uint32_t Launch(uint32_t code, uint32_t e = 0, uint32_t f = 0, uint8_t g = 0, uint16_t h = 0, uint16_t channel = 0) {
    return PERS_LaunchFunction(5, 3, channel, code, e, f, g, h);
}

OS_Message* Mut(Bytes& m) { return reinterpret_cast<OS_Message*>(m.data()); }

// 0x1C29 as the builder lays it out.
struct ChannelFunction {
    uint8_t node, sub_address;
    uint16_t channel;
    uint32_t type;
    uint8_t d;
    uint16_t e;
    uint8_t level;
    uint32_t target;
    uint8_t flag;
    bool operator==(const ChannelFunction&) const = default;
};
std::ostream& operator<<(std::ostream& o, const ChannelFunction& c) {
    return o << "{" << int(c.node) << "." << int(c.sub_address) << " ch " << c.channel << " type " << c.type << " d "
             << int(c.d) << " e " << c.e << " level " << int(c.level) << " target 0x" << std::hex << c.target
             << std::dec << " flag " << int(c.flag) << "}";
}
std::vector<ChannelFunction> ChannelFunctions(const std::vector<Bytes>& all) {
    std::vector<ChannelFunction> out;
    for (const Bytes& m : Numbered(all, PERS_MSG_1C29)) {
        EXPECT_EQ(m.size(), 36u);
        const uint8_t* p = m.data();
        out.push_back({p[8], p[9], be::Get16(p + 12), be::Get32(p + 16), p[20], be::Get16(p + 22), p[25],
                       be::Get32(p + 28), p[32]});
    }
    return out;
}

class Launcher : public trktest::TrunkedDbFixture {
protected:
    void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        perstest::WithStore([] {
            PERS_LauncherResetForTest();
            PERS_SlotsResetForTest();
            CP_LaunchStandInResetForTest();
            RDS_LaunchStandInResetForTest();
            RDS_SetServiceActive(false);
            RDS_DataModeResetForTest();
            RDS_SetCurrentEntryForTest(0xFFFF);
            BT_DevMgrResetForTest();
            TRKAPP_PeriodicResetForTest();
            PERS_SetAppStateForTest(kConventional);
            g_calls.clear();
            STANDIN_SetHook(Note);
            b();
            STANDIN_SetHook(nullptr);
            Take(OS_TASK_PERS);
            Take(OS_TASK_CP);
        });
    }
};

// Codes whose action is one neighbour's call: the result and the call, in
// conventional operation.
TEST_F(Launcher, ConventionalCodesReachTheirNeighbours) {
    struct Case {
        uint32_t code;
        std::function<void()> setup;
        uint32_t result;
        const char* call;  // null: no neighbour is called
        std::function<bool()> reached = nullptr;  // a neighbour that keeps no call log
    };
    static uint32_t notices;
    const std::vector<Case> cases = {
        {14, [] {}, 0, nullptr},
        {37, [] {}, 0, nullptr},
        {18, [] {}, 1, nullptr},
        {99, [] {}, 1, nullptr},
        {2, [] { RDS_LaunchAnswers a{2, 0, true}; RDS_SetLaunchAnswersForTest(&a); }, 2, "RDS_LaunchFunction2"},
        {3, [] {}, 0, "RDS_LaunchFunction3"},
        {5, [] { RDS_LaunchAnswers a{0, 1, true}; RDS_SetLaunchAnswersForTest(&a); }, 1, "RDS_LaunchFunction5"},
        {7, [] {}, 0, "CP_LaunchFunction7"},
        {8, [] {}, 0, "CP_LaunchFunction8"},
        {11, [] {}, 0, "RDS_LaunchFunction11"},
        {12, [] {}, 0, "RDS_LaunchFunction12"},
        {12, [] { RDS_LaunchAnswers a{0, 0, false}; RDS_SetLaunchAnswersForTest(&a); }, 1, "RDS_LaunchFunction12"},
        // The data mode stop: the machine's first event runs its start-up
        // evaluation, which the PERS host is told of.
        {13,
         [] {
             RDS_DataModeResetForTest();
             notices = PERS_ServicesGetState()->data_mode_notices;
         },
         0, nullptr, [] { return PERS_ServicesGetState()->data_mode_notices > notices; }},
        {16, [] {}, 0, "CP_LaunchFunction16"},
        {17, [] {}, 0, "CP_LaunchFunction17"},
        {17, [] { CP_LaunchAnswers a{false, false, 0xFFFF}; CP_SetLaunchAnswersForTest(&a); }, 1,
         "CP_LaunchFunction17"},
        {19, [] {}, 0, "SIG_LaunchFunction19"},
        {22, [] {}, 0, "CP_LaunchFunction22"},
        {31, [] {}, 0, nullptr},
        {32, [] {}, 0, nullptr},
        // The Bluetooth device manager not initialised: neither the action
        // nor the release is carried out (its own tests follow it further).
        {39, [] {}, 2, nullptr},
        {40, [] {}, 2, nullptr},
        {52, [] {}, 0, "API_LaunchFunction52"},
        {49, [] {}, 2, "CP_FindFunction49Value"},
    };
    Run([&] {
        for (const Case& c : cases) {
            c.setup();
            EXPECT_EQ(Launch(c.code), c.result) << "code " << c.code;
            const Names calls = Calls();
            if (c.call != nullptr) EXPECT_TRUE(Called(calls, c.call)) << "code " << c.code << ": " << c.call;
            else EXPECT_TRUE(calls.empty()) << "code " << c.code << " called " << calls.front();
            if (c.reached) {
                EXPECT_TRUE(c.reached()) << "code " << c.code;
            }
            CP_LaunchStandInResetForTest();
            RDS_LaunchStandInResetForTest();
            BT_DevMgrResetForTest();
        }
    });
}

// Function 17 blocked answers done without asking call processing.
TEST_F(Launcher, BlockedFunction17IsDoneWithoutStarting) {
    Run([] {
        CP_LaunchAnswers a{true, false, 0xFFFF};
        CP_SetLaunchAnswersForTest(&a);
        EXPECT_EQ(Launch(17), 0u);
        EXPECT_FALSE(Called(Calls(), "CP_LaunchFunction17"));
    });
}

// In trunked operation the trunked-mode application is asked first; it
// carries out no launcher code itself, so each goes to the table of both
// modes only.
TEST_F(Launcher, TrunkedOperationAsksTheTrunkedApplicationFirst) {
    struct Case {
        uint32_t code;
        uint32_t result;
    };
    const Case cases[] = {
        {37, 0},  // both modes
        {14, 1},  // conventional only
        {4, 1},   // conventional only: no context operation
        {50, 1},  // conventional only: the hold stays
        {99, 1},  // no such code
        {52, 0},
    };
    Run([&] {
        PERS_SetAppStateForTest(kTrunked);
        for (const Case& c : cases) {
            uint32_t taken = 7;
            EXPECT_EQ(TRKAPP_LaunchFunction(0, 0, c.code, 0, 0, &taken), 0u) << c.code;
            EXPECT_EQ(taken, 7u) << "nothing stored when not taken";
            EXPECT_EQ(Launch(c.code), c.result) << "code " << c.code;
            Calls();
        }
        EXPECT_FALSE(PERS_IsHoldActive());
    });
}

// While a data service is active only code 12 is offered, and only when
// the service state is not 1.
TEST_F(Launcher, ActiveDataServiceTakesOnlyCode12) {
    Run([] {
        RDS_SetServiceActive(true);
        EXPECT_EQ(Launch(12), 0u);
        EXPECT_EQ(Calls(), Names{"RDS_LaunchFunction12"});
        RDS_LaunchAnswers refuse{0, 0, false};
        RDS_SetLaunchAnswersForTest(&refuse);
        EXPECT_EQ(Launch(12), 1u);
        Calls();
        for (uint32_t code : {14u, 37u, 3u, 52u}) {
            EXPECT_EQ(Launch(code), 1u) << code;
        }
        EXPECT_TRUE(Calls().empty());
        RDS_Service1SetStateForTest(RDS_SVC1_COMPLETED);  // state 1
        Calls();
        EXPECT_EQ(Launch(12), 1u);
        EXPECT_TRUE(Calls().empty());
    });
}

// Code 50 toggles the selection hold, whatever its parameter says.
TEST_F(Launcher, Code50TogglesTheHold) {
    Run([] {
        EXPECT_EQ(Launch(50, 0), 0u);
        EXPECT_TRUE(PERS_IsHoldActive());
        EXPECT_EQ(Launch(50, 1), 0u);
        EXPECT_FALSE(PERS_IsHoldActive());
    });
}

// Code 48 goes out as 0x1D51 through PERS_LaunchOrForward; launched
// directly it needs a known channel.
TEST_F(Launcher, Code48IsForwardedOrNeedsAChannel) {
    Run([] {
        EXPECT_EQ(PERS_LaunchOrForward(5, 3, 0x0123, 48, 0x11223344, 0x55667788, 0x9A, 7), 0u);
        const auto sent = Numbered(Take(OS_TASK_PERS), PERS_MSG_FUNCTION_FORWARD);
        ASSERT_EQ(sent.size(), 1u);
        const uint8_t* p = sent[0].data();
        ASSERT_EQ(sent[0].size(), 32u);
        const uint8_t node = OS_GetLocalNodeId();
        EXPECT_EQ((Bytes{p[8], p[9], p[10], p[11]}), (Bytes{node, 0, node, OS_GetLocalSubAddress()}));
        EXPECT_EQ(be::Get16(p + 12), 0x0123);
        EXPECT_EQ(be::Get32(p + 16), 94u);
        EXPECT_EQ(p[20], 0x9A);
        EXPECT_EQ(be::Get32(p + 24), 0x11223344u);
        EXPECT_EQ(be::Get32(p + 28), 0x55667788u);
        EXPECT_FALSE(Called(Calls(), "CP_LaunchFunction48"));

        // Launched directly without channel activity: failed.
        EXPECT_EQ(PERS_LaunchFunction(5, 3, 0, 48, 0, 0, 1, 0), 2u);
        // Other codes are launched.
        EXPECT_EQ(PERS_LaunchOrForward(5, 3, 0, 14, 0, 0, 0, 0), 0u);
        EXPECT_TRUE(Numbered(Take(OS_TASK_PERS), PERS_MSG_FUNCTION_FORWARD).empty());
    });
}

// The completions of codes 4 and 49: 0x1C79 only for a non-zero value; code
// 4's success also sends 0x1C7B with bits 16..23 of the word.
TEST_F(Launcher, OperationCompletionsReportTheirResult) {
    struct Case {
        bool code49;
        uint32_t kind;
        uint32_t d;
        std::vector<uint16_t> numbers;  // 0x1C7B, 0x1C79 in order
        uint32_t result;                // of 0x1C79
        uint16_t value_1c7b;
    };
    const Case cases[] = {
        {false, 0, 0x00AB0005, {PERS_MSG_1C7B, PERS_MSG_FUNCTION_DONE}, 0, 0xAB},
        {false, 2, 0x00AB0005, {PERS_MSG_FUNCTION_DONE}, 2, 0},
        {false, 0, 0x00AB0000, {PERS_MSG_1C7B}, 0, 0xAB},
        {true, 0, 0x00010009, {PERS_MSG_FUNCTION_DONE}, 0, 0},
        {true, 2, 0x00010009, {PERS_MSG_FUNCTION_DONE}, 2, 0},
        {true, 2, 0x00010000, {}, 0, 0},
    };
    Run([&] {
        for (const Case& c : cases) {
            if (c.code49) PERS_OnLaunch49Done(c.kind, 0, 5, 3, c.d);
            else PERS_OnLaunchOperationDone(c.kind, 0, 5, 3, c.d);
            std::vector<uint16_t> numbers;
            for (const Bytes& m : Take(OS_TASK_PERS)) {
                const uint16_t n = perstest::Number(m);
                if (n != PERS_MSG_1C7B && n != PERS_MSG_FUNCTION_DONE) continue;
                numbers.push_back(n);
                const uint8_t* p = m.data();
                EXPECT_EQ(p[8], 5);
                EXPECT_EQ(p[9], 3);
                if (n == PERS_MSG_FUNCTION_DONE) {
                    ASSERT_EQ(m.size(), 20u);
                    EXPECT_EQ(p[11], 2);
                    EXPECT_EQ(be::Get16(p + 12), static_cast<uint16_t>(c.d));
                    EXPECT_EQ(be::Get32(p + 16), c.result) << c.code49 << " kind " << c.kind;
                } else {
                    EXPECT_EQ(be::Get16(p + 12), c.value_1c7b);
                }
            }
            EXPECT_EQ(numbers, c.numbers) << "code49 " << c.code49 << " kind " << c.kind << " d " << c.d;
        }
    });
}

// Codes 4 and 49 start a context operation and answer 3; 49 needs a value.
TEST_F(Launcher, ContextOperationsAnswerStarted) {
    Run([] {
        EXPECT_EQ(Launch(4, 2, 0x12, 0, 0x34, 0), 3u);
        CP_LaunchAnswers a{false, true, 3};
        CP_SetLaunchAnswersForTest(&a);
        EXPECT_EQ(Launch(49, 0, 0, 7, 0x34, 0), 3u);
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
    });
}

// 0x1D5D for codes 41, 42, 45, 46: word 12 is 1 for the even-off codes,
// word 16 the kind; 0x2C33 for code 15.
TEST_F(Launcher, PostedFunctionMessages) {
    struct Case {
        uint32_t code;
        uint32_t word12, kind;
    };
    const Case cases[] = {{41, 1, 1}, {42, 0, 1}, {45, 1, 2}, {46, 0, 2}};
    Run([&] {
        const uint8_t node = OS_GetLocalNodeId();
        for (const Case& c : cases) {
            EXPECT_EQ(Launch(c.code), 0u);
            const auto sent = Numbered(Take(OS_TASK_PERS), PERS_MSG_FUNCTION_1D5D);
            ASSERT_EQ(sent.size(), 1u) << c.code;
            const uint8_t* p = sent[0].data();
            EXPECT_EQ(sent[0].size(), 20u);
            EXPECT_EQ((Bytes{p[8], p[9], p[10], p[11]}), (Bytes{node, 0, node, 0}));
            EXPECT_EQ(be::Get32(p + 12), c.word12) << c.code;
            EXPECT_EQ(be::Get32(p + 16), c.kind) << c.code;
        }
        EXPECT_EQ(Launch(15), 0u);
        const auto sent = Numbered(Take(OS_TASK_PERS), PERS_MSG_FUNCTION_2C33);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].size(), 12u);
        EXPECT_EQ(sent[0][8], 5);
        EXPECT_EQ(sent[0][9], 3);
        EXPECT_EQ(be::Get16(sent[0].data() + 10), 0x0402);
    });
}

// The call record that call processing hands back for codes 16, 17 and 22
// reaches the "PERS task" and leaves as 0x1C17 to its address words.
TEST_F(Launcher, CallRecordBecomes1C17) {
    Run([] {
        EXPECT_EQ(Launch(16, 0, 9, 0, 0, 2), 0u);
        const CP_LaunchLast last = CP_GetLaunchLastForTest();
        ASSERT_EQ(last.record_fn, &PERS_PostFunctionCallRecord);
        EXPECT_EQ(last.channel, 2);
        EXPECT_EQ(last.value, 9u);
        uint8_t record[16];
        be::Put32(record, 0xA1A2A3A4);
        be::Put32(record + 4, 0xB1B2B3B4);
        be::Put32(record + 8, 7);
        be::Put32(record + 12, 4);
        last.record_fn(record);
        std::memset(record, 0, sizeof record);  // the record was copied
        const auto sent = Numbered(Take(OS_TASK_PERS), PERS_MSG_VALUES);
        ASSERT_EQ(sent.size(), 1u);
        const uint8_t* p = sent[0].data();
        EXPECT_EQ(p[8], 7);
        EXPECT_EQ(p[9], 4);
        EXPECT_EQ(be::Get32(p + 12), 0xA1A2A3A4u);
        EXPECT_EQ(be::Get32(p + 16), 0xB1B2B3B4u);
        EXPECT_EQ(be::Get32(p + 20), 1u);
    });
}

// Function list requests: every id looked up in the rows of the mode, kind
// 36 sets the flag and posts 0x2C40 once per such item.
class FunctionList : public Launcher {
protected:
    void Edit(trktest::TrunkedConfig& c) override {
        c.Apply(R"(
table 0x010C entries 4
0x010C01[0] = 1
0x010C01[1] = 1
0x010C01[2] = 1
0x010C01[3] = 2
0x010C00[0] = 10
0x010C00[1] = 20
0x010C00[2] = 30
0x010C00[3] = 20
0x010C03[0] = 5
0x010C03[1] = 36
0x010C03[2] = 7
0x010C03[3] = 9
0x010C04[0] = 0x1111
0x010C04[1] = 0x2222
0x010C04[2] = 0x3333
0x010C04[3] = 0x4444
0x010C05[0] = 0x11
0x010C05[1] = 0x22
0x010C05[2] = 0x33
0x010C05[3] = 0x44
)");
    }
    // 0x1C76 with count byte n and the ids given (x = id's low byte).
    static Bytes Request(uint8_t n, const std::vector<uint16_t>& ids) {
        Bytes body{n, 0};
        for (uint16_t id : ids) {
            body.push_back(static_cast<uint8_t>(id >> 8));
            body.push_back(static_cast<uint8_t>(id));
            body.push_back(static_cast<uint8_t>(id + 1));
            body.push_back(0);
        }
        return perstest::Request(PERS_MSG_FUNCTION_LIST_REQUEST, 9, 4, body);
    }
    struct Item {
        uint16_t id;
        uint8_t x, kind;
        uint16_t value1;
        uint8_t value2;
        bool operator==(const Item&) const = default;
    };
    static std::vector<Item> Items(const Bytes& m) {
        std::vector<Item> out;
        for (uint32_t i = 0; i < m[12]; ++i) {
            const uint8_t* p = m.data() + 14 + 8 * i;
            out.push_back({be::Get16(p), p[2], p[3], be::Get16(p + 4), p[6]});
        }
        return out;
    }
};

TEST_F(FunctionList, AnswersEveryIdAndFlagsKind36) {
    Run([] {
        Bytes req = Request(3, {10, 20, 99});
        PERS_HandleFunctionListRequest(Mut(req));
        const auto all = Take(OS_TASK_PERS);
        const auto answers = Numbered(all, PERS_MSG_FUNCTION_LIST_ANSWER);
        ASSERT_EQ(answers.size(), 1u);
        const Bytes& a = answers[0];
        ASSERT_EQ(a.size(), 528u);
        EXPECT_EQ((Bytes{a[8], a[9], a[10], a[11]}), (Bytes{9, 4, OS_GetLocalNodeId(), 2}));
        EXPECT_EQ(Items(a), (std::vector<Item>{{10, 11, 5, 0x1111, 0x11}, {20, 21, 36, 0x2222, 0x22}, {99, 100, 0, 0, 0}}));
        EXPECT_EQ(Numbered(all, PERS_EVENT_FUNCTION36).size(), 1u);
        EXPECT_EQ(PERS_GetFunction36Flag(), 1);
    });
}

// In trunked operation the rows of mode 2 answer.
TEST_F(FunctionList, TrunkedRowsInTrunkedOperation) {
    Run([] {
        PERS_SetAppStateForTest(kTrunked);
        Bytes req = Request(2, {20, 10});
        PERS_HandleFunctionListRequest(Mut(req));
        const auto all = Take(OS_TASK_PERS);
        const auto answers = Numbered(all, PERS_MSG_FUNCTION_LIST_ANSWER);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(Items(answers[0]), (std::vector<Item>{{20, 21, 9, 0x4444, 0x44}, {10, 11, 0, 0, 0}}));
        EXPECT_TRUE(Numbered(all, PERS_EVENT_FUNCTION36).empty());
        EXPECT_EQ(PERS_GetFunction36Flag(), 0);
    });
}

// The count comes from connected equipment: 0 sends nothing; a larger
// count than 64 or than the request carries is cut to what both allow.
TEST_F(FunctionList, CountIsBoundedByTheAnswerAndTheRequest) {
    struct Case {
        uint8_t count;
        uint32_t carried;
        size_t answers;
        uint8_t answered;
    };
    const Case cases[] = {
        {0, 3, 0, 0},
        {200, 70, 1, 64},
        {255, 64, 1, 64},
        {10, 2, 1, 2},
        {5, 0, 0, 0},
    };
    Run([&] {
        for (const Case& c : cases) {
            std::vector<uint16_t> ids(c.carried, 30);
            Bytes req = Request(c.count, ids);
            PERS_HandleFunctionListRequest(Mut(req));
            const auto answers = Numbered(Take(OS_TASK_PERS), PERS_MSG_FUNCTION_LIST_ANSWER);
            ASSERT_EQ(answers.size(), c.answers) << int(c.count) << " with " << c.carried;
            if (c.answers == 0) continue;
            EXPECT_EQ(answers[0].size(), 528u);
            EXPECT_EQ(answers[0][12], c.answered);
            for (const Item& it : Items(answers[0])) EXPECT_EQ(it.kind, 7);
        }
    });
}

// States outside 0..2 are reported and use the conventional rows.
TEST_F(FunctionList, UnknownApplicationStateIsReported) {
    Run([] {
        PERS_SetAppStateForTest(4);
        uint16_t kind = 0, v1 = 0, v2 = 0;
        EXPECT_EQ(PERS_ReadFunctionEntry(20, &kind, &v1, &v2), 1u);
        EXPECT_EQ(kind, 36);
        EXPECT_TRUE(perstest::Reported(PERS_ERR_FUNCTION_APP_STATE));
        EXPECT_EQ(PERS_ReadFunctionEntry(21, &kind, &v1, &v2), 0u);
        EXPECT_EQ(kind + v1 + v2, 0);
    });
}

// The channel functions: the target word and flag by entry kind, type and
// the element look-ups.
class ChannelFunctionFixture : public Launcher {
protected:
    void Edit(trktest::TrunkedConfig& c) override {
        c.Apply(R"(
0x011526[0] = 1
0x011525[1] = 7
table 0x0157 entries 2
0x015700[0..1] = 4
0x015701[0] = 1
0x015701[1] = 3
0x015702[0] = 0x0AAA
0x015702[1] = 0x0BBB
table 0x0158 entries 1
0x015800[0] = 7
0x015801[0] = 2
0x015802[0] = 0x0CCC
0x011522[0] = 0
table 0x011D entries 1
0x011D0E[0] = 1
table 0x0149 entries 5
0x014902[1] = 2
0x014902[2] = 3
0x014902[3] = 4
0x014902[4] = 1
0x014904[4] = 0x0321
)");
    }
};

TEST_F(ChannelFunctionFixture, TargetAndFlagByEntryAndType) {
    struct Case {
        const char* what;
        uint16_t channel;
        uint8_t type, d;
        uint32_t e;
        ChannelFunction sent;
    };
    // Entry 0 (kind 1) has a ring of four elements (1 -> 2 -> 3 -> 4 -> 1):
    // element 3 is there, element 4 comes back to the ring's start.
    const Case cases[] = {
        {"d 0", 0, 1, 0, 3, {5, 3, 0, 1, 0, 3, 100, 0, 1}},
        {"type 4", 0, 4, 1, 3, {5, 3, 0, 4, 1, 3, 100, 0, 0}},
        {"no entry", 99, 2, 1, 3, {5, 3, 99, 2, 1, 3, 100, 0, 0}},
        {"kind 1, type 2 keeps", 1, 2, 1, 3, {5, 3, 1, 2, 1, 3, 100, 0x87FF0001, 1}},
        {"kind 1, type 1 element (start level kept)", 1, 1, 1, 3, {5, 3, 1, 1, 1, 3, 100, 0x07FF0001, 1}},
        {"kind 1, type 1 no element", 1, 1, 1, 4, {5, 3, 1, 1, 1, 4, 100, 0x87FF0001, 0}},
        {"kind 1, type 0 no selector ring", 2, 0, 1, 3, {5, 3, 2, 0, 1, 3, 100, 0x87FF0002, 0}},
        {"kind 6 channel", 5, 2, 1, 3, {5, 3, 5, 2, 1, 3, 100, 0x07FF0005, 1}},
    };
    Run([&] {
        for (const Case& c : cases) {
            PERS_StartChannelFunction(5, 3, c.channel, c.type, c.d, c.e);
            EXPECT_EQ(ChannelFunctions(Take(OS_TASK_PERS)), std::vector<ChannelFunction>{c.sent}) << c.what;
        }
    });
}

// Codes 9 and 10 on a kind-6 channel select from lists 0x0158 and 0x0157
// (index + 1); without a row they start the channel function instead.
TEST_F(ChannelFunctionFixture, ListSelectionsOnKind6Channels) {
    struct Case {
        uint32_t code;
        uint16_t channel;
        uint32_t e;
        ChannelFunction sent;
    };
    const Case cases[] = {
        {10, 4, 2, {5, 3, 4, 0, 0, 0x0BBB, 100, 0, 1}},
        {10, 4, 0, {5, 3, 4, 0, 0, 0x0AAA, 100, 0, 1}},
        {10, 4, 1, {5, 3, 4, 0, 1, 1, 100, 0x07FF0004, 1}},
        {9, 4, 1, {5, 3, 4, 1, 0, 0x0CCC, 100, 0, 1}},
        {9, 4, 5, {5, 3, 4, 1, 1, 5, 100, 0x07FF0004, 1}},
        {10, 0, 2, {5, 3, 0, 0, 1, 2, 100, 0x87FF0000, 0}},
    };
    Run([&] {
        for (const Case& c : cases) {
            EXPECT_EQ(Launch(c.code, c.e, 0, 0, 0, c.channel), 0u);
            EXPECT_EQ(ChannelFunctions(Take(OS_TASK_PERS)), std::vector<ChannelFunction>{c.sent})
                << "code " << c.code << " channel " << c.channel << " e " << c.e;
        }
        // Directly: 1 started, 0 when a look-up failed.
        EXPECT_EQ(PERS_SelectFromList157(5, 3, 4, 0), 1u);
        EXPECT_EQ(PERS_SelectFromList157(5, 3, 4, 1), 0u);
        EXPECT_EQ(PERS_SelectFromList158(5, 3, 99, 1), 0u);
    });
}

// Code 30 is not allowed while the configuration has no GPS receiver.
TEST_F(Launcher, PositionFunctionNeedsTheReceiver) {
    for (uint32_t gps : {0u, 1u}) {
        Reload(trktest::TrunkedConfig("0x014516 = " + std::to_string(gps) + "\n"));
        Run([gps] {
            EXPECT_EQ(PERS_IsFunctionAllowed(14), 1u);
            EXPECT_EQ(PERS_IsFunctionAllowed(30), gps);
        });
    }
}

}  // namespace

}  // namespace pers_launcher_test
