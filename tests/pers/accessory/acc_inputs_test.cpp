// Accessory input functions: the stun gate of the input-function events,
// pin changes (mirror, event, count), the line-change path from the I/O
// driver's deferred routine, the output-function request 0x1C9C, momentary
// keys and the status bits.
#include "pers/accessory/acc_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "callproc/cp_app_inputs.h"
#include "drivers/board_irq.h"
#include "drivers/io_lines.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/accessory/acc_alerts.h"
#include "pers/accessory/acc_outputs.h"
#include "pers/accessory/acc_selector.h"
#include "pers/pers_requests.h"
#include "pers/pers_signal_report.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace acc_inputs_test {

namespace {

using perstest::Bytes;
using perstest::Msg;
using perstest::Number;
using perstest::Numbered;
using perstest::Take;

constexpr uint32_t kRemotePin = 38;   // no local line
constexpr uint32_t kRemotePin2 = 39;  // no local line, the 22nd counter

void Reset() {
    PERS_AccResetForTest();
    PERS_AlertResetForTest();
    PERS_OutResetForTest();
    PERS_AccSelectorResetForTest();
    PERS_SignalReportResetForTest();
    DB_SetCachedFlag(0);
}

// 0x2003 as the pin-change path posts it.
Bytes InputEvent(uint32_t function, uint8_t active, uint16_t p1 = 0, uint16_t p2 = 0) {
    Bytes m(20);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = 20;
    h->number = PERS_MSG_ACC_INPUT_EVENT;
    h->kind = OS_MSG_KIND_QUEUED;
    be::Put32(&m[8], function);
    m[12] = active;
    be::Put16(&m[14], p1);
    be::Put16(&m[16], p2);
    return m;
}

struct Event {
    uint32_t function;
    uint8_t active;
    uint16_t p1;
    uint16_t p2;
    bool operator==(const Event&) const = default;
};

std::vector<Event> Events(const std::vector<Bytes>& all) {
    std::vector<Event> out;
    for (const Bytes& m : Numbered(all, PERS_MSG_ACC_INPUT_EVENT)) {
        out.push_back(Event{be::Get32(&m[8]), m[12], be::Get16(&m[14]), be::Get16(&m[16])});
    }
    return out;
}

// Wakes of the "UILOW task": every passed input-function event asks for one.
unsigned Wakes() {
    unsigned n = 0;
    drvtest::TakeMessages(OS_TASK_UILOW, [&](OS_Message* m) { n += m->number == PERS_MSG_UILOW_WAKE ? 1 : 0; });
    return n;
}

// With the cached configuration flag clear, a full stun drops every function
// but 1 and 2 and a plain stun drops 3, 4, 5, 18, 19, 34, 35, 40 and 43; with
// it set only 4, 33, 34 and 35 follow the stun state.
TEST(AccInputs, StunGateOfInputFunctionEvents) {
    std::set<uint32_t> all_but_hooks;
    for (uint32_t f = 0; f < 64; ++f) {
        if (f != 1 && f != 2) all_but_hooks.insert(f);
    }
    struct Case {
        uint8_t cached;
        uint32_t stun;
        std::set<uint32_t> dropped;
    };
    const Case cases[] = {
        {0, 0, {}},
        {0, 1, {3, 4, 5, 18, 19, 34, 35, 40, 43}},
        {0, 2, all_but_hooks},
        {1, 0, {}},
        {1, 1, {4, 34, 35}},
        {1, 2, {4, 33, 34, 35}},
    };
    perstest::WithStore([&] {
        perstest::InitQueue(OS_TASK_UILOW);
        Reset();
        PERS_AccInit();
        for (const Case& c : cases) {
            SIG_SetStunState(0, 0);
            SIG_SetStunState(c.stun, 0);
            DB_SetCachedFlag(c.cached);
            std::set<uint32_t> dropped;
            for (uint32_t f = 0; f < 64; ++f) {
                // A fresh pacing timer for each event: one wake when it passes.
                PERS_SignalReportResetForTest();
                PERS_TimedPostInit(PERS_EVENT_WAKE_REPEAT, 0, 0);
                Wakes();
                PERS_AccHandleMessage(Msg(InputEvent(f, 0)));
                if (Wakes() == 0) dropped.insert(f);
                Take(OS_TASK_PERS);
                Take(OS_TASK_CP);
            }
            EXPECT_EQ(dropped, c.dropped) << "cached " << int(c.cached) << " stun " << c.stun;
        }
        // The function index is the low 16 bits; index 64 and above is
        // reported and dropped.
        SIG_SetStunState(0, 0);
        DB_SetCachedFlag(0);
        PERS_SignalReportResetForTest();
        PERS_TimedPostInit(PERS_EVENT_WAKE_REPEAT, 0, 0);
        SYSERR_ResetForTest();
        PERS_AccHandleMessage(Msg(InputEvent(64, 1)));
        EXPECT_TRUE(perstest::Reported(PERS_ERR_ACC_FUNCTION_INDEX));
        EXPECT_EQ(Wakes(), 0u);
        PERS_AccHandleMessage(Msg(InputEvent(0x10000 | 6, 1, 7, 8)));
        EXPECT_EQ(Wakes(), 1u);
        // Function 6 is forwarded as 0x280F with the event's body, whole.
        const auto forwarded = Numbered(Take(OS_TASK_PERS), 0x280F);
        ASSERT_EQ(forwarded.size(), 1u);
        EXPECT_EQ(be::Get32(&forwarded[0][8]), 0x10006u);
        EXPECT_EQ(forwarded[0][12], 1u);
        EXPECT_EQ(be::Get16(&forwarded[0][14]), 7u);
        EXPECT_EQ(be::Get16(&forwarded[0][16]), 8u);
    });
}

// A change of a pin: mirrored (to the external device's pin here), reported
// as 0x2003 unless its function is 0, and counted (pin 39 too); out of range
// pins and levels are reported.
TEST(AccInputs, PinChangeMirrorsReportsAndCounts) {
    struct Case {
        const char* name;
        uint32_t pin;
        uint32_t function;
        uint32_t level;
        bool event;
        bool counted;
        std::vector<uint32_t> reports;
    };
    const Case cases[] = {
        {"function 0", kRemotePin, 0, 1, false, true, {}},
        {"function 9 active", kRemotePin, 9, 1, true, true, {}},
        {"function 9 inactive", kRemotePin, 9, 0, true, true, {}},
        {"pin 39", kRemotePin2, 11, 1, true, true, {}},
        {"level 2", kRemotePin, 9, 2, true, true, {PERS_ERR_ACC_MIRROR_LEVEL, PERS_ERR_ACC_EVENT_LEVEL}},
        {"pin 17", 17, 9, 1, false, false,
         {PERS_ERR_ACC_CHANGE_PIN, PERS_ERR_ACC_MIRROR_PIN, PERS_ERR_ACC_EVENT_PIN}},
    };
    perstest::WithStore([&] {
        for (const Case& c : cases) {
            Reset();
            SYSERR_ResetForTest();
            static unsigned hook_calls;
            hook_calls = 0;
            PERS_AccSetChangeHook([] { ++hook_calls; });
            Take(OS_TASK_PERS);  // the hook is set in the task
            PERS_AccSetInputForTest(c.pin, 1, c.function, 0x1234, 0x5678, 37);
            PERS_AccInputChanged(c.pin, c.level);
            const auto events = Events(Take(OS_TASK_PERS));
            if (c.event) {
                EXPECT_EQ(events, (std::vector<Event>{{c.function, c.level == 1 ? uint8_t{1} : uint8_t{0}, 0x1234,
                                                       0x5678}}))
                    << c.name;
            } else {
                EXPECT_TRUE(events.empty()) << c.name;
            }
            EXPECT_EQ(PERS_AccGetChangeCount(c.pin), c.counted ? 1u : 0u) << c.name;
            EXPECT_EQ(hook_calls, c.counted ? 1u : 0u) << c.name;
            if (c.counted) {
                EXPECT_EQ(PERS_OutRemoteForTest()->state, c.level == 1 ? 1u : 0u) << c.name << ": mirrored";
            }
            for (uint32_t code : c.reports) {
                EXPECT_TRUE(perstest::Reported(code)) << c.name << " " << code;
            }
            EXPECT_EQ(SYSERR_RecentCount(), c.reports.size()) << c.name;
        }
        // The external device's change 0x1C9F: a level other than 1 is inactive.
        Reset();
        PERS_AccSetInputForTest(kRemotePin, 1, 9, 0, 0, 0);
        for (const uint32_t level : {1u, 2u}) {
            PERS_AccHandleMessage(Msg(perstest::Request(PERS_MSG_ACC_REMOTE_INPUT, 8, 0,
                                                        perstest::Words({kRemotePin, level}))));
        }
        EXPECT_EQ(Events(Take(OS_TASK_PERS)), (std::vector<Event>{{9, 1, 0, 0}, {9, 0, 0, 0}}));
        EXPECT_EQ(PERS_AccGetChangeCount(kRemotePin), 2u);
    });
}

// A wired line table: line 4 reads pin 5 of the board.
constexpr IO_LineDescriptor kWired[IO_LINE_COUNT] = {
    {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {5, 64, 0},  {64, 64, 0}, {64, 64, 1},
    {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 3}, {64, 64, 3}, {64, 64, 3}, {64, 64, 3},
    {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2},
};

class AccInputLines : public dbtest::DbFixture {
protected:
    // Table 0x0137: pin 22 (line 4) input of function 9 mirrored to pin 38;
    // pin 23 (line 5, no physical pin) input of function 10; pin 30 output.
    void LoadPins(uint32_t function = 9) {
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& t = b.AddTable(0x37, 3,
                             dbtest::Fields({{0x00, FieldSpec{8, 1}}, {0x02, FieldSpec{8, 1}}, {0x03, FieldSpec{8, 1}},
                                             {0x05, FieldSpec{8, 1}}, {0x07, FieldSpec{8, 1}}}));
        const uint32_t rows[3][5] = {{22, 1, 1, function, 38}, {23, 1, 1, 10, 0}, {30, 2, 1, 0, 0}};
        for (uint32_t r = 0; r < 3; ++r) {
            t.Set(0x00, r, 0, rows[r][0]).Set(0x02, r, 0, rows[r][1]).Set(0x03, r, 0, rows[r][2]);
            t.Set(0x05, r, 0, rows[r][3]).Set(0x07, r, 0, rows[r][4]);
        }
        // The selector's tables, empty.
        b.AddTable(0x39, 5, dbtest::Fields({{0x00, FieldSpec{8, 1}}}));
        b.AddTable(0x3A, 1, dbtest::Fields({{0x00, FieldSpec{1, 1}}}));
        b.AddTable(0x46, 32, dbtest::Fields({{0x00, FieldSpec{8, 1}}, {0x01, FieldSpec{8, 1}}}));
        ASSERT_TRUE(Load(b));
    }
};

// The pin table fills the input records; a pin whose line cannot be an input
// stays unconfigured with a report. A line change raised from the driver's
// deferred routine is mirrored, reported and counted in the "PERS task",
// and the run goes on.
TEST_F(AccInputLines, LineChangeFromTheDriverRunsInThePersTask) {
    LoadPins();
    std::vector<Event> start_events, change_events;
    uint32_t count = 0, mirrored = 9;
    bool unassignable_reported = false;
    std::vector<uint32_t> hook_contexts;
    const PERS_AccInput* wired = nullptr;
    const PERS_AccInput* unwired = nullptr;
    const auto r = drvtest::OnBoard([&] {
        Reset();
        IO_SetLineTable(kWired);
        HAL_BoardInterruptsResetForTest();
        HAL_InitBoardInterrupts();
        IO_ResetLines();
        drvtest::Board().gpio.SetInput(5, false);  // polarity 1: inactive
        drvtest::Board().gpio.ClearChanges();
        PERS_AccInit();
        unassignable_reported = drvtest::Reported(PERS_ERR_ACC_INPUT_ASSIGN);
        wired = PERS_AccInputForTest(22);
        unwired = PERS_AccInputForTest(23);
        // The change hook notes the context the count runs in.
        static std::vector<uint32_t> contexts;
        contexts.clear();
        PERS_AccSetChangeHook([] { contexts.push_back(OS_GetContextMarker()); });
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
        PERS_AccStartupIndications();
        start_events = Events(Take(OS_TASK_PERS));
        drvtest::Board().gpio.SetInput(5, true);  // active
        cyg_thread_delay(1);                       // the deferred routine runs
        change_events = Events(Take(OS_TASK_PERS));
        count = PERS_AccGetChangeCount(22);
        mirrored = PERS_OutRemoteForTest()->state;
        hook_contexts = contexts;
    });
    EXPECT_FALSE(r.fatal) << r.code;
    ASSERT_NE(wired, nullptr);
    EXPECT_EQ(wired->configured, 1u);
    EXPECT_EQ(wired->function, 9u);
    EXPECT_EQ(wired->mirror_pin, 38u);
    EXPECT_EQ(unwired->configured, 0u);
    EXPECT_TRUE(unassignable_reported);
    EXPECT_EQ(start_events, (std::vector<Event>{{9, 0, 0, 0}}));
    EXPECT_EQ(change_events, (std::vector<Event>{{9, 1, 0, 0}}));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(mirrored, 1u);
    EXPECT_EQ(hook_contexts, std::vector<uint32_t>{OS_CONTEXT_NONE}) << "counted in the task, not the driver";
}

// At start-up a configured local pin reports its level as an input event,
// except for the functions that act on changes only, and for the hook
// switches and the data-link input while a data link is present.
TEST_F(AccInputLines, StartupReportsLevelsOfMostFunctions) {
    struct Case {
        uint32_t function;
        bool link;
        bool reported;
    };
    const Case cases[] = {
        {9, false, true},   {30, false, true},  {22, false, true},  {0, false, false},  {3, false, false},
        {5, false, false},  {18, false, false}, {19, false, false}, {23, false, false}, {26, false, false},
        {29, false, false}, {41, false, false}, {43, false, false}, {1, false, true},   {1, true, false},
        {2, true, false},   {4, true, false},   {9, true, true},
        {4, false, false},  // its active line itself makes the data link present
    };
    for (const Case& c : cases) {
        LoadPins(c.function);
        std::vector<Event> events;
        const auto r = drvtest::OnBoard([&] {
            Reset();
            IO_SetLineTable(kWired);
            drvtest::Board().gpio.SetInput(5, true);
            PERS_AccInit();
            if (c.link) PERS_AccLinkForce();
            Take(OS_TASK_PERS);
            PERS_AccStartupIndications();
            events = Events(Take(OS_TASK_PERS));
        });
        EXPECT_FALSE(r.fatal) << c.function;
        if (c.reported) {
            EXPECT_EQ(events, (std::vector<Event>{{c.function, 1, 0, 0}})) << c.function << " link " << c.link;
        } else {
            EXPECT_TRUE(events.empty()) << c.function << " link " << c.link;
        }
    }
}

// 0x1C9C by its members: direct requests, the mode-dependent path and the
// cached flag.
TEST(AccInputs, OutputFunctionRequests) {
    struct Case {
        const char* name;
        uint8_t cached;
        uint32_t direct, function, mode, flag;
        uint32_t out_mode;  // mode of the output record
        bool applied;
        bool name_report;
        uint32_t report;
    };
    const Case cases[] = {
        {"direct, level output", 0, 1, 9, 3, 0, 0, true, false, 0},
        {"cached flag", 1, 1, 9, 3, 0, 0, false, false, 0},
        {"direct, named toggle, mode 0", 0, 1, 13, 0, 0, 1, false, false, 0},
        {"direct, named toggle, mode 3", 0, 1, 13, 3, 0, 1, true, false, 0},
        {"direct, unnamed toggle, mode 0", 0, 1, 12, 0, 0, 1, true, false, 0},
        {"function 66", 0, 1, 66, 3, 0, 0, false, false, PERS_ERR_ACC_OUT_FUNCTION},
        {"mode-dependent, level output", 0, 0, 9, 2, 0, 0, true, false, 0},
        {"mode-dependent, flag and mode 3", 0, 0, 13, 3, 1, 1, true, false, 0},
        {"mode-dependent, no flag, mode 0", 0, 0, 13, 0, 0, 1, true, false, 0},
        {"mode-dependent, no flag, mode 3", 0, 0, 13, 3, 0, 1, false, false, 0},
        {"mode-dependent, mode 2: name", 0, 0, 13, 2, 0, 1, false, true, 0},
        {"direct 2", 0, 2, 9, 3, 0, 0, false, false, 0},
        {"mode-dependent, function 70", 0, 0, 70, 0, 0, 0, false, false, PERS_ERR_OUT_FUNCTION},
    };
    perstest::WithStore([&] {
        for (const Case& c : cases) {
            Reset();
            SYSERR_ResetForTest();
            DB_SetCachedFlag(c.cached);
            if (c.function < PERS_OUT_FUNCTIONS) {
                PERS_OutFunction* f = PERS_OutFunctionForTest(c.function);
                f->pin = kRemotePin;
                f->mode = c.out_mode;
            }
            PERS_OutputSwitchMsg m{};
            m.header = OS_Message{sizeof m, PERS_MSG_OUTPUT_SWITCH, OS_MSG_KIND_QUEUED};
            m.one = c.direct;
            m.code = c.function;
            m.on = 1;
            m.three = c.mode;
            m.zero = c.flag;
            PERS_AccHandleMessage(&m.header);
            if (c.function < PERS_OUT_FUNCTIONS) {
                EXPECT_EQ(PERS_OutFunctionForTest(c.function)->state, c.applied ? 1u : 0u) << c.name;
            }
            const auto names = Numbered(Take(OS_TASK_PERS), PERS_MSG_OUT_NAME);
            // A change of a named output is reported too (kind 1).
            const bool query = std::any_of(names.begin(), names.end(), [](const Bytes& b) { return b[16] == 0; });
            EXPECT_EQ(query, c.name_report) << c.name;
            EXPECT_EQ(SYSERR_RecentCount(), c.report != 0 ? 1u : 0u) << c.name;
            if (c.report != 0) {
                EXPECT_TRUE(perstest::Reported(c.report)) << c.name;
            }
        }
    });
}

// Momentary key 1 with a release delay of 500 ms: the release is sent when
// the delay has passed, and not at all when the key is pressed again within
// it.
TEST(AccInputs, MomentaryKeyReleaseDelay) {
    perstest::WithStore([] {
        Reset();
        PERS_AccInit();
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
        // {released, key} in the board's native order.
        auto keys = [] {
            std::vector<std::pair<uint32_t, uint32_t>> out;
            for (const Bytes& m : Numbered(Take(OS_TASK_PERS), 0x1D5D)) {
                uint32_t released = 0, key = 0;
                std::memcpy(&released, &m[12], 4);
                std::memcpy(&key, &m[16], 4);
                out.emplace_back(released, key);
            }
            return out;
        };
        using Keys = std::vector<std::pair<uint32_t, uint32_t>>;
        PERS_AccHandleMessage(Msg(InputEvent(18, 1, 0, 500)));
        EXPECT_EQ(keys(), (Keys{{0, 1}}));
        PERS_AccHandleMessage(Msg(InputEvent(18, 0, 0, 500)));
        EXPECT_TRUE(keys().empty());
        cyg_thread_delay(480 / OS_TICK_MS);
        EXPECT_TRUE(keys().empty());
        cyg_thread_delay(40 / OS_TICK_MS);
        EXPECT_EQ(keys(), (Keys{{1, 1}}));

        // Released, then pressed again 200 ms later: neither is sent.
        PERS_AccHandleMessage(Msg(InputEvent(18, 1, 0, 500)));
        keys();
        PERS_AccHandleMessage(Msg(InputEvent(18, 0, 0, 500)));
        cyg_thread_delay(200 / OS_TICK_MS);
        PERS_AccHandleMessage(Msg(InputEvent(18, 1, 0, 500)));
        cyg_thread_delay(400 / OS_TICK_MS);
        EXPECT_TRUE(keys().empty());

        // Key 2 without a delay: both edges at once; a maximum hold of 1 s
        // releases it.
        PERS_AccHandleMessage(Msg(InputEvent(19, 1, 1, 0)));
        EXPECT_EQ(keys(), (Keys{{0, 2}}));
        cyg_thread_delay(990 / OS_TICK_MS);
        EXPECT_TRUE(keys().empty());
        cyg_thread_delay(30 / OS_TICK_MS);
        EXPECT_EQ(keys(), (Keys{{1, 2}}));
    });
}

// Status bits: functions 51 and 55 drive bit 0, 59 bit 4; the first event of
// a bit notifies (0, 0, word), later ones (bit + 1, level, word) when the
// word changes.
TEST(AccInputs, StatusBitsShareBits) {
    struct Step {
        uint32_t function;
        uint8_t active;
        int notified_bit;  // -1: no notice
        uint32_t level;
        uint32_t word;
    };
    const Step steps[] = {
        {51, 1, 0, 0, 0x01}, {55, 1, -1, 0, 0x01}, {55, 0, 1, 0, 0x00},
        {59, 0, 0, 0, 0x00}, {62, 1, 0, 0, 0x80}, {51, 1, 1, 1, 0x81},
    };
    perstest::WithStore([&] {
        Reset();
        static std::vector<std::pair<uint32_t, uint32_t>> calls;
        calls.clear();
        CP_AppInputsResetForTest();
        static CP_StatusListener* const listener = [](uint32_t bit, uint32_t level, uint32_t word) {
            calls.emplace_back((bit << 8) | level, word);
        };
        ASSERT_TRUE(CP_AddStatusListener(listener));
        for (const Step& s : steps) {
            calls.clear();
            PERS_AccHandleMessage(Msg(InputEvent(s.function, s.active)));
            if (s.notified_bit < 0) {
                EXPECT_TRUE(calls.empty()) << s.function;
                continue;
            }
            ASSERT_EQ(calls.size(), 1u) << s.function;
            EXPECT_EQ(calls[0].first, (static_cast<uint32_t>(s.notified_bit) << 8) | s.level) << s.function;
            EXPECT_EQ(calls[0].second, s.word) << s.function;
            EXPECT_EQ(CP_GetAppInputsRecord()->status_word, s.word) << s.function;
        }
        CP_RemoveStatusListener(listener);
        Take(OS_TASK_PERS);
    });
}

// Hook switches: function 2 announces itself with event 0x282D; when one of
// the two is configured, neither is active and no data link is present, the
// local notice 0x1C66 (reason 3) goes unless the list's reminder is on.
TEST(AccInputs, HookSwitchesAndTheIdleNotice) {
    struct Step {
        uint32_t function;
        uint8_t active;
        bool idle_timer;
        bool link;
        int hook_event;  // argument of 0x282D, -1 none
        bool notice;
        uint32_t state1, state2;
    };
    const Step steps[] = {
        {2, 1, false, false, 1, false, PERS_HOOK_UNCONFIGURED, PERS_HOOK_ACTIVE},
        {2, 0, false, false, 0, true, PERS_HOOK_UNCONFIGURED, PERS_HOOK_INACTIVE},
        {1, 1, false, false, -1, false, PERS_HOOK_ACTIVE, PERS_HOOK_INACTIVE},
        {1, 0, true, false, -1, false, PERS_HOOK_INACTIVE, PERS_HOOK_INACTIVE},
        {1, 0, false, true, -1, false, PERS_HOOK_INACTIVE, PERS_HOOK_INACTIVE},
        {1, 0, false, false, -1, true, PERS_HOOK_INACTIVE, PERS_HOOK_INACTIVE},
    };
    perstest::WithStore([&] {
        Reset();
        PERS_AccInit();
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
        for (const Step& s : steps) {
            UILIST_SetReminderPeriodForTest(s.idle_timer ? 60000 : 0);
            if (s.link) PERS_AccLinkForce();
            PERS_AccHandleMessage(Msg(InputEvent(s.function, s.active)));
            if (s.link) PERS_AccLinkRelease();
            std::vector<int> hook_events;
            bool notice = false;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
                const auto* b = reinterpret_cast<const uint8_t*>(m);
                if (m->number == PERS_EVENT_ACC_HOOK_SWITCH) hook_events.push_back(b[8]);
                if (m->number == 0x1C66) notice = be::Get32(b + 12) == 3;
            });
            const std::string at = std::to_string(s.function) + "/" + std::to_string(s.active);
            EXPECT_EQ(hook_events, s.hook_event < 0 ? std::vector<int>{} : std::vector<int>{s.hook_event}) << at;
            EXPECT_EQ(notice, s.notice) << at;
            EXPECT_EQ(PERS_AccHookState(1), s.state1) << at;
            EXPECT_EQ(PERS_AccHookState(2), s.state2) << at;
        }
        UILIST_SetReminderPeriodForTest(0);
    });
}

class AccEntrySteps : public dbtest::DbFixture {
protected:
    // List entries 0..3 of table 0x0107 are channels 0..3 (0x010701 links
    // entry c of table 0x0105, whose flag 0x010503 is set for channel 1).
    // Ring of table 0x0149: 1 (head) -> 2 -> 3 -> 4 -> 5 -> 1, items 2..5
    // of type 2 with channels 0..3. Entry 0 starts at item 2 and its ring
    // head is item 1, whose value 1 is the stop value. Pin 38 carries input
    // function 24 (home: item 0x010703 of entry 0).
    void LoadRing() {
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& flags = b.AddTable(0x05, 4, dbtest::Fields({{0x03, FieldSpec{1, 1}}}));
        flags.Set(0x03, 1, 0, 1);
        auto& entries = b.AddTable(
            0x07, 4, dbtest::Fields({{0x00, FieldSpec{16, 1}}, {0x01, FieldSpec{16, 1}}, {0x03, FieldSpec{16, 1}}}));
        for (uint32_t c = 0; c < 4; ++c) entries.Set(0x00, c, 0, 1).Set(0x01, c, 0, c).Set(0x03, c, 0, c + 2);
        auto& pins = b.AddTable(0x37, 1,
                                dbtest::Fields({{0x00, FieldSpec{8, 1}}, {0x02, FieldSpec{8, 1}}, {0x05, FieldSpec{8, 1}}}));
        pins.Set(0x00, 0, 0, 38).Set(0x02, 0, 0, 1).Set(0x05, 0, 0, 24);
        b.AddTable(0x39, 5, dbtest::Fields({{0x00, FieldSpec{8, 1}}}));
        b.AddTable(0x3A, 1, dbtest::Fields({{0x00, FieldSpec{1, 1}}}));
        b.AddTable(0x46, 32, dbtest::Fields({{0x00, FieldSpec{8, 1}}, {0x01, FieldSpec{8, 1}}}));
        auto& ring = b.AddTable(0x49, 6,
                                dbtest::Fields({{0x01, FieldSpec{8, 1}}, {0x02, FieldSpec{16, 1}},
                                                {0x03, FieldSpec{16, 1}}, {0x04, FieldSpec{16, 1}}}));
        ring.Set(0x02, 1, 0, 2).Set(0x03, 1, 0, 5).Set(0x04, 1, 0, 1);
        for (uint32_t i = 2; i <= 5; ++i) {
            ring.Set(0x01, i, 0, 2).Set(0x02, i, 0, i == 5 ? 1 : i + 1).Set(0x03, i, 0, i - 1).Set(0x04, i, 0, i - 2);
        }
        ASSERT_TRUE(Load(b));
    }
};

// Functions 22 and 21 step from the current entry's item through the ring
// to the next channel whose flag is clear (the flagged channel 1 is passed
// over); reaching the stop value selects the start itself. Function 24
// selects the home entry. No current entry: nothing.
TEST_F(AccEntrySteps, StepThroughTheRingSkippingFlaggedChannels) {
    LoadRing();
    struct Case {
        uint32_t function;
        uint16_t current;
        int channel;  // selected channel, -1 none
    };
    const Case cases[] = {
        {22, 0, 2}, {21, 0, 0}, {21, 2, 0}, {22, 3, 3}, {24, 3, 0}, {22, 0xFFFF, -1}, {22, 1, 2},
    };
    perstest::WithStore([&] {
        Reset();
        PERS_AccInit();
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
        for (const Case& c : cases) {
            UILIST_SetCurrentEntryForTest(c.current);
            PERS_AccHandleMessage(Msg(InputEvent(c.function, 1)));
            const auto requests = Numbered(Take(OS_TASK_PERS), 0x2800);
            const std::string at = std::to_string(c.function) + " from " + std::to_string(c.current);
            if (c.channel < 0) {
                EXPECT_TRUE(requests.empty()) << at;
                continue;
            }
            ASSERT_EQ(requests.size(), 1u) << at;
            EXPECT_EQ(be::Get32(&requests[0][12]), static_cast<uint32_t>(c.channel)) << at;
            EXPECT_EQ(requests[0][8], 6u) << at;
            EXPECT_EQ(requests[0][9], 1u) << at;
            EXPECT_EQ(be::Get16(&requests[0][18]), 0xFFFFu) << at;
        }
        // An inactive event steps nothing.
        UILIST_SetCurrentEntryForTest(0);
        PERS_AccHandleMessage(Msg(InputEvent(22, 0)));
        EXPECT_TRUE(Numbered(Take(OS_TASK_PERS), 0x2800).empty());
        UILIST_SetCurrentEntryForTest(0xFFFF);
    });
}

}  // namespace

}  // namespace acc_inputs_test
