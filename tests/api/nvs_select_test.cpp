// Voice bearer selection: the bearer table and its indications, the
// selection machine with a scripted access hook and peer membership, next
// bearer, the configuration switch, the location list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/nvs_select.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "system/os_timer.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/trunked_app/trkapp_config_support.h"

namespace nvs_select_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Returned by the first accessor callback, so a test can change how configuration flags read
// without reloading the database. SetUp puts it back to 3 before each test.
uint32_t g_cp_state = 3;
const DB_AccessorServices kServices = {
    [] { return g_cp_state; }, [] { return true; }, [] {},
    [](uint32_t, uint8_t*, uint32_t) { return false; }, [](uint32_t, const uint8_t*, uint32_t) {},
};

struct Reply {
    uint32_t result, bearer, kind;
    bool operator==(const Reply&) const = default;
};
std::vector<Reply> g_replies;
// Copies the fields out during the callback, so a stored reply shows the selection as it stood
// when answered, whatever happens to it later.
void Record(uint32_t result, const NVS_Selection* s, uint32_t, uint32_t) {
    g_replies.push_back({result, s->bearer, s->kind});
}

// The access hook: every call recorded; types 1, 2 and 3 answered at once
// with the scripted results (ok when none is left), 4 and 5 with 1.
struct HookCall {
    uint32_t type, kind;
    bool operator==(const HookCall&) const = default;
};
std::vector<HookCall> g_hook;
std::vector<uint32_t> g_access_answers;
NVS_AccessAnswerFunction* g_held = nullptr;
bool g_hold = false;
// Unless held, the answer is given inside the call. A selection can therefore run to its end
// before NVS_SelectBearer returns, and the tests check replies directly after it.
void Hook(uint32_t type, uint32_t kind, NVS_AccessAnswerFunction* answer) {
    g_hook.push_back({type, kind});
    // Types 4 and 5 are dealt with before the hold flag and the script, so they neither block nor
    // use up an answer. With {1, 0}, acquiring (type 1) gets 1 and the hand-over (type 3) gets 0.
    if (type >= 4) {
        answer(type, 1);
        return;
    }
    if (g_hold) {
        g_held = answer;
        return;
    }
    uint32_t ok = 1;
    if (!g_access_answers.empty()) {
        ok = g_access_answers.front();
        // The entry is removed before answering because the answer can bring the next hook call.
        // That nested call must find the following entry, not this one again.
        g_access_answers.erase(g_access_answers.begin());
    }
    answer(type, ok);
}

// The peer's membership answers: scripted success flags (ok when none is
// left); held while g_hold_membership.
std::vector<std::pair<uint32_t, uint32_t>> g_membership;
std::vector<uint32_t> g_membership_answers;
bool g_hold_membership = false;
void Membership(uint32_t bearer, uint32_t state) {
    // Recorded before the hold check, so a request left unanswered still shows up in the list.
    g_membership.push_back({bearer, state});
    if (g_hold_membership) return;
    uint32_t ok = 1;
    if (!g_membership_answers.empty()) {
        ok = g_membership_answers.front();
        g_membership_answers.erase(g_membership_answers.begin());
    }
    // Hands back the same bearer and state that were asked for. State 2 is used for joining and
    // state 1 for leaving.
    NVS_OnMembershipAnswer(bearer, ok, state);
}

uint32_t g_completions = 0;
void Completion() { ++g_completions; }

// In the tests below, event 1 tells that a bearer became usable and 2 that it no longer is. Event
// 5 goes with a selection of kind 1, event 3 with one of kind 3.
struct Event {
    uint32_t event, value, bearer, kind;
    bool operator==(const Event&) const = default;
};

// The bearer indications and the "CP task" bearer messages posted since the
// last call.
struct Posted {
    std::vector<Event> events;
    std::vector<uint32_t> cp_bearers;
};
std::vector<Bytes> g_pers;  // messages taken by RunPers, not yet looked at

Posted Take() {
    Posted p;
    std::vector<Bytes> all;
    // The swap leaves g_pers empty, so a message is returned by one Take and not again by the
    // next. Kept messages go before newly taken ones, which preserves the order of posting.
    all.swap(g_pers);
    for (Bytes& m : perstest::Take(OS_TASK_PERS)) all.push_back(std::move(m));
    for (const Bytes& m : all) {
        if (perstest::Number(m) != NVS_MSG_BEARER_INDICATION) continue;
        EXPECT_EQ(m.size(), NVS_INDICATION_BYTES);
        // The indication carries its four words in big-endian order from offset 12, unlike the CP
        // message below, whose words are copied in native byte order.
        p.events.push_back({be::Get32(&m[12]), be::Get32(&m[16]), be::Get32(&m[20]), be::Get32(&m[24])});
    }
    for (const Bytes& m : perstest::Take(OS_TASK_CP)) {
        if (perstest::Number(m) != NVS_MSG_CP_BEARER) continue;
        uint32_t profile, bearer;
        std::memcpy(&profile, &m[8], 4);
        std::memcpy(&bearer, &m[12], 4);
        EXPECT_EQ(profile, 3u);
        p.cp_bearers.push_back(bearer);
    }
    return p;
}

// Builds a 68-byte message: bearer at offset 12, name from 16, presence flag in the last byte. The
// name is not length-checked; up to 50 characters fit with a terminating zero from the fill.
Bytes Announce(uint32_t bearer, const char* name, bool present) {
    Bytes m(68, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    *h = OS_Message{68, 0x1439, OS_MSG_KIND_QUEUED};
    be::Put32(&m[12], bearer);
    std::memcpy(&m[16], name, std::strlen(name));
    m[67] = present ? 1 : 0;
    return m;
}

// Announced, membership, status (class) and, unless left out, the signal.
void Complete(uint32_t bearer, uint32_t cls = 5, bool signal = true) {
    // No membership answer is given here: the request that follows from these calls is answered by
    // Membership. Scripted membership answers and the hold flag must therefore be set after
    // Complete, or they would apply to this step.
    Bytes m = Announce(bearer, ("peer" + std::to_string(bearer)).c_str(), true);
    NVS_OnBearerAnnounced(reinterpret_cast<OS_Message*>(m.data()));
    // The class given here is what a location list entry is matched against.
    NVS_OnBearerStatus(bearer, 1, 3, ("net" + std::to_string(bearer)).c_str(), cls, 0);
    if (signal) NVS_OnBearerSignal(bearer, 1, -70, "good", 60, 90, 0);
}

// Brings the machine and all recordings back to a known state, so one test can run several cases
// in a row. Scripts and hold flags have to be set after it, since it clears them.
void Start(uint8_t automatic = 1) {
    NVS_SelectResetForTest();
    NVS_SetMembershipRequestForTest(&Membership);
    g_replies.clear();
    g_hook.clear();
    g_access_answers.clear();
    g_membership.clear();
    g_membership_answers.clear();
    g_hold = false;
    g_held = nullptr;
    g_hold_membership = false;
    g_completions = 0;
    NVS_SetAccessHook(&Hook, automatic, nullptr);
    // Messages posted during the set-up are thrown away, so the first Take of a test shows just
    // what the test itself caused.
    g_pers.clear();
    Take();
}

// Called after a sleep and before checking what the elapsed time brought about. The messages it
// takes are kept in g_pers, otherwise the next Take would miss their indications.
void RunPers() {
    for (Bytes& m : perstest::Take(OS_TASK_PERS)) g_pers.push_back(std::move(m));
}

using Events = std::vector<Event>;
using Replies = std::vector<Reply>;
using Hooks = std::vector<HookCall>;

}  // namespace

class NvsSelect : public trkapptest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        // Both configuration flags are set here; the test of the clear flag changes g_cp_state
        // instead of loading other data.
        LoadTrunked("0x01821A[0..1] = 1\n0x01821C[0..1] = 1\n");
        g_cp_state = 3;
        DB_SetAccessorServices(&kServices);
    }
    void TearDown() override {
        // The test's own functions are detached and the accessors reset before the base class
        // takes down its part.
        NVS_SetMembershipRequestForTest(nullptr);
        DB_SetAccessorServices(nullptr);
        DB_ResetAccessors();
        TrunkedDbFixture::TearDown();
    }
};


TEST_F(NvsSelect, BearerIsAnnouncedOnlyWhenCompleteAndLostWhenAFlagGoes) {
    perstest::WithStore([] {
        Start();
        Complete(1, 5, false);  // all but the signal report
        // 7 is 1 + 2 + 4: three of the four conditions hold, and the signal report supplies the
        // last.
        EXPECT_EQ(NVS_GetSlotFlags(1), 7u);
        EXPECT_FALSE(NVS_IsBearerUsable(1));
        EXPECT_TRUE(Take().events.empty());
        NVS_OnBearerSignal(1, 1, -80, "ok", 50, 80, 0);
        EXPECT_TRUE(NVS_IsBearerUsable(1));
        // Kind 4 is the current kind after a reset, before anything has been selected.
        EXPECT_EQ(Take().events, (Events{{1, 1, 1, 4}}));
        // The membership answered as not joined (0): an announced bearer
        // loses flag 2.
        NVS_OnMembershipAnswer(1, 1, 0);
        EXPECT_EQ(Take().events, (Events{{2, 1, 1, 4}}));
        EXPECT_FALSE(NVS_IsBearerUsable(1));
        // Bearer 0 is usable without ever being announced, while 6 stands for automatic selection
        // and does not count as a usable bearer.
        EXPECT_TRUE(NVS_IsBearerUsable(0));
        EXPECT_FALSE(NVS_IsBearerUsable(6));
    });
}

TEST_F(NvsSelect, SelectingTheCurrentBearerAnswersTwoAtOnceWithoutAccess) {
    perstest::WithStore([] {
        Start();
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 0, 0, 0, &Record);
        EXPECT_EQ(g_replies, (Replies{{2, 0, 1}}));
        // Bearer 0 is current after a reset, so nothing is acquired: the hook sees type 5 with the
        // new kind, and no type 1.
        EXPECT_EQ(g_hook, (Hooks{{5, 1}}));
        EXPECT_EQ(NVS_GetCurrentKind(), 1u);
        // State 1 is the resting state, to which finished and failed selections return.
        EXPECT_EQ(NVS_GetSelectionState(), 1u);
    });
}

TEST_F(NvsSelect, ExplicitSelectionAcquiresHandsOverJoinsAndTellsTheCpTask) {
    perstest::WithStore([] {
        Start();
        Complete(1);
        Take();
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 1, 0, 0, &Record);
        // Acquire (kind 1), the hand-over from bearer 0, the join, done.
        EXPECT_EQ(g_hook, (Hooks{{1, 1}, {3, 1}, {4, 1}}));
        EXPECT_EQ(g_membership.back(), (std::pair<uint32_t, uint32_t>{1, 2}));
        EXPECT_EQ(g_replies, (Replies{{1, 1, 1}}));
        EXPECT_EQ(API_GetCurrentSessionUnit(), 1u);
        EXPECT_TRUE(NVS_IsNetworkBearerCurrent(1));
        const Posted p = Take();
        // The indication carries the kind asked for, 1, not the kind 4 that was in force before.
        EXPECT_EQ(p.events, (Events{{5, 1, 1, 1}}));
        EXPECT_EQ(p.cp_bearers, (std::vector<uint32_t>{1}));
        // Selecting it again only changes the kind.
        NVS_SelectBearer(NVS_KIND_PLAIN, 1, 0, 0, &Record);
        EXPECT_EQ(g_replies.back(), (Reply{2, 1, 4}));
        EXPECT_TRUE(Take().cp_bearers.empty());
    });
}

TEST_F(NvsSelect, FailedJoinsFallBackToThePreviousBearerThenToBearerZero) {
    perstest::WithStore([] {
        Start();
        Complete(1);
        Complete(2);
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 2, 0, 0, &Record);
        ASSERT_EQ(API_GetCurrentSessionUnit(), 2u);
        // The selection of bearer 2 is just preparation, so its replies, membership requests and
        // messages are dropped before the part under test.
        g_replies.clear();
        g_membership.clear();
        Take();
        // Leave 2 (ok), join 1 (fails), join 2 again (fails), bearer 0.
        g_membership_answers = {1, 0, 0};
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 1, 0, 0, &Record);
        EXPECT_EQ(g_membership, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 1}, {1, 2}, {2, 2}}));
        // The reply names bearer 1, the one asked for, although bearer 0 ends up current. Result 7
        // thus tells the client that its request failed, not where the machine landed.
        EXPECT_EQ(g_replies, (Replies{{7, 1, 1}}));
        EXPECT_EQ(g_hook.back(), (HookCall{4, 1}));
        EXPECT_EQ(API_GetCurrentSessionUnit(), 0u);
        // One message, for the final bearer: neither failed join is passed on to the CP task.
        EXPECT_EQ(Take().cp_bearers, (std::vector<uint32_t>{0}));
        EXPECT_EQ(NVS_GetSelectionState(), 1u);
    });
}

TEST_F(NvsSelect, RequestWhileJoiningIsCarriedOutAfterTheJoin) {
    perstest::WithStore([] {
        Start();
        Complete(1);
        Complete(2);
        Take();
        g_hold_membership = true;
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 1, 0, 0, &Record);
        // State 6 is waiting for the join answer, which Membership is holding back.
        ASSERT_EQ(NVS_GetSelectionState(), 6u);
        // A plain request while joining is refused; an explicit one waits.
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 2, 0, 0, &Record);
        EXPECT_TRUE(g_replies.empty());
        // Must be cleared before the answer below, because that answer starts the join of bearer
        // 2, which Membership then has to answer at once.
        g_hold_membership = false;
        NVS_OnMembershipAnswer(1, 1, 2);
        // Bearer 1 became current on the way, then 2: one answer at the end.
        EXPECT_EQ(g_replies, (Replies{{1, 2, 1}}));
        EXPECT_EQ(API_GetCurrentSessionUnit(), 2u);
        EXPECT_EQ(Take().cp_bearers, (std::vector<uint32_t>{1, 2}));
    });
}

TEST_F(NvsSelect, RefusalsAndFailuresAnswerTheirResults) {
    struct Case {
        const char* name;
        std::vector<uint32_t> access;  // scripted access answers
        uint32_t expected;
    };
    const Case cases[] = {
        {"access refused", {0}, NVS_RESULT_NOT_PERMITTED},
        {"hand-over refused", {1, 0}, NVS_RESULT_HANDOVER_FAILED},
    };
    // Each case gets its own store and a fresh Start, so a refusal in one cannot influence the
    // next.
    for (const Case& c : cases) {
        perstest::WithStore([&c] {
            Start();
            Complete(1);
            // Set after Start, which empties the script.
            g_access_answers = c.access;
            NVS_SelectBearer(NVS_KIND_EXPLICIT, 1, 0, 0, &Record);
            EXPECT_EQ(g_replies, (Replies{{c.expected, 1, 1}})) << c.name;
            EXPECT_EQ(API_GetCurrentSessionUnit(), 0u) << c.name;
            EXPECT_EQ(NVS_GetSelectionState(), 1u) << c.name;
        });
    }
    perstest::WithStore([] {
        // Without the service running (no access hook): 6.
        Start();
        Complete(1);
        NVS_SetAccessHook(nullptr, 0, nullptr);
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 1, 0, 0, &Record);
        // A request turned down before it begins is answered with bearer 4 and kind 0, not with
        // its own values. Compare the supervision timeout below, whose reply names bearer 1 and
        // kind 1.
        EXPECT_EQ(g_replies, (Replies{{6, 4, 0}}));
        // Automatic selection unavailable: bearer 6 gets no answer at all.
        Start(0);
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 6, 0, 0, &Record);
        EXPECT_TRUE(g_replies.empty());
        // While an explicit selection acquires, a plain one is refused with 4.
        Start();
        Complete(1);
        // The hook now keeps the acquire request unanswered, which leaves the first selection
        // pending for both the refusal and the timeout.
        g_hold = true;
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 1, 0, 0, &Record);
        NVS_SelectBearer(NVS_KIND_PLAIN, 0, 0, 0, &Record);
        EXPECT_EQ(g_replies, (Replies{{4, 4, 0}}));
        // The access never answers: 8 after the supervision.
        OS_SleepMs(4100);
        RunPers();
        EXPECT_EQ(g_replies.back(), (Reply{8, 1, 1}));
    });
}

TEST_F(NvsSelect, ClearConfigurationFlagAnswersEightFirstThenProcesses) {
    perstest::WithStore([] {
        Start();
        g_cp_state = 2;  // 0x01821A reads as clear
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 0, 0, 0, &Record);
        // One request produces two replies here: 8 for the clear flag, then the ordinary 2 because
        // bearer 0 is already current. A client must not take the first as the end.
        EXPECT_EQ(g_replies, (Replies{{8, 0, 1}, {2, 0, 1}}));
        g_cp_state = 3;
    });
}

TEST_F(NvsSelect, NextBearerPressesWithinASecondStartOneSelection) {
    perstest::WithStore([] {
        Start();
        Complete(1);
        Complete(2);
        NVS_SelectBearer(NVS_KIND_EXPLICIT, 0, 0, 0, &Record);  // current kind 1
        g_hook.clear();
        Take();
        // A press does not select yet: it moves the candidate on and waits in state 2 for further
        // presses.
        NVS_SelectNextBearer(0, 0);
        EXPECT_EQ(NVS_GetSelectionState(), 2u);
        OS_SleepMs(500);
        RunPers();
        NVS_SelectNextBearer(0, 0);
        OS_SleepMs(900);
        RunPers();
        // 1400 ms have passed since the first press but 900 ms since the second, so nothing may
        // have started. This proves that the second press restarts the wait.
        EXPECT_TRUE(g_hook.empty()) << "still settling";
        OS_SleepMs(200);
        RunPers();
        EXPECT_EQ(g_hook.front(), (HookCall{1, 1}));
        // The second press counts on from candidate 1 and not from current bearer 0, so bearer 2
        // is selected and bearer 1 is skipped.
        EXPECT_EQ(API_GetCurrentSessionUnit(), 2u);
        const Posted p = Take();
        ASSERT_GE(p.events.size(), 2u);
        EXPECT_EQ(p.events.front(), (Event{5, 1, 1, 1}));
        // Each press is indicated at once with its candidate, first 1 and then 2, before any
        // selection is made.
        EXPECT_EQ(p.events[1], (Event{5, 1, 2, 1}));
        // From the last bearer on: automatic selection (6), then bearer 0.
        NVS_SelectNextBearer(0, 0);
        OS_SleepMs(1100);
        RunPers();
        // Automatic selection keeps bearer 2, which is still usable; what changes is the kind,
        // from 1 to 4.
        EXPECT_EQ(API_GetCurrentSessionUnit(), 2u);
        EXPECT_EQ(NVS_GetCurrentKind(), 4u) << "automatic selection took over";
    });
}

TEST_F(NvsSelect, LocationListIsCutToTenEntriesAndCompletesOnce) {
    perstest::WithStore([] {
        Start();
        Bytes m(100, 0);
        *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{100, 0x143A, OS_MSG_KIND_QUEUED};
        // Ten entries of 8 bytes fill offsets 12 to 91, which is all the room before the count at
        // 92.
        for (uint32_t i = 0; i < 10; ++i) be::Put32(&m[12 + i * 8], 2);  // class 2: no bearer of it
        // The count claims 12 entries where ten fit. Unless cut, reading would run on into the
        // count and the completion function behind the entries.
        be::Put16(&m[92], 12);
        be::Put32(&m[96], OS_FnToU32(&Completion));
        NVS_OnLocationList(reinterpret_cast<OS_Message*>(m.data()));
        EXPECT_TRUE(perstest::Reported(104));
        // No bearer of class 2 exists, so the list completes straight away without a selection.
        EXPECT_EQ(g_completions, 1u);
        // A bearer of class 2 completing later does not complete the list again.
        Complete(1, 2);
        RunPers();
        EXPECT_EQ(g_completions, 1u);
        // A list naming an automatic bearer (class 5) selects it.
        Bytes n = m;
        // With a count of 1 just the first entry matters. The other nine still name class 2, which
        // bearer 1 now has, yet bearer 2 is selected.
        be::Put16(&n[92], 1);
        be::Put32(&n[12], 5);
        Complete(2, 5);
        Take();
        NVS_OnLocationList(reinterpret_cast<OS_Message*>(n.data()));
        EXPECT_EQ(API_GetCurrentSessionUnit(), 2u);
        EXPECT_EQ(NVS_GetCurrentKind(), 3u);
        EXPECT_EQ(g_completions, 2u);
        // Selection by a location list has its own kind, 3, and is indicated by event 3 instead of
        // 5.
        EXPECT_EQ(Take().events.back(), (Event{3, 1, 2, 3}));
    });
}

}  // namespace nvs_select_test
