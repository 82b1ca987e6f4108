// Event actions on a small radio configuration and the settings store:
// the decision per type, delayed actions and their timers, the applied
// modes, the stored level, the events and the mode answers. Messages to the
// "PERS task" and the "CP task" are taken from their queues by the test;
// those for the "PERS task" go through its router, as in the running radio.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "data_services/rds_channel.h"
#include "data_services/rds_services.h"
#include "db_test_support.h"
#include "nv_support.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "pers/pers_task.h"
#include "signalling/sig_services.h"
#include "storage/evt_actions.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/pers_pump.h"

namespace evt_actions_test {

namespace {

using codeplug::FieldSpec;
using codeplug::ImageBuilder;
using Bytes = std::vector<uint8_t>;

using dbtest::Fields;
const FieldSpec U1{1, 1}, U8{8, 1}, U16{16, 1}, U32{32, 1};

// ---- messages taken from the queues

struct Seen {
    uint32_t task;
    uint64_t ms;  // virtual time since the test body began
    Bytes bytes;
    uint16_t number() const { return static_cast<uint16_t>(bytes[2] | bytes[3] << 8); }
    uint32_t Word(size_t at) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    // A big-endian word (the group-0x1C requests' bodies).
    uint32_t BeWord(size_t at) const { return be::Get32(bytes.data() + at); }
    uint16_t Half(size_t at) const {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    }
};
std::vector<Seen> g_seen;
uint64_t g_t0;

uint64_t NowMs() { return plat::Now() / plat::kCountsPerMs; }

void Drain() {
    for (uint32_t task : {OS_TASK_PERS, OS_TASK_CP}) {
        OS_Queue* q = OS_GetTaskQueue(task);
        while (OS_MessageBlock* b = OS_QueueTake(q)) {
            auto* msg = reinterpret_cast<OS_Message*>(b + 1);
            const auto* p = reinterpret_cast<const uint8_t*>(msg);
            g_seen.push_back(Seen{task, NowMs() - g_t0, Bytes(p, p + msg->length)});
            if (task == OS_TASK_PERS) drvtest::RoutePers(msg);
            OS_MsgDone(q, msg->number);
        }
    }
}

std::vector<Seen> Taken(uint16_t number) {
    Drain();
    std::vector<Seen> r;
    for (const Seen& s : g_seen) {
        if (s.number() == number) r.push_back(s);
    }
    return r;
}

uint8_t Item8(uint32_t index) {
    uint8_t v = 0;
    NV_ReadItem(index, &v, 1);
    return v;
}

bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// Entries (table 0x05) 0..5 name address records 0..5 (table 0x15):
//   0: kind 1, key 0   1: kind 1, key 1   2: kind 1, key 2
//   3: kind 2, key 0   4: kind 1, no key  5: kind 1, key 3
//   6: kind 1, key 4
// Keys (table 0x1D): group key, class, announce flag, delay (s), storing allowed
//   0: 100, 2, 0, 0, 1   1: 200, 1, 1, 2, 0   2: 100, 2, 0, 3, 1   3: 200, 2, 1, 0, 0
//   4: 300, 2, 0, 4294968 (2^32 + 704 ms), 0
// Level table 0x0120 (group key, level, type, flag A, flag B):
//   (100, 5, 3, 1, 0) (100, 20, 4, 1, 1) (100, 30, 13, 0, 0)
//   (200, 10, 0, 1, 0) (200, 20, 2, 0, 0) (200, 40, 15, 1, 0)
// Entry values (0x01310A): 0 none, 1 "12", 2 the current-level mark,
//   3 the caller's-level mark, 4 "20", 5 "5"
// Digit links (0x014C03): 0 none, 1 -> "20", 2 -> "5"
class EvtActions : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        ImageBuilder b(1);
        b.AddIdentity();
        auto& entries = b.AddTable(0x05, 7, Fields({{0x18, U16}}));
        auto& records = b.AddTable(0x15, 7, Fields({{0x22, U16}, {0x26, U8}}));
        const uint32_t rec[7][2] = {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {1, 0xFFFF}, {1, 3}, {1, 4}};
        for (uint32_t e = 0; e < 7; ++e) {
            entries.Set(0x18, e, 0, e);
            records.Set(0x26, e, 0, rec[e][0]).Set(0x22, e, 0, rec[e][1]);
        }
        auto& keys = b.AddTable(0x1D, 5, Fields({{0x00, U16}, {0x01, FieldSpec{3, 64, 1}}, {0x0B, U1},
                                                 {0x0C, U32}, {0x0F, U1}}));
        const uint32_t key[5][5] = {
            {100, 2, 0, 0, 1}, {200, 1, 1, 2, 0}, {100, 2, 0, 3, 1}, {200, 2, 1, 0, 0}, {300, 2, 0, 4294968, 0}};
        for (uint32_t k = 0; k < 5; ++k) {
            keys.Set(0x00, k, 0, key[k][0]).SetArray(0x01, k, {key[k][1]});
            keys.Set(0x0B, k, 0, key[k][2]).Set(0x0C, k, 0, key[k][3]).Set(0x0F, k, 0, key[k][4]);
        }
        auto& levels = b.AddTable(0x20, 6, Fields({{0x00, U16}, {0x01, U8}, {0x02, U16}, {0x03, U1}, {0x04, U1}}));
        const uint32_t row[6][5] = {{100, 5, 3, 1, 0},  {100, 20, 4, 1, 1}, {100, 30, 13, 0, 0},
                                    {200, 10, 0, 1, 0}, {200, 20, 2, 0, 0}, {200, 40, 15, 1, 0}};
        for (uint32_t r = 0; r < 6; ++r) {
            for (uint32_t f = 0; f < 5; ++f) levels.Set(f, r, 0, row[r][f]);
        }
        auto& values = b.AddTable(0x31, 6, Fields({{0x0A, FieldSpec{8, 12, 1}}}));
        const std::vector<uint32_t> digits[6] = {{}, {1, 2}, {18}, {19}, {2, 0}, {5}};
        for (uint32_t v = 0; v < 6; ++v) values.SetArray(0x0A, v, digits[v]);
        auto& links = b.AddTable(0x4C, 3, Fields({{0x03, FieldSpec{16, 1, 1}}}));
        links.SetArray(0x03, 0, {0}).SetArray(0x03, 1, {1}).SetArray(0x03, 2, {2});
        auto& arrays = b.AddTable(0x1E, 3, Fields({{0x02, FieldSpec{8, 13, 1}}}));
        arrays.SetArray(0x02, 1, {2, 0}).SetArray(0x02, 2, {5});
        ASSERT_TRUE(Load(b));
    }

    // body on a storage boot with the settings loaded and the module, the
    // stand-ins and the stun state as at a start.
    static void Run(std::function<void()> body) {
        static std::function<void()> run;
        run = std::move(body);
        nvtest::FreshDevice();
        const plat::RunEnd end = nvtest::Boot([] {
            nvtest::StartStore();
            // The "PERS task"'s router copies family 0x1C to the MMI engine.
            for (uint32_t id : {OS_TASK_PERS, OS_TASK_CP, OS_TASK_UIMMI_ENGINE}) {
                const OS_TaskRecord* row = OS_GetTaskRecord(id);
                OS_QueueInit(OS_GetTaskQueue(id), row->pool.get(), row->pool_units, 0, 0, 0);
            }
            SYSERR_ResetForTest();
            SIG_ResetForTest();
            EVT_ResetForTest();
            RDS_ResetStandIns();
            // The application state as at power-on, whatever an earlier
            // system boot left: the router then serves as a conventional
            // radio and 0x140F reaches the actions.
            PERS_SetAppStateForTest(PERS_APP_STARTUP);
            g_seen.clear();
            g_t0 = NowMs();
            run();
            Drain();
        });
        EXPECT_EQ(end, plat::RunEnd::kStopped);
    }
};

TEST_F(EvtActions, DecidePerType) {
    Run([] {
        const struct {
            uint16_t entry;
            uint32_t value;
            uint8_t context;
            uint32_t type;
            uint32_t current_type;  // set before the decision (14: none)
            uint32_t result;
            uint8_t level;
            uint8_t flag;
        } cases[] = {
            {0, 1, 0, 0, 14, 0, 12, 2},    // no row for 12: accepted with the count of digits
            {0, 4, 0, 0, 14, 1, 100, 0},   // row value 4 and not the current level: refused
            {0, 0, 0, 0, 14, 0, 100, 0},   // no value read
            {0, 3, 7, 0, 14, 0, 7, 1},     // the caller's level
            {0, 2, 0, 0, 14, 0, 100, 0},   // the current level: none stored
            {1, 4, 0, 0, 14, 2, 100, 0},   // class 1 above level 15: no decision
            {1, 1, 0, 0, 14, 0, 12, 2},    // class 1 at 12
            {4, 1, 0, 0, 14, 2, 100, 0},   // no key: no decision
            {3, 1, 0, 0, 14, 0, 100, 0},   // linked kind 2
            {0, 1, 0, 1, 14, 0, 12, 2},    // type 1 without a current type: from the item
            {0, 1, 0, 1, 3, 0, 5, 2},      // type 1 with current type 3: its level 5
            {0, 0, 0, 1, 3, 0, 100, 0},    // type 1 needs a value read
            {0, 1, 0, 2, 14, 0, 100, 0},
            {0, 4, 0, 3, 14, 0, 20, 2},    // types 3 and 5 accept any level
            {0, 5, 0, 5, 14, 0, 5, 1},
            {0, 1, 0, 4, 14, 0, 20, 2},    // row value 4 with flag B: accepted
            {0, 2, 0, 4, 14, 1, 100, 0},   // row value 3 without flag B: refused
            {0, 0, 0, 7, 14, 0, 100, 0},   // no digit link
            {2, 1, 0, 7, 14, 0, 20, 2},
            {0, 1, 0, 6, 14, 0, 100, 0},
            {0, 1, 0, 8, 14, 0, 100, 0},   // not a decision type
        };
        for (const auto& c : cases) {
            EVT_ResetForTest();
            // A current type is set as the module sets it (its action runs at once).
            if (c.current_type != 14) EVT_HandleType(0, c.current_type);
            uint8_t level = 0, flag = 9;
            EXPECT_EQ(EVT_Decide(c.entry, &level, &flag, c.value, c.context, c.type), c.result)
                << c.entry << " value " << c.value << " type " << c.type;
            EXPECT_EQ(level, c.level) << c.entry << " value " << c.value << " type " << c.type;
            EXPECT_EQ(flag, c.flag) << c.entry << " value " << c.value << " type " << c.type;
        }
    });
}

TEST_F(EvtActions, DelayedActionsSwitchTheirOutputsWhenDue) {
    struct Case {
        uint16_t entry;
        uint32_t type;
        uint32_t code;
        uint8_t on;
        uint64_t delay_ms;  // 0: at once
    };
    static const Case cases[] = {
        {0, 2, 26, 1, 0},     // no flag, no delay
        {0, 6, 27, 0, 0},
        {2, 3, 27, 1, 3000},  // no flag: the configured delay
        {2, 7, 28, 0, 3000},
        {1, 5, 26, 0, 2000},  // flag: announced, the configured delay
        {5, 4, 28, 1, 500},   // flag without a delay: announced, 500 ms
    };
    static uint32_t at_once;
    static uint32_t announced_before_timers;
    Run([] {
        for (const Case& c : cases) EVT_HandleType(c.entry, c.type);
        at_once = static_cast<uint32_t>(Taken(PERS_MSG_OUTPUT_SWITCH).size());
        announced_before_timers = static_cast<uint32_t>(Taken(PERS_MSG_DELAYED_ACTION).size());
        EXPECT_EQ(EVT_PendingActions(), 4u);
        for (int k = 0; k < 400 && Taken(PERS_MSG_OUTPUT_SWITCH).size() < 6; ++k) cyg_thread_delay(1);
        EXPECT_EQ(EVT_PendingActions(), 0u);
    });
    EXPECT_EQ(at_once, 2u);
    EXPECT_EQ(announced_before_timers, 2u);
    const std::vector<Seen> out = Taken(PERS_MSG_OUTPUT_SWITCH);
    ASSERT_EQ(out.size(), 6u);
    for (const Case& c : cases) {
        const Seen* found = nullptr;
        for (const Seen& s : out) {
            if (s.Word(16) == c.code && s.bytes[20] == c.on) found = &s;
        }
        ASSERT_NE(found, nullptr) << c.entry << " type " << c.type;
        // One-shot timers run at least their delay and at most two ticks more.
        EXPECT_GE(found->ms, c.delay_ms) << c.entry << " type " << c.type;
        EXPECT_LE(found->ms, c.delay_ms + 20) << c.entry << " type " << c.type;
    }
    const std::vector<Seen> announced = Taken(PERS_MSG_DELAYED_ACTION);
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].bytes[8], OS_GetLocalNodeId());
    EXPECT_EQ(announced[0].bytes[9], OS_GetLocalSubAddress());
    EXPECT_EQ(Taken(EVT_MSG_DELAYED).size(), 4u);
}

// A delay of more seconds than milliseconds fit in 32 bits is held at the
// longest timer, not cut to what the product's low bits give (704 ms here).
TEST_F(EvtActions, VeryLongDelayIsNotShortened) {
    Run([] {
        EVT_HandleType(6, 2);
        cyg_thread_delay(200);  // 2 s
        EXPECT_TRUE(Taken(PERS_MSG_OUTPUT_SWITCH).empty());
        EXPECT_EQ(EVT_PendingActions(), 1u);
    });
}

// 0x140F carries a pointer: one that names no running action is reported
// and changes nothing.
TEST_F(EvtActions, DueMessageForAnUnknownActionIsIgnored) {
    Run([] {
        EVT_HandleType(2, 3);  // one running action
        static EVT_DelayedAction forged{nullptr, 2, nullptr, nullptr};
        EVT_DelayedMsg m{};
        m.header = OS_Message{sizeof m, EVT_MSG_DELAYED, OS_MSG_KIND_QUEUED};
        m.action = &forged;
        EVT_OnDelayedMessage(&m.header);
        EXPECT_TRUE(Reported(EVT_REPORT_UNKNOWN_ACTION));
        EXPECT_TRUE(Taken(PERS_MSG_OUTPUT_SWITCH).empty());
        EXPECT_EQ(EVT_PendingActions(), 1u);
    });
}

// Modes 8 and 9: skipped while a data service is active, 9 also while fully
// stunned; 10 clears the stored mode.
TEST_F(EvtActions, TypesEightNineAndTenApplyModes) {
    struct Step {
        bool service_active;
        uint32_t type;
        uint8_t stored_mode;
        uint32_t stun;
        std::vector<uint32_t> mode_answer;  // w1, w2, w3 of 0x1C0B; empty: none
        std::vector<uint32_t> cp_flags;     // flag words of 0x18F0 and 0x18F1
        uint32_t steps;
    };
    static const std::vector<Step> steps = {
        {true, 8, 14, 0, {}, {}, 0},
        {true, 9, 14, 0, {}, {}, 0},
        {false, 9, 9, 1, {3, 1, 1}, {}, 0},
        {false, 8, 8, 2, {2, 1, 1}, {0, 1}, 1},
        {false, 9, 8, 2, {}, {}, 1},  // fully stunned
        {false, 10, 14, 0, {2, 2, 2}, {0, 0}, 1},
    };
    Run([] {
        for (const Step& s : steps) {
            const std::string what = "type " + std::to_string(s.type) + (s.service_active ? " active" : "");
            RDS_SetServiceActive(s.service_active);
            g_seen.clear();
            EVT_HandleType(0, s.type);
            EXPECT_EQ(Item8(EVT_ITEM_MODE), s.stored_mode) << what;
            uint32_t stun = 9;
            SIG_ReadStunState(&stun);
            EXPECT_EQ(stun, s.stun) << what;
            const std::vector<Seen> answers = Taken(PERS_MSG_MODE_ANSWER);
            ASSERT_EQ(answers.size(), s.mode_answer.empty() ? 0u : 1u) << what;
            if (!answers.empty()) {
                EXPECT_EQ(answers[0].bytes[8], OS_GetLocalNodeId()) << what;
                EXPECT_EQ(answers[0].bytes[9], 0) << what;
                EXPECT_EQ((std::vector<uint32_t>{answers[0].BeWord(12), answers[0].BeWord(16), answers[0].BeWord(20)}),
                          s.mode_answer) << what;
            }
            std::vector<uint32_t> flags;
            for (const Seen& m : g_seen) {
                if (m.task == OS_TASK_CP) flags.push_back(m.Word(8));
            }
            EXPECT_EQ(flags, s.cp_flags) << what;
            if (s.cp_flags.size() == 2) {
                EXPECT_EQ(Taken(EVT_MSG_CP_HOLD).size(), 1u);
                EXPECT_EQ(Taken(EVT_MSG_CP_RELEASE).size(), 1u);
            }
            EXPECT_EQ(RDS_GetStandInLog()->steps, s.steps) << what;
        }
        EXPECT_EQ(EVT_GetCurrentType(), 10u);
    });
}

TEST_F(EvtActions, SetLevelStoresAtOnceOrRefuses) {
    Run([] {
        const struct {
            uint16_t entry;
            uint32_t level;
            bool result;
            uint8_t stored;  // item 39 afterwards
            uint16_t stored_entry;
        } cases[] = {
            {0, 100, true, 100, 0},  // no level: stored at once
            {0, 30, true, 30, 0},    // row value 13
            {0, 20, false, 30, 0},   // row value 4: nothing stored
            {4, 50, true, 50, 4},    // no key
            {2, 7, true, 7, 2},      // no row for 7
        };
        for (const auto& c : cases) {
            g_seen.clear();
            EXPECT_EQ(EVT_SetLevel(c.entry, c.level), c.result) << c.entry << " " << c.level;
            EXPECT_EQ(Item8(EVT_ITEM_LEVEL), c.stored) << c.entry << " " << c.level;
            uint8_t e[2] = {};
            NV_ReadItem(EVT_ITEM_ENTRY, e, 2);
            EXPECT_EQ(e[0] << 8 | e[1], c.stored_entry) << c.entry << " " << c.level;
            const std::vector<Seen> sent = Taken(EVT_MSG_LEVEL);
            ASSERT_EQ(sent.size(), c.result ? 1u : 0u);
            if (c.result) {
                EXPECT_EQ(sent[0].bytes[8], c.stored);
                EXPECT_EQ(sent[0].Half(10), c.stored_entry);
            }
        }
        EXPECT_EQ(EVT_StoredLevel(2), 7);
        EXPECT_EQ(EVT_StoredLevel(4), 100);  // no key
        EXPECT_EQ(EVT_CurrentLevel(2), 7);   // no mode: the stored level
        // A level above 100 is reported and handled like a lower one.
        EXPECT_TRUE(EVT_SetLevel(4, 150));
        EXPECT_TRUE(Reported(EVT_REPORT_LEVEL_RANGE));
        // The request form answers with its result.
        g_seen.clear();
        alignas(8) uint8_t req[16] = {16, 0, 0x01, 0x1C};
        req[12] = 0;
        req[14] = 20;
        EVT_OnSetLevelRequest(reinterpret_cast<OS_Message*>(req));
        const std::vector<Seen> answer = Taken(PERS_MSG_VALUE);
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].bytes[12], 0);  // refused
    });
}

TEST_F(EvtActions, SetLevelForTypeStoresOnlyWhereAllowed) {
    Run([] {
        const struct {
            uint16_t entry;
            uint32_t level;
            uint32_t type;
            uint8_t stored;
        } cases[] = {
            {0, 30, 2, 100},  // type 2
            {0, 20, 3, 100},  // row value 4
            {1, 7, 3, 100},   // storing not allowed for key 1
            {4, 7, 3, 100},   // no key
            {0, 7, 3, 7},
            {0, 100, 4, 7},   // no level: nothing
            {2, 9, 7, 9},
        };
        for (const auto& c : cases) {
            EVT_SetLevelForType(c.entry, c.level, c.type);
            EXPECT_EQ(Item8(EVT_ITEM_LEVEL), c.stored) << c.entry << " " << c.level << " " << c.type;
        }
    });
}

TEST_F(EvtActions, LevelsByTypeAndOverride) {
    Run([] {
        EXPECT_EQ(EVT_LevelFor(0, 3), 5);
        EXPECT_EQ(EVT_LevelFor(0, 4), 20);
        EXPECT_EQ(EVT_LevelFor(0, 9), 100);   // no row of that type
        EXPECT_EQ(EVT_LevelFor(0, 13), 100);
        EXPECT_EQ(EVT_LevelFor(4, 3), 100);   // no key
        EXPECT_EQ(EVT_LevelFor(1, 15), 40);
        // The override counts while no mode is stored.
        EXPECT_FALSE(EVT_IsCurrentLevel(0, 5));
        EVT_SetOverride(3);
        EXPECT_EQ(EVT_CurrentLevel(0), 5);
        EXPECT_TRUE(EVT_IsCurrentLevel(0, 5));
        EVT_ClearOverride(4);  // another type: kept
        EXPECT_EQ(EVT_GetOverride(), 3u);
        EVT_ClearOverride(3);
        EXPECT_EQ(EVT_GetOverride(), 14u);
        const struct {
            uint16_t entry;
            uint8_t level;
            bool actionable;
        } cases[] = {{0, 5, true}, {0, 20, true}, {0, 30, false}, {1, 10, false},
                     {1, 20, false}, {1, 40, true}, {0, 99, false}, {4, 5, false}};
        for (const auto& c : cases) {
            EXPECT_EQ(EVT_LevelIsActionable(c.entry, c.level), c.actionable) << c.entry << " " << int(c.level);
        }
        g_seen.clear();
        EVT_SetOverride(3);
        EVT_ResetLevels();
        EXPECT_EQ(EVT_GetOverride(), 14u);
        const std::vector<Seen> sent = Taken(EVT_MSG_LEVEL);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes[8], 100);
        EXPECT_EQ(sent[0].Half(10), 0xFFFF);
    });
}

// Other subsystems see the level table and the override as status codes.
TEST_F(EvtActions, StatusCodesAreLevelsAndTheOverride) {
    Run([] {
        const struct {
            uint16_t channel;
            uint32_t code;
            uint32_t value;
        } cases[] = {{0, 3, 5}, {1, 15, 40}, {0, 9, 100}, {0, 14, 100}, {4, 3, 100}};
        for (const auto& c : cases) {
            EXPECT_EQ(STAT_LookupCode(c.channel, c.code), c.value) << c.channel << " " << c.code;
        }
        STAT_SetCode(4);
        EXPECT_EQ(EVT_CurrentLevel(0), 20);  // the code's level counts while no mode is stored
        STAT_ClearCode(3);                   // not the current code: kept
        EXPECT_EQ(EVT_GetOverride(), 4u);
        STAT_ClearCode(4);
        EXPECT_EQ(EVT_GetOverride(), 14u);
    });
}

TEST_F(EvtActions, EventsSendTheirMessages) {
    Run([] {
        EVT_HandleEvent(0, 8, 0x1234, 0xCAFEBABE, 0x5A);
        const std::vector<Seen> value = Taken(EVT_MSG_VALUE);
        ASSERT_EQ(value.size(), 1u);
        EXPECT_EQ(value[0].bytes.size(), 24u);
        EXPECT_EQ(value[0].bytes[8], 4);
        EXPECT_EQ(value[0].bytes[9], 2);
        EXPECT_EQ(value[0].Word(12), 15u);
        EXPECT_EQ(value[0].Word(16), 0x1234u);
        EXPECT_EQ(value[0].Half(20), 0u);  // entry 0's key
        const std::vector<Seen> values = Taken(EVT_MSG_EVENT);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].bytes.size(), 296u);
        EXPECT_EQ(values[0].Word(12), 8u);
        EXPECT_EQ(values[0].Half(16), 0x1234u);
        EXPECT_EQ(values[0].Word(156), 0xCAFEBABEu);
        EXPECT_EQ(values[0].bytes[284], 0x5A);
        EXPECT_EQ(values[0].Word(288), 4u);

        g_seen.clear();
        EVT_HandleEvent(4, 7, 1, 2, 3);  // no key: no 0x2C34
        EXPECT_TRUE(Taken(EVT_MSG_VALUE).empty());
        EXPECT_EQ(Taken(EVT_MSG_EVENT).size(), 1u);

        g_seen.clear();
        EVT_HandleEvent(0, 12, 0, 0, 0);
        EVT_HandleType(0, 21);
        const std::vector<Seen> codes = Taken(EVT_MSG_CODE);
        ASSERT_EQ(codes.size(), 2u);
        EXPECT_EQ(codes[0].Word(12), 2u);
        EXPECT_EQ(codes[1].Word(12), 6u);
        EXPECT_EQ(EVT_GetCurrentType(), 21u);

        g_seen.clear();
        EVT_HandleEvent(0, 17, 0, 0, 0);
        EVT_HandleEvent(0, 0, 0, 0, 0);
        Drain();
        EXPECT_TRUE(g_seen.empty());
        EXPECT_TRUE(Reported(EVT_REPORT_EVENT));
    });
}

TEST_F(EvtActions, ModeAnswersAndForwardedEvents) {
    Run([] {
        const struct {
            uint32_t answer;
            uint32_t mode_answers;
            uint32_t w1;
            uint32_t cp_messages;
            uint32_t passed_on;
        } cases[] = {{0, 0, 0, 0, 0}, {2, 1, 2, 2, 1}, {5, 1, 3, 0, 2}};
        for (const auto& c : cases) {
            g_seen.clear();
            alignas(8) uint8_t req[16] = {16, 0, 0x0B, 0x1C};
            std::memcpy(req + 12, &c.answer, 4);
            EVT_HandleModeAnswer(reinterpret_cast<OS_Message*>(req));
            const std::vector<Seen> sent = Taken(PERS_MSG_MODE_ANSWER);
            ASSERT_EQ(sent.size(), c.mode_answers) << c.answer;
            if (!sent.empty()) {
                EXPECT_EQ(sent[0].BeWord(12), c.w1);
                EXPECT_EQ(sent[0].BeWord(16), 1u);
                EXPECT_EQ(sent[0].BeWord(20), 1u);
            }
            uint32_t cp = 0;
            for (const Seen& m : g_seen) cp += m.task == OS_TASK_CP;
            EXPECT_EQ(cp, c.cp_messages) << c.answer;
            EXPECT_EQ(RDS_GetStandInLog()->passed_on, c.passed_on) << c.answer;
        }
        // Forwarded to the send service when a job is held, then to the
        // transaction when one is current.
        EVT_NotifySendAndTransaction1(nullptr);
        SDM_SetSendHeld(true);
        EVT_NotifySendAndTransaction2(nullptr);
        static const uint8_t kSession[16] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // the current channel
        RDS_StartTransaction(kSession);
        EVT_NotifySendAndTransaction3(nullptr);
        SDM_SetSendHeld(false);
        EVT_NotifySendAndTransaction3(nullptr);
        RDS_ResetTransaction();
        const RDS_StandInLog* log = RDS_GetStandInLog();
        EXPECT_EQ((std::vector<uint32_t>{log->sdm_events[0], log->sdm_events[1], log->sdm_events[2]}),
                  (std::vector<uint32_t>{0, 1, 1}));
        EXPECT_EQ((std::vector<uint32_t>{log->rds_events[0], log->rds_events[1], log->rds_events[2]}),
                  (std::vector<uint32_t>{0, 0, 2}));
        EVT_ForwardToApi(0x42);
        const std::vector<Seen> api = Taken(PERS_MSG_VALUE);
        ASSERT_EQ(api.size(), 1u);
        EXPECT_EQ(api[0].bytes[12], 0x42);
    });
}

}  // namespace

}  // namespace evt_actions_test
