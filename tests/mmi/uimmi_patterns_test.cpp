// The alert pattern sequencer: repeat-count, single and timed patterns from
// radio database table 0x10B, a newer pattern replacing the running one,
// hold and continue, stop, configuration faults, and a timer expiry that
// arrives after the sequencer moved on. The triggers are taken where the
// function requests reach the "PERS task". Virtual time only.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_patterns.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "tests/mmi/uimmi_engine_run.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"

namespace uimmi_patterns_test {

namespace {

// Patterns of the test database: number -> (once flag, repeats, seconds).
constexpr uint32_t kRepeat3 = 1;
constexpr uint32_t kTimed10 = 2;
constexpr uint32_t kOnce = 3;
constexpr uint32_t kNothing = 4;
constexpr uint32_t kRepeatAndFlag = 5;
constexpr uint32_t kSecondsAndFlag = 6;

// (on, pattern) of every trigger that reached the "PERS task" as a function
// request 0x1CA0 (kind 2, sub-kind 10; action 0 start, 1 stop), in order.
using Trigger = std::pair<uint32_t, uint32_t>;
std::vector<Trigger> g_triggers;

// Runs the call-messages of both tasks: the indication records in the
// "UIMMI_ENGINE task", the timer's event in the "PERS task".
void Pump() {
    for (int round = 0; round < 3; ++round) {
        drvtest::RunCalls(OS_TASK_UIMMI_ENGINE);
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
            if (m->number != 0x1CA0) return;
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            EXPECT_EQ(be::Get32(b + 12), 2u) << "function trigger";
            EXPECT_EQ(be::Get32(b + 16), 10u) << "sub-kind 10";
            g_triggers.emplace_back(be::Get32(b + 24) == 0 ? 1u : 0u, be::Get16(b + 20));
        });
    }
}

std::vector<Trigger> Triggers() {
    Pump();
    return std::exchange(g_triggers, {});
}

void Advance(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        Pump();
    }
}

class Patterns : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(0x0B, 8,
                   dbtest::Fields({{0x01, FieldSpec{1, 1}}, {0x02, FieldSpec{16, 1}}, {0x03, FieldSpec{16, 1}}}))
            .Set(0x02, kRepeat3, 0, 3)
            .Set(0x03, kTimed10, 0, 10)
            .Set(0x01, kOnce, 0, 1)
            .Set(0x01, kRepeatAndFlag, 0, 1)
            .Set(0x02, kRepeatAndFlag, 0, 2)
            .Set(0x01, kSecondsAndFlag, 0, 1)
            .Set(0x03, kSecondsAndFlag, 0, 4);
        ASSERT_TRUE(Load(b));
    }

    static void Run(std::function<void()> body) {
        mmitest::RunOnEngine(
            std::move(body),
            [] {
                UIMMI_IndicationsResetForTest();
                UIMMI_AllowIndications();
                UIMMI_PatternResetForTest();
                g_triggers.clear();
            },
            [] {
                UIMMI_PatternResetForTest();
                UIMMI_IndicationsResetForTest();
            });
    }
};

const std::vector<Trigger> kNone;

TEST_F(Patterns, RepeatCountPattern) {
    Run([] {
        UIMMI_PatternStart(kRepeat3);
        EXPECT_EQ(Triggers(), (std::vector<Trigger>{{1, kRepeat3}, {1, kRepeat3}})) << "state 1, then state 4";
        EXPECT_EQ(UIMMI_PatternState(), 4u);
        UIMMI_PatternRepeatDone(kOnce);  // another pattern's notice
        EXPECT_EQ(Triggers(), kNone);
        UIMMI_PatternRepeatDone(kRepeat3);
        EXPECT_EQ(Triggers(), (std::vector<Trigger>{{1, kRepeat3}}));
        UIMMI_PatternRepeatDone(kRepeat3);
        EXPECT_EQ(Triggers(), kNone) << "no repeat left";
        EXPECT_EQ(UIMMI_PatternState(), 4u);
        UIMMI_PatternRepeatDone(kRepeat3);
        EXPECT_EQ(Triggers(), kNone);
        EXPECT_EQ(UIMMI_PatternState(), 0u) << "idle after the third";
        EXPECT_EQ(UIMMI_PatternCurrent()->kind, UIMMI_PATTERN_KIND_NONE);
    });
}

TEST_F(Patterns, TimedPatternRunsItsSeconds) {
    Run([] {
        UIMMI_PatternStart(kTimed10);
        EXPECT_EQ(Triggers(), (std::vector<Trigger>{{1, kTimed10}}));
        EXPECT_EQ(UIMMI_PatternState(), 2u);
        Advance(9900);
        EXPECT_EQ(Triggers(), kNone);
        Advance(200);
        EXPECT_EQ(Triggers(), (std::vector<Trigger>{{0, kTimed10}}));
        EXPECT_EQ(UIMMI_PatternState(), 0u);
    });
}

// Held 4 s into a 10 s pattern: the trigger goes off; after continue the
// pattern starts again 2 s later and runs the 6 s left plus one.
TEST_F(Patterns, HoldSavesWhatRemainsAndContinueRestartsIt) {
    Run([] {
        UIMMI_PatternStart(kTimed10);
        Advance(4000);
        Triggers();
        UIMMI_PatternHold();
        EXPECT_EQ(Triggers(), (std::vector<Trigger>{{0, kTimed10}}));
        EXPECT_EQ(UIMMI_PatternState(), 6u);
        EXPECT_EQ(UIMMI_PatternPending()->kind, UIMMI_PATTERN_KIND_SECONDS);
        EXPECT_EQ(UIMMI_PatternPending()->amount, 7u);
        Advance(20000);
        EXPECT_EQ(Triggers(), kNone) << "held";
        UIMMI_PatternContinue();
        Advance(1900);
        EXPECT_EQ(Triggers(), kNone);
        Advance(200);
        EXPECT_EQ(Triggers(), (std::vector<Trigger>{{1, kTimed10}}));
        Advance(6800);
        EXPECT_EQ(Triggers(), kNone);
        Advance(300);
        EXPECT_EQ(Triggers(), (std::vector<Trigger>{{0, kTimed10}}));
        EXPECT_EQ(UIMMI_PatternState(), 0u);
    });
    // A repeat pattern held after one repeat notice keeps the repeats not
    // yet done; stop while held forgets it.
    Run([] {
        UIMMI_PatternStart(kRepeat3);
        UIMMI_PatternRepeatDone(kRepeat3);
        Triggers();
        UIMMI_PatternHold();
        EXPECT_EQ(UIMMI_PatternPending()->kind, UIMMI_PATTERN_KIND_REPEAT);
        EXPECT_EQ(UIMMI_PatternPending()->amount, 2u);
        EXPECT_EQ(UIMMI_PatternPending()->left, 2u);
        UIMMI_PatternStop();
        UIMMI_PatternContinue();
        Advance(3000);
        EXPECT_EQ(UIMMI_PatternState(), 0u);
        EXPECT_EQ(Triggers(), (std::vector<Trigger>{{0, kRepeat3}})) << "only the hold's stop";
    });
}

TEST_F(Patterns, NewPatternReplacesTheRunningOne) {
    Run([] {
        UIMMI_PatternStart(kTimed10);
        UIMMI_PatternStart(kOnce);
        EXPECT_EQ(Triggers(), (std::vector<Trigger>{{1, kTimed10}, {0, kTimed10}, {1, kOnce}}));
        EXPECT_EQ(UIMMI_PatternState(), 2u);
        EXPECT_EQ(UIMMI_PatternCurrent()->pattern, kOnce);
        Advance(11000);
        EXPECT_EQ(Triggers(), kNone) << "the replaced pattern's time does not stop the new one";
        UIMMI_PatternStop();
        EXPECT_EQ(Triggers(), (std::vector<Trigger>{{0, kOnce}}));
        EXPECT_EQ(UIMMI_PatternState(), 0u);
    });
}

// The timer's event posted to the "PERS task" before the sequencer moved on
// (here: a new pattern) does not stop the new pattern.
TEST_F(Patterns, LateTimerEventIsDropped) {
    Run([] {
        UIMMI_PatternStart(kTimed10);
        Triggers();
        for (unsigned t = 0; t < 10100; t += 10) cyg_thread_delay(1);  // expired, event not yet run
        UIMMI_PatternStart(kOnce);
        EXPECT_EQ(Triggers(), (std::vector<Trigger>{{0, kTimed10}, {1, kOnce}}));
        Advance(100);
        EXPECT_EQ(Triggers(), kNone);
        EXPECT_EQ(UIMMI_PatternState(), 2u);
        EXPECT_EQ(UIMMI_PatternCurrent()->pattern, kOnce);
    });
}

TEST_F(Patterns, ConfigurationFaults) {
    Run([] {
        UIMMI_PatternStart(kOnce);
        Triggers();
        UIMMI_PatternStart(kNothing);
        EXPECT_TRUE(perstest::Reported(590));
        EXPECT_EQ(Triggers(), kNone);
        EXPECT_EQ(UIMMI_PatternState(), 2u) << "unchanged";
        EXPECT_EQ(UIMMI_PatternCurrent()->pattern, kOnce);

        UIMMI_PatternStart(kRepeatAndFlag);
        EXPECT_TRUE(perstest::Reported(573));
        EXPECT_EQ(UIMMI_PatternCurrent()->kind, UIMMI_PATTERN_KIND_REPEAT);
        UIMMI_PatternStart(kSecondsAndFlag);
        EXPECT_TRUE(perstest::Reported(581));
        EXPECT_EQ(UIMMI_PatternCurrent()->kind, UIMMI_PATTERN_KIND_SECONDS);
        EXPECT_EQ(UIMMI_PatternCurrent()->amount, 4u);

        // An event the state does not expect is reported and changes nothing.
        SYSERR_ResetForTest();
        UIMMI_PatternFeedEvent(UIMMI_PEV_REPEAT_LEFT);
        EXPECT_TRUE(perstest::Reported(196));
        EXPECT_EQ(UIMMI_PatternState(), 2u);
    });
}

}  // namespace

}  // namespace uimmi_patterns_test
