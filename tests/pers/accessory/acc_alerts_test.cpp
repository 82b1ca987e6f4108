// Alert patterns: which outputs a request plays, the pattern's timing, the
// replacement rule, the stop rule, the hook check and the user's switch
// (settings item 53), on a configuration with patterns and timings.
#include "pers/accessory/acc_alerts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pers/accessory/acc_inputs.h"
#include "pers/accessory/acc_outputs.h"
#include "pers/pers_features.h"
#include "pers/pers_host.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/evt_actions.h"
#include "system/be_bytes.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace acc_alerts_test {

namespace {

using perstest::Bytes;
using perstest::Msg;
using perstest::Numbered;
using perstest::Take;

constexpr uint32_t kOut0 = PERS_ALERT_OUTPUT0_FUNCTION;
constexpr uint32_t kOut1 = PERS_ALERT_OUTPUT1_FUNCTION;

// Settings item 53 in memory.
uint8_t g_item53 = 0;
const DB_AccessorServices kSettings{
    nullptr,
    [] { return true; },
    [] {},
    [](uint32_t item, uint8_t* data, uint32_t) {
        if (item == 53) *data = g_item53;
        return item == 53;
    },
    [](uint32_t item, const uint8_t* data, uint32_t) {
        if (item == 53) g_item53 = *data;
    },
};

struct Config {
    uint32_t delay_s[2] = {0, 0};     // 0x013401: delay = s x 1000 + 500 ms
    uint32_t duration_s[2] = {1, 1};  // 0x013402
    uint32_t hook_check = 0;          // 0x012216
};

// A pattern row of table 0x0147: output, id, on, off (x 10 ms),
// repetitions, pause (x 10 ms).
struct Row {
    uint32_t output, id, on, off, repetitions, pause;
};

class AccAlerts : public dbtest::DbFixture {
protected:
    // Kind 1 at entry e plays id 0x011565[e] (output 0) / 0x011566[e]
    // (output 1): entries 0..3 give ids 3, 5, 2, 3 on output 0 and 1 on
    // output 1. Kinds 14..16 play id 1.
    void LoadConfig(const Config& c, const std::vector<Row>& rows) {
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& net = b.AddTable(0x15, 4, dbtest::Fields({{0x2B, FieldSpec{16, 1}}, {0x65, FieldSpec{8, 1}}, {0x66, FieldSpec{8, 1}},
                                            {0x67, FieldSpec{8, 1}}, {0x68, FieldSpec{8, 1}}}));
        const uint32_t ids[4] = {3, 5, 2, 3};
        for (uint32_t e = 0; e < 4; ++e) net.Set(0x65, e, 0, ids[e]).Set(0x66, e, 0, 1);
        b.AddTable(0x22, 1, dbtest::Fields({{0x0C, FieldSpec{1, 1}}, {0x16, FieldSpec{1, 1}}}))
            .Set(0x0C, 0, 0, 1)
            .Set(0x16, 0, 0, c.hook_check);
        auto& timing = b.AddTable(
            0x34, 2, dbtest::Fields({{0x00, FieldSpec{8, 1}}, {0x01, FieldSpec{8, 1}}, {0x02, FieldSpec{8, 1}}}));
        for (uint32_t o = 0; o < 2; ++o) {
            timing.Set(0x00, o, 0, o).Set(0x01, o, 0, c.delay_s[o]).Set(0x02, o, 0, c.duration_s[o]);
        }
        auto& patterns = b.AddTable(0x47, 10,
                                    dbtest::Fields({{0x00, FieldSpec{8, 1}}, {0x01, FieldSpec{8, 1}},
                                                    {0x02, FieldSpec{8, 1}}, {0x03, FieldSpec{8, 1}},
                                                    {0x04, FieldSpec{8, 1}}, {0x05, FieldSpec{8, 1}}}));
        for (uint32_t j = 0; j < rows.size(); ++j) {
            const Row& r = rows[j];
            patterns.Set(0x00, j, 0, r.output).Set(0x01, j, 0, r.id).Set(0x02, j, 0, r.on).Set(0x03, j, 0, r.off);
            patterns.Set(0x04, j, 0, r.repetitions).Set(0x05, j, 0, r.pause);
        }
        ASSERT_TRUE(Load(b));
    }

    // Runs body on the board with both players created and the two alert
    // outputs bound to pins of the external device.
    void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        g_item53 = 0;
        const auto r = drvtest::OnBoard([] {
            DB_SetAccessorServices(&kSettings);
            PERS_AlertResetForTest();
            PERS_AccResetForTest();
            PERS_OutResetForTest();
            STANDIN_Reset();
            PERS_OutFunctionForTest(kOut0)->pin = 38;
            PERS_OutFunctionForTest(kOut1)->pin = 39;
            PERS_AlertInit();
            b();
            PERS_AlertStopAll();
            DB_SetAccessorServices(nullptr);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
};

uint32_t Out(uint32_t function) { return PERS_OutFunctionForTest(function)->state; }
uint32_t Outer(uint32_t player) { return PERS_AlertOuterForTest(player, nullptr); }

// 0x2C34 as the event actions build it: {kind, order, entry} after the
// address block, in the sender's byte order.
Bytes Play(uint32_t kind, uint16_t entry, uint32_t order = 0) {
    EVT_ValueMsg m{};
    m.header = OS_Message{sizeof m, PERS_MSG_ALERT_PLAY, OS_MSG_KIND_QUEUED};
    m.kind = kind;
    m.value = order;
    m.linked_entry = entry;
    const auto* p = reinterpret_cast<const uint8_t*>(&m);
    return Bytes(p, p + sizeof m);
}

// 0x2C04 {kind, order, u32, entry}, in the same order.
Bytes AlertRequest(uint32_t kind, uint16_t entry) {
    Bytes m(28, 0);
    const OS_Message head{28, PERS_MSG_ALERT_REQUEST, OS_MSG_KIND_QUEUED};
    std::memcpy(m.data(), &head, sizeof head);
    std::memcpy(&m[12], &kind, 4);
    std::memcpy(&m[24], &entry, 2);
    return m;
}

// The messages of the "PERS task" over `ms` of virtual time, with the
// rising edges of both alert outputs (ms from the start of the run).
struct Trace {
    std::vector<Bytes> messages;
    std::vector<unsigned> edges[2];
};
void Step(unsigned ms, Trace* t, unsigned* clock) {
    for (unsigned i = 0; i < ms; i += 10) {
        const uint32_t before[2] = {Out(kOut0), Out(kOut1)};
        cyg_thread_delay(1);
        for (Bytes& m : Take(OS_TASK_PERS)) t->messages.push_back(std::move(m));
        *clock += 10;
        if (Out(kOut0) == 1 && before[0] == 0) t->edges[0].push_back(*clock);
        if (Out(kOut1) == 1 && before[1] == 0) t->edges[1].push_back(*clock);
    }
}

// The radio events {5, 0} (an alert started) posted to the "PERS task"
// since the last look (the other messages are taken with them).
unsigned AlertEvents() {
    unsigned n = 0;
    for (const Bytes& m : Numbered(Take(OS_TASK_PERS), PERS_MSG_RADIO_EVENT)) {
        if (m.size() >= 20 && be::Get32(m.data() + 12) == 5 && be::Get32(m.data() + 16) == 0) ++n;
    }
    return n;
}

unsigned DoneCount(const Trace& t) { return static_cast<unsigned>(Numbered(t.messages, PERS_MSG_ALERT_DONE).size()); }

// Kind 14 on output 0 after its start delay: on 100 ms, off 100 ms, two
// repetitions then a 300 ms pause, for the 1000 ms duration; then off and
// 0x283D.
TEST_F(AccAlerts, PatternPlaysForItsDuration) {
    LoadConfig(Config{}, {{0, 1, 10, 10, 2, 30}, {1, 1, 5, 5, 0, 0}});
    Run([] {
        Trace t;
        unsigned clock = 0;
        PERS_AlertHandleMessage(Msg(Play(14, 0)));
        EXPECT_EQ(AlertEvents(), 1u);
        EXPECT_EQ(Outer(0), PERS_ALERT_DELAY);
        EXPECT_EQ(Outer(1), PERS_ALERT_IDLE) << "kind 14 plays output 0 only";
        Step(1700, &t, &clock);
        ASSERT_EQ(t.edges[0].size(), 4u);
        // Each phase starts on the tick after the previous one ends: up to
        // 20 ms later per phase.
        EXPECT_GE(t.edges[0][0], 500u);
        EXPECT_LE(t.edges[0][0], 530u);
        const unsigned gaps[3] = {200, 500, 200};  // on + off; on + off + pause; on + off
        for (unsigned i = 0; i < 3; ++i) {
            const unsigned gap = t.edges[0][i + 1] - t.edges[0][i];
            EXPECT_GE(gap, gaps[i]) << i;
            EXPECT_LE(gap, gaps[i] + (i == 1 ? 60 : 40)) << i;
        }
        EXPECT_TRUE(t.edges[1].empty());
        EXPECT_EQ(Out(kOut0), 0u);
        EXPECT_EQ(Outer(0), PERS_ALERT_IDLE);
        EXPECT_EQ(DoneCount(t), 1u);
    });
}

// Which players a request starts: kind 15 output 1 only, 14 output 0 only,
// 16 and kind 1 both; an entry beyond the network table or a kind whose
// pattern is not configured starts none.
TEST_F(AccAlerts, KindsChooseTheOutputs) {
    LoadConfig(Config{}, {{0, 1, 10, 10, 0, 0}, {1, 1, 10, 10, 0, 0}, {0, 3, 10, 10, 0, 0}});
    struct Case {
        uint32_t kind;
        uint16_t entry;
        bool out0, out1;
    };
    const Case cases[] = {
        {15, 0, false, true}, {14, 0, true, false}, {16, 0, true, true},
        {1, 0, true, true},   {1, 9, false, false}, {7, 0, false, false},
    };
    for (const Case& c : cases) {
        Run([&] {
            PERS_AlertHandleMessage(Msg(Play(c.kind, c.entry)));
            EXPECT_EQ(Outer(0) != PERS_ALERT_IDLE, c.out0) << c.kind << "/" << c.entry;
            EXPECT_EQ(Outer(1) != PERS_ALERT_IDLE, c.out1) << c.kind << "/" << c.entry;
            EXPECT_EQ(AlertEvents(), c.out0 || c.out1 ? 1u : 0u) << c.kind;
        });
    }
}

// A waiting pattern with id 3 is not replaced by id 5 (it starts on time),
// and is replaced by id 2 or 3 (the start delay begins again).
TEST_F(AccAlerts, OnlyAnIdNotLargerReplacesARunningPattern) {
    LoadConfig(Config{}, {{0, 2, 10, 10, 0, 0}, {0, 3, 10, 10, 0, 0}, {0, 5, 10, 10, 0, 0}});
    struct Case {
        uint16_t second_entry;  // ids: 0 -> 3, 1 -> 5, 2 -> 2, 3 -> 3
        bool replaced;
    };
    for (const Case c : {Case{1, false}, Case{2, true}, Case{3, true}}) {
        Run([&] {
            Trace t;
            unsigned clock = 0;
            PERS_AlertHandleMessage(Msg(Play(1, 0)));
            Step(300, &t, &clock);
            PERS_AlertHandleMessage(Msg(Play(1, c.second_entry)));
            Step(300, &t, &clock);
            EXPECT_EQ(t.edges[0].empty(), c.replaced) << c.second_entry;
            Step(300, &t, &clock);
            EXPECT_FALSE(t.edges[0].empty()) << c.second_entry << ": playing after the new delay";
        });
    }
}

// With a duration of 0 the player blinks until it is stopped.
TEST_F(AccAlerts, DurationZeroBlinksUntilStopped) {
    Config c;
    c.duration_s[1] = 0;
    LoadConfig(c, {{1, 1, 5, 5, 0, 0}});
    Run([] {
        Trace t;
        unsigned clock = 0;
        PERS_AlertHandleMessage(Msg(Play(15, 0)));
        Step(5000, &t, &clock);
        const auto late = std::count_if(t.edges[1].begin(), t.edges[1].end(), [](unsigned at) { return at > 4000; });
        EXPECT_GE(late, 8) << "still blinking after 5 s";
        EXPECT_EQ(Outer(1), PERS_ALERT_PLAYING);
        EXPECT_EQ(DoneCount(t), 0u);
        PERS_AlertStopAll();
        EXPECT_EQ(Out(kOut1), 0u);
        t.edges[1].clear();
        Step(500, &t, &clock);
        EXPECT_TRUE(t.edges[1].empty());
        EXPECT_EQ(Outer(1), PERS_ALERT_IDLE);
    });
}

// The stop rule while a player runs: radio events 0x1C0F, 0x1C49 and the
// pair of flags (kind 1 sub-code 5 or 25, or kind 2; then 0x1C04).
TEST_F(AccAlerts, RadioEventsStopBothPlayers) {
    LoadConfig(Config{}, {{0, 1, 10, 10, 0, 0}, {1, 1, 10, 10, 0, 0}});
    auto event = [](uint32_t kind, uint32_t sub) {
        return perstest::Request(PERS_MSG_RADIO_EVENT, 3, 0, perstest::Words({kind, sub, 0, 0}));
    };
    const Bytes wake = perstest::Request(0x1C04, 3, 0, perstest::Words({1}));
    struct Case {
        const char* name;
        std::vector<Bytes> messages;
        bool stopped;
    };
    const Case cases[] = {
        {"kind 0", {event(0, 0)}, true},
        {"kind 1 / 6", {event(1, 6)}, true},
        {"kind 1 / 5 alone", {event(1, 5)}, false},
        {"kind 1 / 25 and a wake", {event(1, 25), wake}, true},
        {"kind 2 and a wake", {event(2, 0), wake}, true},
        {"a wake alone", {wake}, false},
        {"kind 4", {event(4, 0)}, true},
        {"kind 6 / 32", {event(6, 32)}, false},
        {"kind 6 / 1", {event(6, 1)}, true},
        {"kind 3", {event(3, 0)}, false},
        {"0x1C49 with 16", {perstest::Request(0x1C49, 3, 0, perstest::Words({0, 16, 0, 0, 0}))}, true},
        {"0x1C49 with 15", {perstest::Request(0x1C49, 3, 0, perstest::Words({0, 15, 0, 0, 0}))}, false},
    };
    for (const Case& c : cases) {
        Run([&] {
            PERS_AlertHandleMessage(Msg(Play(16, 0)));
            for (const Bytes& m : c.messages) PERS_AlertHandleMessage(Msg(m));
            const bool stopped = Outer(0) == PERS_ALERT_IDLE && Outer(1) == PERS_ALERT_IDLE;
            EXPECT_EQ(stopped, c.stopped) << c.name;
            if (!c.stopped) {
                EXPECT_NE(Outer(0), PERS_ALERT_IDLE) << c.name;
                EXPECT_NE(Outer(1), PERS_ALERT_IDLE) << c.name;
            }
        });
    }
}

// With the hook check, a player that would start while hook-switch input 2
// is active stops instead (0x283D); one that plays stops when input 2 turns
// active.
TEST_F(AccAlerts, HookCheckStopsInsteadOfPlaying) {
    Config c;
    c.hook_check = 1;
    LoadConfig(c, {{0, 1, 10, 10, 0, 0}});
    Run([] {
        Trace t;
        unsigned clock = 0;
        auto hook = [](uint8_t active) {
            Bytes m(20, 0);
            const OS_Message head{20, PERS_MSG_ACC_INPUT_EVENT, OS_MSG_KIND_QUEUED};
            std::memcpy(m.data(), &head, sizeof head);
            be::Put32(&m[8], 2);
            m[12] = active;
            PERS_AccHandleMessage(Msg(m));
        };
        hook(1);
        PERS_AlertHandleMessage(Msg(Play(14, 0)));
        EXPECT_EQ(Outer(0), PERS_ALERT_DELAY);
        Step(700, &t, &clock);
        EXPECT_TRUE(t.edges[0].empty());
        EXPECT_EQ(Outer(0), PERS_ALERT_IDLE);
        EXPECT_EQ(DoneCount(t), 1u);

        hook(0);
        t = Trace{};
        PERS_AlertHandleMessage(Msg(Play(14, 0)));
        Step(600, &t, &clock);
        EXPECT_EQ(Outer(0), PERS_ALERT_PLAYING);
        hook(1);
        EXPECT_EQ(Outer(0), PERS_ALERT_IDLE);
        EXPECT_EQ(Out(kOut0), 0u);
        Step(20, &t, &clock);
        EXPECT_EQ(DoneCount(t), 1u);
    });
}

// 0x2C33 toggles the switch: two toggles leave settings item 53 as it was
// and give two system notices of kind 0 (on, then off). 0x2C04 plays only
// while enabled, and is answered with 0x283D when nothing runs; the
// feature switchboard's kind 0 outside trunked state enables too.
TEST_F(AccAlerts, SwitchAndRequestsWhileEnabled) {
    LoadConfig(Config{}, {{0, 1, 10, 10, 0, 0}, {0, 3, 10, 10, 0, 0}});
    Run([] {
        EXPECT_EQ(PERS_AlertIsDisabled(), 1u);
        const Bytes toggle = perstest::Request(PERS_MSG_ALERT_TOGGLE, 3, 0, {});
        PERS_AlertHandleMessage(Msg(toggle));
        EXPECT_EQ(PERS_AlertIsDisabled(), 0u);
        EXPECT_EQ(g_item53, 1u);
        PERS_AlertHandleMessage(Msg(toggle));
        EXPECT_EQ(PERS_AlertIsDisabled(), 1u);
        EXPECT_EQ(g_item53, 0u);
        const auto notices = Numbered(Take(OS_TASK_PERS), PERS_MSG_SYSTEM_NOTICE);
        ASSERT_EQ(notices.size(), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(be::Get32(&notices[i][12]), 0u) << "kind";
            EXPECT_EQ(be::Get32(&notices[i][16]), i) << "on, then off";
        }

        // Disabled: 0x2C04 plays nothing and 0x283D answers.
        PERS_AlertHandleMessage(Msg(AlertRequest(1, 0)));
        EXPECT_EQ(Outer(0), PERS_ALERT_IDLE);
        EXPECT_EQ(Numbered(Take(OS_TASK_PERS), PERS_MSG_ALERT_DONE).size(), 1u);

        // Enabled through the feature switchboard: it plays, no 0x283D.
        PERS_FeatureSet(Msg(perstest::Request(PERS_MSG_FEATURE_REQUEST, 3, 4, perstest::Words({0, 0}, {1}))));
        EXPECT_EQ(PERS_AlertIsDisabled(), 0u);
        PERS_AlertHandleMessage(Msg(AlertRequest(1, 0)));
        EXPECT_EQ(Outer(0), PERS_ALERT_DELAY);
        EXPECT_TRUE(Numbered(Take(OS_TASK_PERS), PERS_MSG_ALERT_DONE).empty());
    });
}

}  // namespace

}  // namespace acc_alerts_test
