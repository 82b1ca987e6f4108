// Zone actions, the request queue and the radio-event filter: the immediate
// actions by code and value, the messages they post, queueing rules,
// selections and code-16 lists handled together, call requests with their
// outcomes, retries and lifetimes, and the filter's reading of the radio
// application's messages.
#include "location/zones/loc_actions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/nvs_select.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "location/zones/loc_zones.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"

namespace loc_actions_test {

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t Number(const Bytes& m) {
    OS_Message h{};
    std::memcpy(&h, m.data(), sizeof h);
    return h.number;
}

// Every message posted to the "PERS task" since the last call (call-messages
// are run on the way).
std::vector<Bytes> Posted() {
    std::vector<Bytes> out;
    while (drvtest::TakeMessages(OS_TASK_PERS, [&out](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(p, p + m->length);
    }) != 0) {
    }
    return out;
}

std::vector<Bytes> PostedOf(uint16_t number) {
    std::vector<Bytes> out;
    for (auto& m : Posted()) {
        if (Number(m) == number) out.push_back(m);
    }
    return out;
}

// Waits ms of virtual time, running the "PERS task"'s calls on the way.
void Wait(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += OS_TICK_MS) cyg_thread_delay(1);
}

// What the selection consumer received: class code, count, values.
std::vector<std::vector<uint32_t>>& Delivered() {
    static std::vector<std::vector<uint32_t>> v;
    return v;
}
void Consumer(const LOC_ConsumerRecord* r) {
    std::vector<uint32_t> d{r->class_code, r->count};
    for (uint32_t i = 0; i < r->count; ++i) d.push_back(r->values[i]);
    Delivered().push_back(d);
}
void RegisterConsumer() {
    Delivered().clear();
    LOC_RegisterSelectionConsumer(Consumer);
    Posted();
}

std::vector<LOC_LevelRequest>& Levels() {
    static std::vector<LOC_LevelRequest> v;
    return v;
}
void RecordLevel(const LOC_LevelRequest* r) { Levels().push_back(*r); }

// A message with an address block: to sub-address `sub`, body words from 12.
Bytes Message(uint16_t number, uint8_t sub, std::vector<uint32_t> words, uint32_t length = 0) {
    Bytes m(length != 0 ? length : 12 + 4 * words.size());
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = static_cast<uint16_t>(m.size());
    h->number = number;
    h->kind = OS_MSG_KIND_QUEUED;
    m[9] = sub;
    for (size_t i = 0; i < words.size(); ++i) be::Put32(m.data() + 12 + 4 * i, words[i]);
    return m;
}

bool Filter(Bytes m) { return LOC_FilterPersMessage(reinterpret_cast<OS_Message*>(m.data())); }

// The call request's failure as 0x1C48 to sub-address 7 reports it.
void Fail() { Filter(Message(0x1C48, 7, {1, 5, 1})); }

// Runs body on a board with the actions fresh: queue created, filter
// enabled, retry window 10 s and call lifetime 30 s, 0x143C enabled.
void OnActions(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    const auto r = drvtest::OnBoard([] {
        LOC_ZonesResetForTest();
        LOC_ActionsResetForTest();
        STANDIN_Reset();
        Levels().clear();
        LOC_CreateQueue();
        LOC_SetFilterEnabled(0);
        LOC_SetRequestTimes(10, 30);
        LOC_EnableZoneFlags(1);
        LOC_SetLevelConsumer(RecordLevel);
        Posted();  // what the resets posted
        b();
        LOC_ActionsResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

const LOC_CoordinateRecord kLon{1, 2, 3, 0, 3};
const LOC_CoordinateRecord kLat{4, 5, 6, 0, 1};

void RunOne(uint32_t code, uint16_t value) {
    const LOC_Action a{code, value, 0};
    LOC_RunActions(&a, 1, &kLon, &kLat);
}

TEST(LocActions, ImmediateActionsByCodeAndValue) {
    struct Case {
        uint32_t code;
        uint16_t value;
        std::vector<std::pair<uint32_t, uint8_t>> levels;
        uint16_t message;  // 0: none
    };
    const Case cases[] = {
        {6, 0, {{13, 1}}, 0},  {6, 4, {{48, 1}}, 0}, {6, 5, {{49, 1}}, 0}, {6, 6, {}, 0},
        {7, 1, {{14, 0}}, 0},  {7, 3, {{16, 0}}, 0}, {7, 6, {}, 0},        {8, 0, {}, 0},
        {8, 65, {{65, 1}}, 0}, {8, 66, {}, 0},       {9, 3, {{3, 0}}, 0},  {9, 0, {}, 0},
        {10, 0, {}, 0x1C5B},   {11, 0, {}, 0x1C5E},  {12, 0, {}, 0x1C5E},  {19, 0, {}, 0x143C},
        {20, 0, {}, 0x143C},   {3, 1, {}, 0},        {13, 1, {}, 0},       {0, 0, {}, 0},
    };
    OnActions([&cases] {
        for (const Case& c : cases) {
            Levels().clear();
            RunOne(c.code, c.value);
            std::vector<std::pair<uint32_t, uint8_t>> got;
            for (const auto& l : Levels()) got.emplace_back(l.level, l.flag);
            EXPECT_EQ(got, c.levels) << c.code << " " << c.value;
            const auto posted = Posted();
            ASSERT_EQ(posted.size(), c.message != 0 ? 1u : 0u) << c.code << " " << c.value;
            if (c.message != 0) {
                EXPECT_EQ(Number(posted[0]), c.message) << c.code;
            }
        }
        // Without a consumer the levels go nowhere.
        LOC_SetLevelConsumer(nullptr);
        Levels().clear();
        RunOne(8, 5);
        EXPECT_TRUE(Levels().empty());
    });
}

TEST(LocActions, MessagesOfTheImmediateActions) {
    OnActions([] {
        RunOne(10, 0);
        auto m = PostedOf(0x1C5B);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(Bytes(m[0].begin() + 8, m[0].end()),
                  (Bytes{4, 2, 4, 2, 0, 0, 0, 18, 0, 0, 0, 1, 0, 0, 0, 0}));
        RunOne(11, 0);
        RunOne(12, 0);
        m = PostedOf(0x1C5E);
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].size(), 16u);
        EXPECT_EQ(Bytes(m[0].begin() + 8, m[0].begin() + 13), (Bytes{4, 2, 4, 2, 1}));
        EXPECT_EQ(m[1][12], 0);
        // 0x143C: A from the position, B set by 19 and cleared by 20 and
        // whenever A is cleared.
        LOC_SetPositionFlag(1);
        RunOne(19, 0);
        LOC_SetPositionFlag(0);
        m = PostedOf(0x143C);
        ASSERT_EQ(m.size(), 3u);
        EXPECT_EQ(Bytes(m[0].begin() + 8, m[0].end()), (Bytes{4, 2, 0, 0, 1, 0, 0, 0}));
        EXPECT_EQ(Bytes(m[1].begin() + 12, m[1].begin() + 14), (Bytes{1, 1}));
        EXPECT_EQ(Bytes(m[2].begin() + 12, m[2].begin() + 14), (Bytes{0, 0}));
        // Disabled: the flags change, nothing is sent.
        LOC_EnableZoneFlags(0);
        RunOne(19, 0);
        EXPECT_TRUE(PostedOf(0x143C).empty());
        LOC_EnableZoneFlags(1);
        LOC_SendZoneFlags();
        m = PostedOf(0x143C);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0][13], 1);
        LOC_ClearZoneFlags();
        LOC_SendZoneFlags();
        EXPECT_TRUE(PostedOf(0x143C).empty());
    });
}

TEST(LocActions, IdenticalSelectionsQueueOnceCallRequestsTwice) {
    OnActions([] {
        RegisterConsumer();
        LOC_Enqueue(3, LOC_ValueWord(7, 1), 700, &kLon, &kLat);
        LOC_Enqueue(3, LOC_ValueWord(7, 1), 700, &kLon, &kLat);
        EXPECT_EQ(LOC_QueueLengthForTest(), 1u);
        LOC_Enqueue(3, LOC_ValueWord(8, 1), 700, &kLon, &kLat);
        EXPECT_EQ(LOC_QueueLengthForTest(), 2u);
        LOC_Enqueue(13, LOC_ValueWord(5, 1), 30000, &kLon, &kLat);
        LOC_Enqueue(13, LOC_ValueWord(5, 1), 30000, &kLon, &kLat);
        EXPECT_EQ(LOC_QueueLengthForTest(), 4u);
        // A queue of 30 loses its newest record for the next one.
        for (uint16_t v = 0; v < 40; ++v) LOC_Enqueue(2, LOC_ValueWord(100 + v, 1), 700, &kLon, &kLat);
        EXPECT_EQ(LOC_QueueLengthForTest(), 30u);
    });
}

TEST(LocActions, SelectionsOfOneKindAreAppliedAndDroppedTogether) {
    OnActions([] {
        // Not delivered (no consumer): the values of both records go as one
        // selection and both are dropped at once.
        LOC_Enqueue(1, LOC_ValueWord(6, 4), 700, &kLon, &kLat);
        LOC_Enqueue(1, LOC_ValueWord(7, 4), 700, &kLon, &kLat);
        LOC_ProcessQueue();
        LOC_Selection s = LOC_GetAppliedSelection();
        EXPECT_EQ(s.kind, 1u);
        EXPECT_EQ(s.count, 2);
        EXPECT_EQ(s.values[1], 7);
        EXPECT_EQ(LOC_QueueLengthForTest(), 0u);
        // Delivered: three kind-3 records become one selection of three
        // values that holds the queue for its 700 ms lifetime; then the
        // three are dropped together and the kind-2 record between them
        // follows.
        RegisterConsumer();
        LOC_Enqueue(3, LOC_ValueWord(1, 4), 700, &kLon, &kLat);
        LOC_Enqueue(2, LOC_ValueWord(9, 4), 700, &kLon, &kLat);
        LOC_Enqueue(3, LOC_ValueWord(2, 4), 700, &kLon, &kLat);
        LOC_Enqueue(3, LOC_ValueWord(3, 5), 700, &kLon, &kLat);
        LOC_ProcessQueue();
        EXPECT_EQ(Delivered(), (std::vector<std::vector<uint32_t>>{{2, 3, 1, 2, 3}}));
        EXPECT_EQ(LOC_QueueLengthForTest(), 4u);
        Wait(500);
        LOC_ProcessQueue();
        EXPECT_EQ(LOC_QueueLengthForTest(), 4u);
        Wait(300);
        LOC_ProcessQueue();
        EXPECT_EQ(Delivered(), (std::vector<std::vector<uint32_t>>{{2, 3, 1, 2, 3}, {1, 1, 9}}));
        EXPECT_EQ(LOC_QueueLengthForTest(), 1u);
        // An entered-zone record behind a running selection waits for it.
        LOC_Enqueue(18, LOC_ValueWord(4, 4), 0, &kLon, &kLat);
        LOC_ProcessQueue();
        EXPECT_EQ(LOC_QueueLengthForTest(), 2u);
        Wait(800);
        LOC_ProcessQueue();
        EXPECT_EQ(LOC_QueueLengthForTest(), 0u);
    });
}

TEST(LocActions, Code16ListSendsPairsAndWaitsForItsCompletion) {
    OnActions([] {
        const LOC_Action list[] = {{16, 0, 3}, {16, 0, 4}, {16, 1, 5}, {16, 9, 6}};
        LOC_QueueCode16List(list, 4, &kLon, &kLat);
        uint32_t n = 0;
        const LOC_Action* last = LOC_GetLastCode16List(&n);
        EXPECT_EQ(n, 4u);
        EXPECT_EQ(last[2].zone, 5);
        LOC_Enqueue(18, LOC_ValueWord(0, 2), 0, &kLon, &kLat);
        OS_Message* held = nullptr;
        Bytes m;
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
            const auto* p = reinterpret_cast<const uint8_t*>(msg);
            m.assign(p, p + msg->length);
            held = msg;
        });
        ASSERT_NE(held, nullptr);
        ASSERT_EQ(m.size(), 100u);
        EXPECT_EQ(Number(m), 0x143A);
        EXPECT_EQ(m[9], 7);
        EXPECT_EQ(m[11], 7);
        // Values 0, 0, 1 and 9: codes 1 and 2 with the first zones of each.
        EXPECT_EQ(be::Get16(m.data() + 92), 2);
        EXPECT_EQ(be::Get32(m.data() + 12), 1u);
        EXPECT_EQ(be::Get32(m.data() + 16), 3u);
        EXPECT_EQ(be::Get32(m.data() + 20), 2u);
        EXPECT_EQ(be::Get32(m.data() + 24), 5u);
        EXPECT_EQ(be::Get32(m.data() + 28), 0u);
        // The queue waits for the completion: the entered zone stays queued.
        LOC_ProcessQueue();
        EXPECT_EQ(LOC_QueueLengthForTest(), 5u);
        // The voice-session service takes the list and calls its
        // completion, whose call runs in the "PERS task".
        EXPECT_NE(be::Get32(m.data() + 96), 0u);
        NVS_OnLocationList(reinterpret_cast<OS_Message*>(m.data()));
        Posted();
        EXPECT_EQ(LOC_QueueLengthForTest(), 0u);
        // Clearing the defaults brings back the single {16, 0, none}.
        LOC_ClearDefaults();
        last = LOC_GetLastCode16List(&n);
        EXPECT_EQ(n, 1u);
        EXPECT_EQ(last[0].code, 16u);
        EXPECT_EQ(last[0].zone, 0xFFFF);
    });
}

TEST(LocActions, CallRequestMessage) {
    OnActions([] {
        CP_SetDefaultChannel(12);
        const LOC_Action a[] = {{13, 0x1234, 2}, {14, 1, 2}, {8, 1, 2}};
        LOC_QueueCallRequests(a, 3, &kLon, &kLat);
        EXPECT_EQ(LOC_QueueLengthForTest(), 2u);
        EXPECT_EQ(LOC_CallStateForTest(), 1u);
        const auto m = PostedOf(0x1D2C);
        ASSERT_EQ(m.size(), 1u);
        ASSERT_EQ(m[0].size(), 40u);
        const uint8_t node = OS_GetLocalNodeId();
        EXPECT_EQ(Bytes(m[0].begin() + 8, m[0].begin() + 12), (Bytes{node, 7, node, 0}));
        EXPECT_EQ(be::Get32(m[0].data() + 12), 0u);
        EXPECT_EQ(be::Get32(m[0].data() + 16), 49u);
        EXPECT_EQ(be::Get16(m[0].data() + 20), 0x1234);
        EXPECT_EQ(be::Get16(m[0].data() + 28), 12);
        EXPECT_EQ(be::Get32(m[0].data() + 32), 1u);
        EXPECT_EQ(m[0][36], 1);
        // Set up and completed: dropped; the kind-14 record sends nothing
        // and runs out its lifetime.
        Filter(Message(0x1C48, 7, {1, 1}));
        EXPECT_EQ(LOC_CallStateForTest(), 2u);
        Filter(Message(0x1C48, 7, {1, 3}));
        EXPECT_EQ(LOC_CallStateForTest(), 0u);
        EXPECT_EQ(LOC_QueueLengthForTest(), 1u);
        EXPECT_TRUE(PostedOf(0x1D2C).empty());
        Wait(30010);
        LOC_ProcessQueue();
        EXPECT_EQ(LOC_QueueLengthForTest(), 0u);
    });
}

TEST(LocActions, FailedCallIsRetriedWhileItsLifetimeLeavesRoom) {
    OnActions([] {
        LOC_Enqueue(13, LOC_ValueWord(1, 0), 30000, &kLon, &kLat);
        LOC_ProcessQueue();
        EXPECT_EQ(PostedOf(0x1D2C).size(), 1u);
        Wait(5000);
        Fail();  // at 5 s: 10 s window + 5 s < 30 s
        EXPECT_EQ(LOC_CallStateForTest(), 3u);
        Wait(9900);
        EXPECT_TRUE(PostedOf(0x1D2C).empty());
        Wait(200);
        EXPECT_EQ(PostedOf(0x1D2C).size(), 1u);
        EXPECT_EQ(LOC_CallStateForTest(), 1u);
        Wait(10000);
        Fail();  // at 25 s: no room left
        EXPECT_EQ(LOC_CallStateForTest(), 0u);
        EXPECT_EQ(LOC_QueueLengthForTest(), 0u);
        Wait(11000);
        EXPECT_TRUE(PostedOf(0x1D2C).empty());
    });
}

// Outcome of 0x1C3D by its word 16 for a call request that was sent: 0
// leaves state 1, 1 sets up (2), 2 and 4 end it (0, dropped), 3 waits to
// retry (3).
TEST(LocActions, EndReasonTableRowByRow) {
    const uint32_t outcomes[31] = {2, 2, 2, 2, 2, 2, 2, 3, 1, 3, 0, 2, 3, 0, 3, 2, 2,
                                   4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 4};
    OnActions([&outcomes] {
        for (uint32_t i = 0; i <= 36; ++i) {
            LOC_ActionsResetForTest();
            LOC_CreateQueue();
            LOC_SetFilterEnabled(0);
            LOC_Enqueue(13, LOC_ValueWord(1, 0), 30000, &kLon, &kLat);
            LOC_ProcessQueue();
            Posted();
            const uint32_t outcome = i >= 3 && i <= 33 ? outcomes[i - 3] : 3;
            const uint32_t state[5] = {1, 2, 0, 3, 0};
            EXPECT_TRUE(Filter(Message(0x1C3D, 7, {0, i})));
            EXPECT_EQ(LOC_CallStateForTest(), state[outcome]) << i;
            EXPECT_EQ(LOC_QueueLengthForTest(), outcome == 2 || outcome == 4 ? 0u : 1u) << i;
        }
    });
}

TEST(LocActions, FilterReadsTheRadioApplicationsMessages) {
    struct Case {
        const char* what;
        Bytes msg;
        bool consumed;
        uint32_t state;  // call-request state afterwards (sent: 1)
    };
    const Case cases[] = {
        {"0x1C48 not to 7", Message(0x1C48, 0, {1, 3}), false, 1},
        {"0x1C48 set up", Message(0x1C48, 7, {1, 1}), true, 2},
        {"0x1C48 completed", Message(0x1C48, 7, {1, 4}), true, 0},
        {"0x1C48 5/2 aborted", Message(0x1C48, 7, {1, 5, 2}), true, 0},
        {"0x1C48 5/10 failed", Message(0x1C48, 7, {1, 5, 10}), true, 3},
        {"0x1C48 other: consumed, nothing", Message(0x1C48, 7, {1, 6}), true, 1},
        {"0x1C48 2/3 aborted", Message(0x1C48, 7, {2, 0, 3}), true, 0},
        {"0x1C48 2/4 failed", Message(0x1C48, 7, {2, 0, 4}), true, 3},
        {"0x1C48 2/2 in state 1 aborted", Message(0x1C48, 7, {2, 0, 2}), true, 0},
        {"0x1C0F call set up", Message(0x1C0F, 0, {3, 0}), false, 1},
        {"0x1C0F to 7 set up", Message(0x1C0F, 7, {3, 0}), true, 2},
        {"0x1C0F 1/7 completed", Message(0x1C0F, 7, {1, 7}), true, 0},
        {"0x1C0F 1/26 failed", Message(0x1C0F, 7, {1, 26}), true, 3},
        {"0x1C0F 6/0 in state 1: nothing", Message(0x1C0F, 7, {6, 0}), true, 1},
        {"0x1C0F 7/23 aborted", Message(0x1C0F, 7, {7, 23}), true, 0},
        {"0x1C0F 6/9 failed", Message(0x1C0F, 7, {6, 9}), true, 3},
        {"0x1C13 set up", Message(0x1C13, 7, {}), true, 2},
        {"0x1C17 1/11 aborted", Message(0x1C17, 7, {1, 11}), true, 0},
        {"0x1C17 1/3 failed", Message(0x1C17, 7, {1, 3}), true, 3},
        {"0x1C17 0 with a linked kind not 1", Message(0x1C17, 7, {0}), true, 1},
        {"0x1C1D in state 1: not consumed", Message(0x1C1D, 7, {}), false, 1},
        {"0x1C86 byte 16 = 0", Message(0x1C86, 7, {0, 0, 4}), false, 1},
        {"other number", Message(0x1C22, 7, {}), false, 1},
    };
    OnActions([&cases] {
        for (const Case& c : cases) {
            LOC_ActionsResetForTest();
            LOC_CreateQueue();
            LOC_SetFilterEnabled(0);
            LOC_Enqueue(13, LOC_ValueWord(1, 0), 30000, &kLon, &kLat);
            LOC_ProcessQueue();
            EXPECT_EQ(Filter(c.msg), c.consumed) << c.what;
            EXPECT_EQ(LOC_CallStateForTest(), c.state) << c.what;
        }
        // In a call the radio events and 0x1C1D are consumed whatever
        // their address.
        Filter(Message(0x1C48, 7, {1, 1}));
        EXPECT_TRUE(Filter(Message(0x1C0F, 0, {4, 0})));
        EXPECT_TRUE(Filter(Message(0x1C1D, 0, {})));
        EXPECT_FALSE(Filter(Message(0x1C14, 0, {})));
    });
}

TEST(LocActions, DisabledFilterHoldsCallRequestsUntilReenabled) {
    OnActions([] {
        CP_SetDefaultChannel(5);
        // 0x1C86 with byte 16 set and word 20 = 4 disables the filter.
        EXPECT_FALSE(Filter(Message(0x1C86, 0, {0, 0x01000000, 4})));
        LOC_Enqueue(13, LOC_ValueWord(1, 0), 30000, &kLon, &kLat);
        LOC_ProcessQueue();
        EXPECT_TRUE(PostedOf(0x1D2C).empty());
        // Word 20 = 3 enables it again and processes the queue.
        EXPECT_FALSE(Filter(Message(0x1C86, 0, {0, 0x01000000, 3})));
        const auto m = PostedOf(0x1D2C);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(be::Get16(m[0].data() + 28), 5);
        // A filter started with the disable flag names no destination.
        LOC_ActionsResetForTest();
        LOC_CreateQueue();
        LOC_SetFilterEnabled(1);
        EXPECT_FALSE(Filter(Message(0x1C86, 0, {0, 0x01000000, 5})));
        LOC_Enqueue(13, LOC_ValueWord(1, 0), 30000, &kLon, &kLat);
        LOC_ProcessQueue();
        const auto n = PostedOf(0x1D2C);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(be::Get16(n[0].data() + 28), 0xFFFE);
    });
}

TEST(LocActions, DestinationFollowsTheAppliedSelection) {
    OnActions([] {
        CP_SetDefaultChannel(5);
        LOC_Selection s{};
        s.kind = 3;
        s.count = 2;
        s.values[0] = 21;
        s.values[1] = 22;
        LOC_ApplySelection(&s, true);
        LOC_Enqueue(13, LOC_ValueWord(1, 0), 30000, &kLon, &kLat);
        LOC_ProcessQueue();
        const auto m = PostedOf(0x1D2C);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(be::Get16(m[0].data() + 28), 21);
    });
}

TEST(LocActions, UnknownKindsAreReportedAndDropped) {
    OnActions([] {
        LOC_Enqueue(7, LOC_ValueWord(1, 0), 0, &kLon, &kLat);
        LOC_Enqueue(18, LOC_ValueWord(0, 3), 0, &kLon, &kLat);
        LOC_ProcessQueue();
        EXPECT_TRUE(drvtest::Reported(0x11A));
        EXPECT_EQ(LOC_QueueLengthForTest(), 0u);
        LOC_DestroyQueue();
        LOC_DestroyQueue();
        EXPECT_TRUE(drvtest::Reported(61));
    });
}

}  // namespace

}  // namespace loc_actions_test
