// The dial-up link watch driven through the radio-event listener list and
// its timers in virtual time: one table of event sequences with the messages
// sent to the "PERS task" and the timers running after each step.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "drivers/driver_support.h"
#include "net/dialup.h"
#include "pers/pers_requests.h"
#include "radio_hw/dialup_linkwatch.h"
#include "radio_hw/rh_services.h"
#include "signalling/sig_services.h"
#include "storage/db_test_support.h"
#include "system/os_timer.h"

namespace linkwatch_test {

namespace {

using codeplug::FieldSpec;
using codeplug::ImageBuilder;

// Runs the call-messages queued for the "PERS task" and describes every
// other message: "1C9C 52 on", "1C65 10 1", "1438".
std::string Drain() {
    std::string out;
    drvtest::TakeMessages(OS_TASK_PERS, [&out](const OS_Message* msg) {
        const uint16_t number = msg->number;
        char text[48];
        if (number == PERS_MSG_OUTPUT_SWITCH) {
            const auto* m = reinterpret_cast<const PERS_OutputSwitchMsg*>(msg);
            std::snprintf(text, sizeof text, "1C9C %u %s", static_cast<unsigned>(m->code), m->on ? "on" : "off");
        } else if (number == PERS_MSG_LINK_ALARM) {
            const auto* m = reinterpret_cast<const PERS_LinkAlarmMsg*>(msg);
            EXPECT_EQ(m->header.length, sizeof(PERS_LinkAlarmMsg));
            EXPECT_EQ(m->dest_node, OS_GetLocalNodeId());
            EXPECT_EQ(m->dest_sub, 2);
            EXPECT_EQ(m->source_node, OS_GetLocalNodeId());
            EXPECT_EQ(m->source_sub, 2);
            std::snprintf(text, sizeof text, "1C65 %u %u", static_cast<unsigned>(m->kind),
                          static_cast<unsigned>(m->value));
        } else {
            std::snprintf(text, sizeof text, "%04X", number);
        }
        if (!out.empty()) out += " | ";
        out += text;
    });
    return out;
}

// The running timers, by their remaining time in whole seconds (rounded):
// "watch 180", "rest 70".
std::string Timers() {
    std::string out;
    const PERS_LinkWatchState* s = PERS_LinkWatchGetState();
    auto add = [&out](const char* name, const OS_Timer* t) {
        if (t == nullptr || !OS_TimerIsRunning(t)) return;
        if (!out.empty()) out += " ";
        out += name;
        out += ' ';
        out += std::to_string((OS_TimerRemainingMs(t) + 500) / 1000);
    };
    add("watch", s->watch_timer);
    add("rest", s->rest_timer);
    return out;
}

void SleepMs(uint32_t ms) { cyg_thread_delay(ms / OS_TICK_MS); }

// One step: a radio event, or the wait for the next expiry of the timer
// that runs (checked against the tick rounding: nothing 20 ms early, the
// expiry 10 ms late at most); 'R' raises 30 while the watch's expiry is
// still queued, 'Q' raises 24 just before it expires and handles both after.
struct Step {
    char what;  // 'E' event, 'X' expiry, 'R', 'Q'
    uint32_t code;
};
Step E(uint32_t code) { return {'E', code}; }
const Step X{'X', 0};

// The remaining time of whichever timer runs.
uint32_t RunningMs() {
    const PERS_LinkWatchState* s = PERS_LinkWatchGetState();
    for (const OS_Timer* t : {s->watch_timer, s->rest_timer}) {
        if (t != nullptr && OS_TimerIsRunning(t)) return OS_TimerRemainingMs(t);
    }
    ADD_FAILURE() << "no timer runs";
    return 0;
}

std::string RunStep(const Step& step) {
    switch (step.what) {
        case 'E':
            SIG_NotifyRadioEvent(step.code);
            break;
        case 'X': {
            const uint32_t ms = RunningMs();
            SleepMs(ms - 20);
            const std::string early = Drain();
            EXPECT_EQ(early, "") << "before the expiry";
            SleepMs(30);
            break;
        }
        case 'R':
            SIG_NotifyRadioEvent(DIALUP_EVENT_ESTABLISHED);
            SleepMs(RunningMs() + 10);
            break;
        case 'Q':
            SleepMs(RunningMs() - 10);
            SIG_NotifyRadioEvent(DIALUP_EVENT_WAITING);
            SleepMs(20);
            break;
    }
    const std::string messages = Drain();
    const std::string timers = Timers();
    if (messages.empty()) return timers;
    return timers.empty() ? messages : messages + " / " + timers;
}

struct Case {
    const char* name;
    uint16_t seconds;  // 0x01EC06
    uint8_t flag;      // 0x01EC07
    std::vector<Step> steps;
    std::vector<std::string> expected;  // per step: messages " / " timers
};

const Case kCases[] = {
    {"start event arms 180 s and switches 52 on", 30, 0, {E(24)}, {"1C9C 52 on / watch 180"}},
    {"a second 24 neither restarts nor switches", 30, 0, {E(24), E(24)}, {"1C9C 52 on / watch 180", "watch 180"}},
    {"lost connection: 27 then 24", 45, 0, {E(27), E(24)}, {"watch 45", "watch 45"}},
    {"other codes are ignored", 45, 0, {E(25), E(28), E(29)}, {"", "", ""}},
    {"27 with 45 s, then its first expiry",
     45,
     1,
     {E(27), X},
     {"watch 45", "1C65 10 1 | 1C9C 52 off / rest 70"}},
    {"expiry, rest, second expiry, then 24 and a further expiry",
     30,
     1,
     {E(24), X, X, X, E(24), X},
     {"1C9C 52 on / watch 180", "1C65 10 1 | 1C9C 52 off / rest 70", "1C9C 52 on / watch 180", "1438",
      "1C9C 52 on / watch 180", "1438"}},
    {"the indication carries the flag as it is configured", 30, 0, {E(24), X}, {"1C9C 52 on / watch 180",
                                                                                "1C65 10 0 | 1C9C 52 off / rest 70"}},
    {"30 while resting", 30, 1, {E(24), X, E(30)}, {"1C9C 52 on / watch 180", "1C65 10 1 | 1C9C 52 off / rest 70",
                                                     "1C65 11 1 | 1C9C 52 on"}},
    {"30 while watching again, then 24 starts afresh",
     30,
     1,
     {E(24), X, X, E(30), E(24), X},
     {"1C9C 52 on / watch 180", "1C65 10 1 | 1C9C 52 off / rest 70", "1C9C 52 on / watch 180",
      "1C65 11 1 | 1C9C 52 on", "1C9C 52 on / watch 180", "1C65 10 1 | 1C9C 52 off / rest 70"}},
    {"30 while inactive", 30, 1, {E(30)}, {"1C9C 52 on"}},
    {"a configured time of 0 keeps the watch inactive", 0, 1, {E(24), E(27), E(30)}, {"", "", ""}},
    // An expiry queued behind the session's 30 is dropped; a 24 raised just
    // before the expiry leaves the running watch alone, and the expiry is
    // handled as usual.
    {"expiry queued behind 30", 30, 1, {E(24), {'R', 0}}, {"1C9C 52 on / watch 180", "1C9C 52 on"}},
    {"24 queued ahead of the expiry", 30, 1, {E(24), {'Q', 0}},
     {"1C9C 52 on / watch 180", "1C65 10 1 | 1C9C 52 off / rest 70"}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LinkWatch : public dbtest::DbFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(LinkWatch, EventSequence) {
    const Case& c = GetParam();
    ImageBuilder b(1);
    b.AddIdentity();
    std::vector<FieldSpec> fields(8, FieldSpec{1, 1});
    fields[6] = FieldSpec{16, 1};
    fields[7] = FieldSpec{8, 1};
    b.AddTable(0xEC, 1, fields).Set(6, 0, 0, c.seconds).Set(7, 0, 0, c.flag);
    ASSERT_TRUE(Load(b));
    const drvtest::Result r = drvtest::OnBoard([&c] {
        SIG_ResetForTest();
        PERS_LinkWatchResetForTest();
        SIG_InitRadioEventList();
        IO_InitEventTimer();  // the "PERS task" start's name of the watch's start
        EXPECT_EQ(SIG_RadioEventListenerCount(), c.seconds == 0 ? 0u : 1u);
        EXPECT_EQ(PERS_LinkWatchGetState()->configured_ms, c.seconds * 1000u);
        std::vector<std::string> got;
        for (const Step& s : c.steps) got.push_back(RunStep(s));
        EXPECT_EQ(got, c.expected);
    });
    EXPECT_FALSE(r.fatal);
}

INSTANTIATE_TEST_SUITE_P(Sequences, LinkWatch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p != 0; ++p) {
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return n;
                         });

// Without database 1, or with a list that yields no element, the watch stays
// inactive without a report; a listener list that refuses the registration
// is reported (90).
class LinkWatchStart : public dbtest::DbFixture {};

TEST_F(LinkWatchStart, InactiveWithoutConfigurationAndReportedWithoutList) {
    const drvtest::Result r = drvtest::OnBoard([] {
        SIG_ResetForTest();
        PERS_LinkWatchResetForTest();
        SIG_InitRadioEventList();
        PERS_LinkWatchInit();  // database 1 not loaded
        EXPECT_EQ(SIG_RadioEventListenerCount(), 0u);
        EXPECT_FALSE(drvtest::Reported(PERS_LINKWATCH_ERR_LISTENER));
    });
    EXPECT_FALSE(r.fatal);

    ImageBuilder b(1);
    b.AddIdentity();
    std::vector<FieldSpec> fields(8, FieldSpec{1, 1});
    fields[6] = FieldSpec{16, 1};
    fields[7] = FieldSpec{8, 2, 1};  // a length-prefixed list, left empty
    b.AddTable(0xEC, 1, fields).Set(6, 0, 0, 30);
    ASSERT_TRUE(Load(b));
    const drvtest::Result r2 = drvtest::OnBoard([] {
        SIG_ResetForTest();
        PERS_LinkWatchResetForTest();
        SIG_InitRadioEventList();
        PERS_LinkWatchInit();
        EXPECT_EQ(SIG_RadioEventListenerCount(), 0u);
        EXPECT_EQ(PERS_LinkWatchGetState()->configured_ms, 0u);
    });
    EXPECT_FALSE(r2.fatal);
}

TEST_F(LinkWatchStart, RefusedRegistrationIsReported) {
    ImageBuilder b(1);
    b.AddIdentity();
    std::vector<FieldSpec> fields(8, FieldSpec{1, 1});
    fields[6] = FieldSpec{16, 1};
    fields[7] = FieldSpec{8, 1};
    b.AddTable(0xEC, 1, fields).Set(6, 0, 0, 30);
    ASSERT_TRUE(Load(b));
    const drvtest::Result r = drvtest::OnBoard([] {
        SIG_ResetForTest();  // the listener list is not initialised
        PERS_LinkWatchResetForTest();
        PERS_LinkWatchInit();
        EXPECT_TRUE(drvtest::Reported(PERS_LINKWATCH_ERR_LISTENER));
        SIG_InitRadioEventList();
        SIG_NotifyRadioEvent(DIALUP_EVENT_WAITING);
        EXPECT_EQ(Drain(), "");
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace linkwatch_test
