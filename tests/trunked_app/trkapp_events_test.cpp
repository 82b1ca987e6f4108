// The trunked application's core state: the call timer's limits and ticks
// and the transmit hold that delays an early transmit end.
#include "trunked_app/trkapp_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_timer.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_app_support.h"
#include "tests/trunking/trk_support.h"
#include "storage/db_accessors.h"
#include "system/util_standin_log.h"
#include "trunked_app/standin_trkapp_host_steps.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_callviews.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_terminal.h"

namespace trkapp_events_test {

namespace {

using perstest::Bytes;

// One call timer period and a little: a timer started at t expires once
// the clock has moved past t + 1000.
constexpr uint32_t kTick = 1010;

// Lets the clock run and then returns what is in the queue. That includes messages posted before
// the sleep, so a test that wants the new ones alone takes the queue first.
std::vector<Bytes> Pass(uint32_t ms) {
    OS_SleepMs(ms);
    return perstest::Take(OS_TASK_PERS);
}

// A copy taken at the moment of the call; later ticks do not change it, so call this again after
// each step.
TRKAPP_EventsState State() {
    TRKAPP_EventsState s{};
    TRKAPP_EventsStateForTest(&s);
    return s;
}

// (value, counting down, warning) of each 0x1C22.
std::vector<std::tuple<uint16_t, uint8_t, uint8_t>> Timers(const std::vector<Bytes>& all) {
    // The 16-byte message holds the value as a big-endian 16-bit number at index 12, the
    // counting-down flag at 14 and the warning flag at 15. Messages with other numbers are
    // skipped.
    std::vector<std::tuple<uint16_t, uint8_t, uint8_t>> out;
    for (const Bytes& m : perstest::Numbered(all, TRKAPP_MSG_CALL_TIMER)) {
        EXPECT_EQ(m.size(), 16u);
        out.emplace_back(be::Get16(m.data() + 12), m[14], m[15]);
    }
    return out;
}

// Runs a test body with the settings store open and the event state reset on both sides. The body
// passes through a static because the inner lambda captures nothing. Bodies are plain function
// pointers as well, which is why tests hand their case data in through statics.
void InStore(void (*body)()) {
    static void (*s_body)();
    s_body = body;
    perstest::WithStore([] {
        TRKAPP_EventsResetForTest();
        TRKAPP_StandinAnswersResetForTest();
        s_body();
        TRKAPP_EventsResetForTest();
    });
}

// Every slot is null. It has namespace scope so that it outlives any binding made to it.
const TRKAPP_RequestOps kNoOps{};

// A provider bound and running (the call timer ticks only then).
void Bound(const TRKAPP_RequestOps* ops = &kNoOps) { trkapptest::BindProvider(ops); }

// The trunked configuration loaded (the limits and flags are read from it).
class EventsFixture : public trkapptest::TrunkedAppFixture {};
// These subclasses add nothing; they give each topic its own suite name over the same loaded
// configuration.
class TrkappCallTimer : public EventsFixture {};
class TrkappSiteParams : public EventsFixture {};
class TrkappServiceEvents : public EventsFixture {};

TEST_F(TrkappCallTimer, ZeroLimitShowsZeroOrCountsUpNeverExpiring) {
    InStore([] {
        Bound();
        // With limit 0 and no counting up, the value stays at 0 and is shown once per period,
        // flagged as counting down. It is not taken as a timer that has reached its end, so no
        // expiry is counted.
        TRKAPP_StartCallTimerWithLimit(0, false);
        for (int i = 0; i < 3; ++i) {
            const auto t = Timers(Pass(kTick));
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0], std::make_tuple(uint16_t{0}, uint8_t{1}, uint8_t{0}));
        }
        EXPECT_EQ(TRKAPP_CallLimitExpiriesForTest(), 0u);

        // Starting again without a stop replaces the running timer. Counting up begins at 0, so
        // the first tick shows 1, then 2 and 3, with the counting-down flag at 0.
        TRKAPP_StartCallTimerWithLimit(0, true);
        for (uint16_t v = 1; v <= 3; ++v) {
            const auto t = Timers(Pass(kTick));
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0], std::make_tuple(v, uint8_t{0}, uint8_t{0}));
        }
    });
}

TEST_F(TrkappCallTimer, DownCountWarnsThenExpiresWithoutAValue) {
    InStore([] {
        Bound();
        // Started at 1: expires on the first tick and shows nothing.
        TRKAPP_StartCallTimerWithLimit(1, false);
        // True straight after the start, before any tick has run.
        EXPECT_TRUE(TRKAPP_IsCallTimerAtOne());
        EXPECT_TRUE(Timers(Pass(kTick)).empty());
        EXPECT_EQ(TRKAPP_CallLimitExpiriesForTest(), 1u);
        // Five more seconds bring no message, so an expired timer does not start itself again.
        EXPECT_TRUE(Timers(Pass(5000)).empty());

        TRKAPP_StartCallTimerWithLimit(10, false);
        std::vector<std::tuple<uint16_t, uint8_t, uint8_t>> seen;
        // Twelve periods for a limit of 10: the first nine show 9 down to 1, the tenth expires
        // without a value and the last two stay silent. That gives the nine entries asserted
        // below.
        for (int i = 0; i < 12; ++i) {
            for (const auto& t : Timers(Pass(kTick))) seen.push_back(t);
        }
        ASSERT_EQ(seen.size(), 9u);
        EXPECT_EQ(seen.front(), std::make_tuple(uint16_t{9}, uint8_t{1}, uint8_t{0}));
        // The checks sit on the edges of the warning: off at 9, on at 8, still on at 4 and off
        // again at 3.
        EXPECT_EQ(seen[1], std::make_tuple(uint16_t{8}, uint8_t{1}, uint8_t{1}));
        EXPECT_EQ(seen[5], std::make_tuple(uint16_t{4}, uint8_t{1}, uint8_t{1}));
        EXPECT_EQ(seen[6], std::make_tuple(uint16_t{3}, uint8_t{1}, uint8_t{0}));
        // Two in total, as the count runs on from the earlier timer that was started at 1.
        EXPECT_EQ(TRKAPP_CallLimitExpiriesForTest(), 2u);
    });
}

// An emergency call (call flags mask 1) is limited by 0x018104, ten
// minutes when that is 0.
TEST_F(TrkappCallTimer, EmergencyCallLimit) {
    for (const uint32_t configured : {0u, 30u}) {
        SCOPED_TRACE(configured);
        // Loaded before the call begins, because the limit is picked from the configuration when
        // the call connects.
        Configure("0x018108[0] = 0\n0x018104[0] = " + std::to_string(configured) + "\n");
        static uint16_t s_first;
        // The first tick shows the limit less one: 599 when 0 is configured, which stands for 600
        // seconds, and 29 when 30 is configured.
        s_first = static_cast<uint16_t>((configured == 0 ? 600 : configured) - 1);
        InStore([] {
            Bound();
            // The flag has to be up before event 4, since that event chooses the limit and starts
            // the timer.
            TRKAPP_SetCallFlags(1);
            TRKAPP_OnServiceEvent(4);
            const auto t = Timers(Pass(kTick));
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0], std::make_tuple(s_first, uint8_t{1}, uint8_t{0}));
            // Lowers all eight flags, so the next configured value starts from a call without
            // flags.
            TRKAPP_ClearCallFlags(0xFF);
        });
    }
}

TEST_F(TrkappCallTimer, StoppedTimerShowsNothing) {
    InStore([] {
        TRKAPP_StartCallTimerWithLimit(5, false);
        TRKAPP_StopCallTimer();
        EXPECT_TRUE(Timers(Pass(3000)).empty());
        EXPECT_EQ(State().timerStopped, 1);
    });
}

// Copies the four limits in their stored order, which differs from the argument order of
// TRKAPP_SetConfiguredCallLimits.
std::vector<uint16_t> Limits() {
    const TRKAPP_EventsState s = State();
    return std::vector<uint16_t>(s.limits, s.limits + 4);
}

TEST_F(TrkappSiteParams, AllKeepRestoresConfiguredLimits) {
    InStore([] {
        // The arguments land in a different order: 60 and 120 become limits 0 and 1, and 300 fills
        // both 2 and 3, which gives {60, 120, 300, 300}.
        TRKAPP_SetConfiguredCallLimits(300, 60, 120);
        const Bytes site = perstest::Words({10, 20, 30, 40});
        TRKAPP_OnSiteParams(site.data());
        // The site's four words replace the limits one for one, in the order they arrive.
        EXPECT_EQ(Limits(), (std::vector<uint16_t>{10, 20, 30, 40}));
        const Bytes keep = perstest::Words({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
        TRKAPP_OnSiteParams(keep.data());
        // Four words of 0xFFFF bring back the configured set. The site values 10 to 40 are not
        // what is kept.
        EXPECT_EQ(Limits(), (std::vector<uint16_t>{60, 120, 300, 300}));
    });
}

TEST_F(TrkappSiteParams, IgnoredWhileTheSiteLockIsConfigured) {
    Configure("0x017312 = 1");
    InStore([] {
        TRKAPP_SetConfiguredCallLimits(300, 60, 120);
        const Bytes site = perstest::Words({10, 20, 30, 40});
        TRKAPP_OnSiteParams(site.data());
        // The same site words as in the test above, but with the lock configured the four limits
        // stay as they were set.
        EXPECT_EQ(Limits(), (std::vector<uint16_t>{60, 120, 300, 300}));
    });
}

// Slot 19 of the provider: the call time limit expired.
uint32_t g_slot19 = 0;
// Builds a table in which slot 19 alone is filled. The lambda must become a plain function
// pointer, so it cannot capture and counts in a global instead.
TRKAPP_RequestOps SlotNineteen() {
    TRKAPP_RequestOps ops{};
    ops.op[19] = [](const void*) -> uint32_t {
        ++g_slot19;
        return 1;
    };
    return ops;
}

TEST_F(TrkappCallTimer, LimitOfOneCallsTheProviderAtTheFirstTickWithoutAValue) {
    InStore([] {
        // Static, so the table stays valid for as long as the provider is bound.
        static const TRKAPP_RequestOps ops = SlotNineteen();
        // The counter is global and keeps its value between runs, so it is zeroed before the timer
        // starts.
        g_slot19 = 0;
        Bound(&ops);
        TRKAPP_StartCallTimerWithLimit(1, false);
        EXPECT_TRUE(Timers(Pass(kTick)).empty());
        // Exactly one call: the expiry reaches the provider at the first tick and the timer stops
        // with it.
        EXPECT_EQ(g_slot19, 1u);
        EXPECT_EQ(State().timerStopped, 1);
    });
}

TEST_F(TrkappCallTimer, NoTicksWhileNoProviderRuns) {
    InStore([] {
        // Drops any provider that an earlier test left bound, which would make the timer tick.
        TRKAPP_ResetBindingForTest();
        TRKAPP_StartCallTimerWithLimit(5, false);
        EXPECT_TRUE(Timers(Pass(3 * kTick)).empty());
        // After 3030 ms the value is still 5, so the count is held while no provider runs; it does
        // not merely go unshown.
        EXPECT_EQ(State().timerValue, 5);
    });
}

// Service event 4 with every configured limit 0: the count-up flag decides.
TEST_F(TrkappServiceEvents, ConnectedCallWithoutALimitShowsZeroOrCountsUp) {
    struct Case {
        const char* overlay;
        uint8_t counts_down;
        uint16_t second_value;
    };
    const Case cases[] = {{"0x01730D = 0", 1, 0}, {"0x01730D = 1", 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay);
        Configure(c.overlay);
        // The body cannot capture the loop variable, so the case is copied to a static before each
        // run.
        static Case s_case;
        s_case = c;
        InStore([] {
            Bound();
            TRKAPP_SetConfiguredCallLimits(0, 0, 0);
            TRKAPP_OnServiceEvent(4);
            // The first tick is thrown away because the second tells the two modes apart more
            // firmly: 0 again when the value stands still, 2 when it counts up.
            Pass(kTick);
            const auto t = Timers(Pass(kTick));
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(std::get<0>(t[0]), s_case.second_value);
            EXPECT_EQ(std::get<1>(t[0]), s_case.counts_down);
            EXPECT_EQ(TRKAPP_CallLimitExpiriesForTest(), 0u);
        });
    }
}

TEST_F(TrkappServiceEvents, CallEndThirteenLeavesAlertsAndListsAlone) {
    struct Case {
        uint32_t code;
        // Serves two checks: how often the list's end step runs, and, when 0, that the alert is
        // still active afterwards.
        uint32_t alert_clears;
    };
    // Code 8 ends a call in full; 13 only stops the timer and the pause.
    const Case cases[] = {{13, 0}, {8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        static Case s_case;
        s_case = c;
        InStore([] {
            static const TRKAPP_RequestOps kAlertOps = [] {
                TRKAPP_RequestOps o{};
                o.op[18] = [](const void*) -> uint32_t { return 0; };
                return o;
            }();
            Bound(&kAlertOps);
            TRKAPP_AlertsResetForTest();
            TRKAPP_CallViewsResetForTest();
            TRKAPP_InitAlertSlots();
            TRKAPP_RaiseAlert(2, 5, 1);
            // Confirms that the alert is up beforehand; without this, finding it inactive after
            // code 8 would prove nothing.
            ASSERT_TRUE(TRKAPP_IsAlertSlotActive(2));
            // Flag, phase, pause and timer are all given values that an ending call has to undo,
            // so each check after the event sees a real change.
            TRKAPP_SetCallFlags(1);
            TRKAPP_SetCallPhase(4);
            TRKAPP_SetPause(1);
            TRKAPP_StartCallTimerWithLimit(30, false);
            perstest::Take(OS_TASK_PERS);
            STANDIN_Reset();
            TRKAPP_OnServiceEvent(s_case.code);
            EXPECT_EQ(State().timerStopped, 1);
            EXPECT_EQ(State().pause, 0);
            EXPECT_EQ(TRKAPP_GetCallPhase(), 0u);
            const auto sent = perstest::Take(OS_TASK_PERS);
            EXPECT_EQ(perstest::Numbered(sent, 0x2C21).size(), 1u) << "the call-end view of phase 4";
            // Code 13 expects the slot still active, code 8 expects it inactive; comparing with
            // alert_clears == 0 covers both in one line.
            EXPECT_EQ(TRKAPP_IsAlertSlotActive(2), s_case.alert_clears == 0);
            EXPECT_EQ(STANDIN_Count("TRKAPP_ListEndStep"), s_case.alert_clears) << "mask 1: the list's end step";
            // Two full periods without a value show that the timer really stopped, beyond the flag
            // saying so.
            EXPECT_TRUE(Timers(Pass(2 * kTick)).empty());
            TRKAPP_ClearCallFlags(0xFF);
        });
    }
}

// In call phase 1 the pause hands slot 2 the inverted flag as a whole
// word (the protocol reads four bytes).
TEST_F(TrkappServiceEvents, PauseInPhaseOneHandsSlotTwoTheInvertedFlagAsAWord) {
    InStore([] {
        static uint32_t s_words[2];
        static unsigned s_count;
        s_count = 0;
        static const TRKAPP_RequestOps kOps = [] {
            TRKAPP_RequestOps o{};
            o.op[2] = [](const void* arg) -> uint32_t {
                uint32_t word;
                // Copies four bytes, so a flag passed as a single byte with something else after
                // it would not compare equal to 0 or 1.
                std::memcpy(&word, arg, sizeof word);
                // Stores at most two words but counts every call. An unexpected third call then
                // fails the count check and does not write past the array.
                if (s_count < 2) s_words[s_count] = word;
                ++s_count;
                return 0;
            };
            return o;
        }();
        Bound(&kOps);
        TRKAPP_CallViewsResetForTest();
        // Flags and phase are set explicitly, as the pause reaches slot 2 in phase 1 and other
        // tests change both.
        TRKAPP_ClearCallFlags(0xFF);
        TRKAPP_SetCallPhase(1);
        TRKAPP_SetPause(1);
        TRKAPP_SetPause(0);
        ASSERT_EQ(s_count, 2u);
        // Pause on arrives as 0 and pause off as 1.
        EXPECT_EQ(s_words[0], 0u);
        EXPECT_EQ(s_words[1], 1u);
        TRKAPP_SetCallPhase(0);
        perstest::Take(OS_TASK_PERS);
    });
}

// Gathers byte 12 of each transmit message. The tests here use the number of entries and not the
// values.
std::vector<uint8_t> Indications(const std::vector<Bytes>& all) {
    std::vector<uint8_t> out;
    for (const Bytes& m : perstest::Numbered(all, TRKAPP_MSG_TRANSMIT)) out.push_back(m[12]);
    return out;
}

TEST(TrkappTransmitHold, EndWithinTheHoldIsSentAtItsExpiry) {
    InStore([] {
        TRKAPP_OnModeRequest(0);
        EXPECT_EQ(Indications(perstest::Take(OS_TASK_PERS)).size(), 1u);
        // The end is asked for 50 ms into the hold, so no message goes out, although the state
        // already reads as not transmitting.
        OS_SleepMs(50);
        TRKAPP_OnModeRequest(1);
        EXPECT_TRUE(Indications(perstest::Take(OS_TASK_PERS)).empty());
        EXPECT_FALSE(TRKAPP_IsTransmitting());
        // 50 ms and 60 ms together pass the end of the hold, and the delayed indication comes out
        // once.
        EXPECT_EQ(Indications(Pass(60)).size(), 1u);
        // After the hold an end is sent at once.
        TRKAPP_OnModeRequest(0);
        // Waits out the hold and drops the start's own indication, so the next take holds just the
        // end.
        Pass(200);
        TRKAPP_OnModeRequest(1);
        EXPECT_EQ(Indications(perstest::Take(OS_TASK_PERS)).size(), 1u);
        // A Tier III start: the end follows the hold by itself.
        TRKAPP_OnTransmitStart();
        EXPECT_EQ(Indications(perstest::Take(OS_TASK_PERS)).size(), 1u);
        // No end is requested here; the hold's expiry sends the second indication within 110 ms.
        EXPECT_EQ(Indications(Pass(110)).size(), 1u);
    });
}

TEST(TrkappCallProgress, CodesMappedForTheMmi) {
    // Indexed by code: 1 gives 8 and 5 gives 4, while 9, 12 and 13 all give 7. Codes 10 and 11
    // give 0xFF, and the next test shows that they post no progress message.
    const uint32_t want[] = {0, 8, 1, 2, 3, 4, 0, 5, 6, 7, 0xFF, 0xFF, 7, 7};
    for (uint32_t code = 0; code < 14; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(TRKAPP_MapCallProgress(code), want[code]);
    }
}

TEST(TrkappCallProgress, PostsTheMappedCodeExceptTenAndEleven) {
    InStore([] {
        TRKAPP_OnCallProgress(5);
        const auto all = perstest::Take(OS_TASK_PERS);
        const auto p = perstest::Numbered(all, TRKAPP_MSG_CALL_PROGRESS);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].size(), 16u);
        EXPECT_EQ(p[0][8], 4);
        EXPECT_EQ(p[0][9], 2);
        // The mapped code goes out as a big-endian word, so code 5 appears as 4.
        EXPECT_EQ(be::Get32(p[0].data() + 12), 4u);

        TRKAPP_OnCallProgress(10);
        // Code 10 posts nothing at all, whereas code 11 drops the progress message but still sends
        // one transmit indication.
        EXPECT_TRUE(perstest::Take(OS_TASK_PERS).empty());
        TRKAPP_OnCallProgress(11);
        const auto t = perstest::Take(OS_TASK_PERS);
        EXPECT_TRUE(perstest::Numbered(t, TRKAPP_MSG_CALL_PROGRESS).empty());
        EXPECT_EQ(Indications(t).size(), 1u);
    });
}

TEST(TrkappStun, StunAndReviveAnswerAndUnknownCommandsAreIgnored) {
    InStore([] {
        struct Case {
            uint32_t command;
            bool stunned;
            uint32_t answers;
        };
        const Case cases[] = {{0, true, 1}, {1, false, 1}, {7, false, 0}};
        // The order matters because the stun state carries over: 0 stuns, 1 revives, and 7 must
        // leave the revived state as it is and send no answer. The test also ends with the radio
        // revived.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command);
            TRKAPP_OnStunCommand(c.command);
            EXPECT_EQ(SIG_IsFullyStunned(), c.stunned);
            EXPECT_EQ(perstest::Numbered(perstest::Take(OS_TASK_PERS), PERS_MSG_MODE_ANSWER).size(), c.answers);
        }
    });
}

TEST(TrkappEventPosts, AlertStepAndSelectionAreTwelveByteMessagesToTheTask) {
    InStore([] {
        // Four different bytes make a swapped byte order visible in the word at index 8.
        TRKAPP_PostAlertStep(0x01020304);
        TRKAPP_PostSelection(6, 1);
        const auto all = perstest::Take(OS_TASK_PERS);
        const auto a = perstest::Numbered(all, TRKAPP_MSG_ALERT_STEP);
        const auto s = perstest::Numbered(all, TRKAPP_MSG_SELECTION);
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(a[0].size(), 12u);
        EXPECT_EQ(be::Get32(a[0].data() + 8), 0x01020304u);
        EXPECT_EQ(s[0].size(), 12u);
        // The selection is at index 8 and the changed flag at 9, each a single byte.
        EXPECT_EQ(s[0][8], 6);
        EXPECT_EQ(s[0][9], 1);
    });
}

// Puts an 8-byte header before the body, so body byte n sits at message index 8 + n. The length
// field counts the header too: a 4-byte body gives 12. The handlers get a pointer into the
// returned vector, which must stay alive during the call.
Bytes Message(uint16_t number, Bytes body) {
    Bytes m(8 + body.size());
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    *h = OS_Message{static_cast<uint16_t>(m.size()), number, OS_MSG_KIND_QUEUED};
    std::copy(body.begin(), body.end(), m.begin() + 8);
    return m;
}

TEST(TrkappCoreMessages, ConsumedMessagesAndTheirAnswers) {
    InStore([] {
        struct Case {
            uint16_t number;
            Bytes body;
            // False means that the handler leaves the message to others; it must then post nothing
            // either.
            bool consumed;
            uint16_t answer;  // 0: none
        };
        const Case cases[] = {
            {0x0C04, {}, true, PERS_MSG_NOTICE},
            {0x0C07, {3}, true, TRKAPP_MSG_TRANSMIT},
            {0x0C07, {}, false, 0},  // too short for its byte
            {0x0C06, {}, true, TRKAPP_MSG_TRANSMIT},
            {0x0C33, {}, true, 0},
            {0x2810, {}, true, 0},
            {0x1C10, {4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, true, PERS_MSG_1C11},
            {0x1C10, {4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true, 0},
            {0x2841, {0, 0, 0, 0, 0, 0, 0, 1}, true, PERS_MSG_MODE_ANSWER},
            {0x2841, {0, 0, 0, 0, 0, 0, 0, 0}, true, 0},
            {0x1428, {0, 0, 0, 3}, true, 0},
            // Call processing's longer 0x1428 is not an alert step.
            {0x1428, Bytes(16, 0), false, 0},
            {0x1C88, {}, false, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.number << " body " << c.body.size());
            // Built anew for each case, because the handler takes a pointer it may write through.
            Bytes m = Message(c.number, c.body);
            EXPECT_EQ(TRKAPP_HandleCoreMessage(reinterpret_cast<OS_Message*>(m.data())), c.consumed);
            const auto all = perstest::Take(OS_TASK_PERS);
            if (c.answer == 0) {
                // The whole queue has to be empty, so an unexpected message of any number fails
                // the case.
                EXPECT_TRUE(all.empty());
            } else {
                // An answered case must post exactly one message, which rules out extra ones
                // beside the expected number.
                ASSERT_EQ(all.size(), 1u);
                EXPECT_EQ(perstest::Number(all[0]), c.answer);
            }
        }
        // The cases share one state and run in order; after the whole sequence the transmit state
        // has to be off.
        EXPECT_FALSE(TRKAPP_IsTransmitting());
    });
}

TEST(TrkappCoreMessagesDeathTest, AlertStepOutsideItsRangeIsAFatalStop) {
    // Step value 6 in a 12-byte message, the same form in which step 3 is accepted above. The
    // value alone causes the stop.
    Bytes m = Message(0x1428, {0, 0, 0, 6});
    // The call runs in a child process, so the fatal stop does not end the test program.
    EXPECT_DEATH(TRKAPP_HandleCoreMessage(reinterpret_cast<OS_Message*>(m.data())), "");
}

TEST(TrkappRadioActions, ResultsAndRequestsOfTheSelfContainedActions) {
    InStore([] {
        struct Case {
            uint32_t action;
            uint32_t value;
            // The return value of the call, apart from the result word: actions 18 and 40 return 0
            // and are not handled.
            uint32_t handled;
            uint32_t result;
            uint16_t posted;  // 0: nothing
        };
        const Case cases[] = {
            {2, 0, 1, 1, 0},   {13, 0, 1, 1, 0}, {22, 0, 1, 1, 0}, {5, 0, 1, 0, 0},
            {14, 0, 1, 0, 0},  {18, 0, 0, 0, 0}, {40, 0, 0, 0, 0}, {24, 7, 1, 0, PERS_MSG_1C29},
            {35, 0x1234, 1, 0, TRKAPP_MSG_RADIO_EVENT_35},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.action);
            // 99 is no expected result, so the comparison also proves that the word is written,
            // even for an action that is not handled.
            uint32_t out = 99;
            // Sub-address 1: action 29 asks for the switch without the feature mode.
            EXPECT_EQ(TRKAPP_HandleRadioAction(4, 1, c.action, c.value, &out), c.handled);
            EXPECT_EQ(out, c.result);
            const auto all = perstest::Take(OS_TASK_PERS);
            if (c.posted == 0) {
                EXPECT_TRUE(all.empty());
            } else {
                ASSERT_EQ(all.size(), 1u);
                EXPECT_EQ(perstest::Number(all[0]), c.posted);
                if (c.action == 35) {
                    EXPECT_EQ(all[0].size(), 16u);
                    // The first argument, 4, comes back at index 8, and the value follows as a
                    // big-endian 16-bit number at 12.
                    EXPECT_EQ(all[0][8], 4);
                    EXPECT_EQ(be::Get16(all[0].data() + 12), 0x1234);
                }
            }
        }
        // The call-back disable flag keeps action 29 quiet (without it the
        // system switch it asks for restarts the radio).
        Bytes m = Message(0x1D60, Bytes(13, 0));
        // The message is 8 + 13 = 21 bytes long, so index 20 is its last byte, and that byte is
        // the flag.
        m[20] = 1;
        EXPECT_TRUE(TRKAPP_HandleCoreMessage(reinterpret_cast<OS_Message*>(m.data())));
        uint32_t out = 0;
        // Action 29 still counts as handled with the flag set; what is missing is the message.
        EXPECT_EQ(TRKAPP_HandleRadioAction(4, 1, 29, 0, &out), 1u);
        EXPECT_TRUE(perstest::Take(OS_TASK_PERS).empty());
    });
}

// The actions that reach the companions: what each asks of them, and the
// result word.
TEST_F(TrkappServiceEvents, RadioActionsOfTheCompanions) {
    InStore([] {
        struct Case {
            const char* name;
            uint32_t action;
            uint32_t value;
            const char* answer;  // a stand-in's answer set to 1 first, or null
            uint32_t result;
            const char* called;
            uint32_t called_value;  // the call's first value
        };
        const Case cases[] = {
            {"list on when off", 12, 0, nullptr, 0, "TRKAPP_SetListActivation", 1},
            {"list off when on", 12, 0, "TRKAPP_IsListActive", 0, "TRKAPP_SetListActivation", 0},
            {"list state inverted", 28, 0, "TRKAPP_IsListActive", 0, "TRKAPP_IsListActive", 0},
            {"indicator on", 50, 1, nullptr, 0, "PERS_IndicatorStep", 1},
            {"indicator off", 50, 0, nullptr, 0, "PERS_IndicatorStep", 0},
            {"query answered", 1, 0, "PERS_QueryRadioAction", 1, "PERS_QueryRadioAction", 0x0401},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Answers set for one case would otherwise carry over and change the list state that
            // the next case reads.
            TRKAPP_StandinAnswersResetForTest();
            if (c.answer != nullptr) TRKAPP_SetStandinAnswerForTest(c.answer, 1);
            static const char* s_called;
            static uint32_t s_value;
            static bool s_seen;
            s_called = c.called;
            // The statics outlive the loop pass, so the mark is cleared before each action.
            s_seen = false;
            STANDIN_SetHook([](const char* name, const OS_Message*) {
                if (!s_seen && std::strcmp(name, s_called) == 0) {
                    s_seen = true;
                    s_value = STANDIN_Value(0);
                }
            });
            uint32_t out = 99;
            EXPECT_EQ(TRKAPP_HandleRadioAction(4, 1, c.action, c.value, &out), 1u);
            // Removed before the checks, since a failing ASSERT returns at once and would leave
            // the hook in place for later tests.
            STANDIN_SetHook(nullptr);
            EXPECT_EQ(out, c.result);
            ASSERT_TRUE(s_seen);
            // For the query this is 0x0401, with the 4 in the high byte and a 1 in the low byte.
            // For the list it is the new state: 1 when it was off, 0 when it was on.
            EXPECT_EQ(s_value, c.called_value);
            perstest::Take(OS_TASK_PERS);
        }
        // The alerts answer actions 25, 26, 15 and 17 from their own state
        // (indication type 0: the mode cannot be switched).
        TRKAPP_AlertsResetForTest();
        // The mode and the channels are set up again after the reset, because the actions below
        // read and change what these two calls establish.
        TRKAPP_InitIndicationMode();
        TRKAPP_InitAlertChannels();
        uint32_t result = 99;
        EXPECT_EQ(TRKAPP_HandleRadioAction(4, 1, 25, 0, &result), 1u);
        EXPECT_EQ(result, 2u) << "mode switch refused";
        // Called twice to see both directions: the bits go from 0 to 2 and back to 0.
        TRKAPP_HandleRadioAction(4, 1, 26, 0, &result);
        EXPECT_EQ(TRKAPP_GetIndicationBits(), 2u) << "mask 2 set when no bit is";
        TRKAPP_HandleRadioAction(4, 1, 26, 0, &result);
        EXPECT_EQ(TRKAPP_GetIndicationBits(), 0u) << "and cleared when one is";
        // The enable bit has to be set at first, or the toggle would set it and not clear it.
        ASSERT_NE(TRKAPP_GetAlertChannelFlagsForTest() & 4u, 0u);
        TRKAPP_HandleRadioAction(4, 1, 15, 0, &result);
        EXPECT_EQ(TRKAPP_GetAlertChannelFlagsForTest() & 4u, 0u) << "alert enable toggled";
        // Toggles the enable back on before the channels are started below.
        TRKAPP_HandleRadioAction(4, 1, 15, 0, &result);
        TRKAPP_StartAlertChannels(0, 1);
        ASSERT_TRUE(TRKAPP_IsAlertChannelActive());
        TRKAPP_HandleRadioAction(4, 1, 17, 0, &result);
        EXPECT_FALSE(TRKAPP_IsAlertChannelActive()) << "alert channels stop";
        perstest::Take(OS_TASK_PERS);
        // While transmitting, action 1 is refused without asking.
        TRKAPP_OnModeRequest(0);
        // Clears the calls logged by the table above, where action 1 did ask, so that a count of 0
        // speaks for this call alone.
        STANDIN_Reset();
        uint32_t out = 0;
        EXPECT_EQ(TRKAPP_HandleRadioAction(4, 1, 1, 0, &out), 1u);
        // The result word is 1 here as well, the same as for an answered query; the count of calls
        // is what tells the two apart.
        EXPECT_EQ(out, 1u);
        EXPECT_EQ(STANDIN_Count("PERS_QueryRadioAction"), 0u);
        perstest::Take(OS_TASK_PERS);
    });
}

TEST(TrkappCapabilities, ClassBySystemTypeAndTheSecondServiceByTheNetworkFlags) {
    const std::pair<uint8_t, uint32_t> cases[] = {{32, 5}, {1, 6}, {8, 7}, {64, 8}, {128, 10}};
    for (auto [type, cls] : cases) {
        SCOPED_TRACE(int(type));
        TRKAPP_ServiceDescriptor d[2];
        // Fills both entries with a pattern, so each expected 0 or 1 must have been written by the
        // call. This is how the zero number of the absent second entry is proved.
        std::memset(static_cast<void*>(d), 0xEE, sizeof d);
        EXPECT_EQ(TRKAPP_BuildCapabilitiesFor(d, type, false), 1u);
        EXPECT_EQ(d[0].number, 1u);
        EXPECT_EQ(d[0].serviceClass, cls);
        EXPECT_EQ(d[0].value, 137);
        EXPECT_EQ(d[0].word16, 1u);
        EXPECT_EQ(d[0].word20, 1u);
        EXPECT_EQ(d[1].number, 0u);  // absent: zero
    }
    TRKAPP_ServiceDescriptor d[2];
    // The last argument adds the second service: type 8 alone returns 1, and with the flag it
    // returns 2.
    EXPECT_EQ(TRKAPP_BuildCapabilitiesFor(d, 8, true), 2u);
    EXPECT_EQ(d[1].number, 2u);
    EXPECT_EQ(d[1].serviceClass, 0u);
    EXPECT_EQ(d[1].value, 34);
    EXPECT_EQ(d[1].word16, 2u);
    // Calls the first function of the second service's table directly and checks its answer, so
    // the entry is shown to work and not just to be present.
    EXPECT_EQ(d[1].ops.get()[0](0, "1", 0, 0, 0, 0, 0, 0, 8, 0), 11u);
}

// A dial request 0x1C3C is placed by the service whose class is its dial
// kind: "*#" (the plan-state function, answered 11 or 12) within the text
// length the request gives; a kind no service has is answered 0.
TEST_F(TrkappServiceEvents, DialRequestIsPlacedByTheServiceOfItsKind) {
    InStore([] {
        TRKAPP_ServiceDescriptor d[2];
        ASSERT_GE(TRKAPP_BuildCapabilities(d), 1u);
        // The valid kind is read from the built descriptors, so the test follows whatever system
        // type the configuration gives. Kind 99 matches no service.
        const std::pair<uint32_t, bool> cases[] = {{d[0].serviceClass, true}, {99, false}};
        for (auto [kind, placed] : cases) {
            SCOPED_TRACE(kind);
            // Offsets here are within the body; in the message the kind is at 16, the code at 20,
            // the length at 21 and the text at 31.
            Bytes body(164, 0);
            body[0] = 8;  // the reply goes to node 8, sub-address 0
            be::Put32(body.data() + 8, kind);
            body[12] = 7;  // the request's code
            body[13] = 2;  // two characters of the text
            // Three characters are written but the length says two, so the 9 must be ignored and
            // the text read as "*#".
            std::memcpy(body.data() + 23, "*#9", 3);
            Bytes m = Message(0x1C3C, body);
            EXPECT_TRUE(TRKAPP_HandleCoreMessage(reinterpret_cast<OS_Message*>(m.data())));
            const auto replies = perstest::Numbered(perstest::Take(OS_TASK_PERS), PERS_MSG_HANDLER_REPLY);
            // One reply is due in both cases: a kind without a service is answered too, with
            // result 0.
            ASSERT_EQ(replies.size(), 1u);
            // The request's code comes back unchanged, which lets the sender match the reply.
            EXPECT_EQ(replies[0][12], 7);
            const uint32_t result = be::Get32(replies[0].data() + 16);
            if (placed) {
                EXPECT_TRUE(result == 11 || result == 12) << result;
            } else {
                EXPECT_EQ(result, 0u);
            }
        }
    });
}

// An entry-mode request 0x1C3E is answered with 0x1C3F naming the service
// of the number asked for (u32 at 16): byte 12 the request's byte at 20,
// byte 13 the service's class, the kind the MMI's next dial carries, which
// the dial request then places; a number no service has is not answered.
TEST_F(TrkappServiceEvents, EntryModeRequestNamesTheServiceItsDialsUse) {
    InStore([] {
        TRKAPP_ServiceDescriptor d[2];
        const uint32_t count = TRKAPP_BuildCapabilities(d);
        ASSERT_GE(count, 1u);
        // Number 2 exists or not depending on the network flags, so the expectation compares with
        // the count and is not fixed. Number 7 is above the two entries the array can hold.
        for (uint32_t number : {1u, 2u, 7u}) {
            SCOPED_TRACE(number);
            Bytes body(16, 0);
            be::Put32(body.data() + 8, number);
            // A different value for each number (4, 5 and 10), so the answer's first byte cannot
            // be right by being constant or by repeating the number.
            body[12] = static_cast<uint8_t>(number + 3);  // the byte at 20: the answer's first byte
            body[15] = 0x5A;                              // padding after it, never read
            Bytes m = Message(0x1C3E, body);
            EXPECT_TRUE(TRKAPP_HandleCoreMessage(reinterpret_cast<OS_Message*>(m.data())));
            const auto answers = perstest::Numbered(perstest::Take(OS_TASK_PERS), PERS_MSG_HANDLER_RECORD);
            if (number > count) {
                // Unlike an unknown dial kind, an unknown number gets no reply, though the message
                // still counts as consumed.
                EXPECT_TRUE(answers.empty());
                continue;
            }
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0][12], number + 3);
            // Service numbers begin at 1 and the array at 0, hence the subtraction; number 1 is
            // described by d[0].
            EXPECT_EQ(answers[0][13], d[number - 1].serviceClass);
            EXPECT_EQ(answers[0][16], d[number - 1].value);
        }
    });
}

TEST(TrkappCapabilitiesDeathTest, UnknownSystemTypeIsAFatalStop) {
    TRKAPP_ServiceDescriptor d[2];
    // Type 6 is not among the types 32, 1, 8, 64 and 128 tested above. The stop happens in a child
    // process, so the array here is left untouched.
    EXPECT_DEATH(TRKAPP_BuildCapabilitiesFor(d, 6, false), "");
}

}  // namespace

}  // namespace trkapp_events_test
