// The vote scan's own machinery on the board models: the event queue and
// its pump, the scan mode machine's table, start and close, the
// vote-channel machine's tuning and holding steps, and the hold rules.
// The voting group is list 1 of the default configuration (three analog
// members); the machines are driven through their events.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_check.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_queue.h"
#include "tests/callproc/scan/scan_support.h"

namespace cp_vote_machines_test {

namespace {

using namespace scantest;

constexpr uint16_t kGroup = 1;

std::vector<std::pair<uint32_t, uint32_t>> g_delivered;
void Observe(uint32_t cls, uint32_t value) { g_delivered.emplace_back(cls, value); }

rftest::Db0 Group() { return rftest::Db0(1); }

// The scan side started and a vote scan started on the group, its start
// event dispatched but nothing pumped.
void StartVote(rftest::Db0 db = Group()) {
    StartScanSide(std::move(db));
    g_reports.clear();
    g_delivered.clear();
    CP_VoteEventsSetObserver(Observe);
    CP_VoteModeStart(kGroup);
}

uint32_t ModeState() { return CP_VoteModeMachineRecord()->state; }
uint32_t ChannelState() { return CP_VoteChannelPeek() != nullptr ? CP_VoteChannelPeek()->state : 99; }

// The events waiting in the queue, oldest first.
std::vector<std::pair<uint32_t, uint32_t>> Queued() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const CP_VoteEventQueue* q = CP_VoteEventsPeek();
    if (q == nullptr || (q->notEmpty == 0 && q->full == 0)) return out;
    uint32_t i = q->read;
    do {
        out.emplace_back(q->ring[i].cls, q->ring[i].value);
        i = (i + 1) % CP_VOTE_QUEUE_SIZE;
    } while (i != q->write);
    return out;
}

void Empty() {
    if (const CP_VoteEventQueue* q = CP_VoteEventsPeek()) {
        auto* w = const_cast<CP_VoteEventQueue*>(q);
        w->read = w->write;
        w->notEmpty = w->full = 0;
    }
}

// The vote-channel machine tuned to its current member (or the selected
// one) and holding it: the tune completes on the models, the activity
// verdict's wait runs out and the machine holds the member.
void HoldCurrent() {
    CP_VoteCheckEnter(0);  // the channel check parked: it takes no event in its initial state
    CP_VoteChannelEnter(4);
    for (int i = 0; i < 300 && ChannelState() != 5; ++i) Wait(10);
    ASSERT_EQ(ChannelState(), 5u);
    Empty();
}

using Events = std::vector<std::pair<uint32_t, uint32_t>>;

size_t Delivered(std::pair<uint32_t, uint32_t> e) {
    size_t n = 0;
    for (const auto& d : g_delivered) n += d == e ? 1 : 0;
    return n;
}

TEST(VoteQueue, RingOfTenFollowUpAndPumpOrder) {
    const Result r = OnTx([] {
        StartVote();
        ASSERT_EQ(ModeState(), CP_VMODE_RUNNING);
        Empty();

        // Ten fit, the eleventh is dropped; one follow-up only.
        for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(CP_ScanQueueEventPair(7, i), 1u) << i;
        EXPECT_EQ(CP_ScanQueueEventPair(7, 10), 0u);
        EXPECT_EQ(CP_VoteEventsPeek()->full, 1);
        EXPECT_EQ(CP_ScanSetPendingEvent(7, 98), 1u);
        EXPECT_EQ(CP_ScanSetPendingEvent(7, 99), 0u);
        // A follow-up stored outside a pump run is discarded by the next run.
        CP_VotePumpEvents();
        Events expected;
        for (uint32_t i = 0; i < 10; ++i) expected.emplace_back(7, i);
        EXPECT_EQ(g_delivered, expected);
        EXPECT_TRUE(CP_VoteScanExists());
        for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(CP_ScanQueueEventPair(7, i), 1u) << i;
        Empty();

        // An action's follow-up comes before what it queued: releasing the
        // held member (28) enters 6, which queues (1, 22) and follows with
        // (2, 25); 25 enters 7, which follows with (2, 25) again, and 2
        // queues (1, 5) behind (1, 22).
        HoldCurrent();
        g_delivered.clear();
        CP_VoteEventsSetObserver(Observe);
        CP_ScanQueueEventPair(CP_VOTE_CLASS_CHANNEL, 28);
        CP_VotePumpEvents();
        ASSERT_GE(g_delivered.size(), 5u);
        EXPECT_EQ(Events(g_delivered.begin(), g_delivered.begin() + 5),
                  (Events{{2, 28}, {2, 25}, {2, 25}, {1, 22}, {1, 5}}));
        EXPECT_EQ(CP_VoteChannelIsHolding(), 0);
        EXPECT_EQ(CP_VoteEventsPeek()->pumping, 0);
        CP_VoteEventsSetObserver(nullptr);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteMode, TableAndItsInvalidEvents) {
    // Dispatched directly, so the other machines do not answer.
    struct Case {
        const char* name;
        std::vector<uint32_t> events;
        uint32_t state;
        uint8_t paused;
        size_t invalid;
    };
    const Case cases[] = {
        {"pause", {1}, CP_VMODE_PAUSING, 1, 0},
        {"pause, settled", {1, 3}, CP_VMODE_PAUSED, 1, 0},
        {"pause while paused", {1, 3, 1}, CP_VMODE_PAUSED, 1, 1},
        {"resume while pausing is remembered", {1, 4}, CP_VMODE_PAUSING_RESUME, 1, 0},
        {"... and resumes when settled", {1, 4, 3}, CP_VMODE_RESUMED, 0, 0},
        {"user selection while paused", {1, 3, 5}, CP_VMODE_PAUSED_USER, 1, 0},
        {"resume from a user selection", {1, 3, 5, 4}, CP_VMODE_RESUMED, 0, 0},
        {"stop while running", {2}, CP_VMODE_STOPPING, 1, 0},
        {"stop while paused ends at once", {1, 3, 2}, CP_VMODE_ENDED, 1, 0},
        {"stop, settled", {2, 3}, CP_VMODE_ENDED, 1, 0},
        {"settled while running", {3}, CP_VMODE_RUNNING, 0, 1},
        {"resume while running", {4}, CP_VMODE_RUNNING, 0, 1},
        {"start while running", {0}, CP_VMODE_RUNNING, 0, 1},
    };
    const Result r = OnTx([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            StartVote();
            ASSERT_EQ(ModeState(), CP_VMODE_RUNNING);
            for (uint32_t e : c.events) CP_VoteModeDispatch(e);
            EXPECT_EQ(ModeState(), c.state);
            EXPECT_EQ(CP_VoteModePeek()->paused, c.paused);
            EXPECT_EQ(Reports(CP_ERR_VOTE_MODE_INVALID), c.invalid);
            CP_VoteScanClose();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Every cell of the next-state table: the machine put in each state and
// handed each event, dispatched directly so the other machines do not
// answer. A cell that is not a state is reported (352) and changes nothing;
// the entry actions of states 2 to 6 set the paused flag, those of 1 and 7
// clear it, and that of 0 leaves it.
TEST(VoteMode, EveryCellOfTheTable) {
    constexpr uint32_t X = 99;  // invalid
    constexpr uint32_t kNext[8][6] = {
        {1, X, X, 0, X, X},  // ended
        {X, 2, 4, X, X, X},  // running
        {X, X, 4, 5, 3, X},  // pausing
        {X, X, 4, 7, X, X},  // pausing, resume pending
        {X, X, 4, 0, X, X},  // stopping
        {X, X, 0, X, 7, 6},  // paused
        {X, X, 4, X, 7, 6},  // paused on a user selection
        {X, 2, 4, X, X, X},  // resumed
    };
    constexpr uint8_t kUnchanged = 0xA5;
    constexpr uint8_t kPausedAfter[8] = {kUnchanged, 0, 1, 1, 1, 1, 1, 0};
    const Result r = OnTx([&] {
        StartVote();
        auto* machine = const_cast<FsmRecord*>(CP_VoteModeMachineRecord());
        auto* record = const_cast<CP_VoteMode*>(CP_VoteModePeek());
        for (uint32_t state = 0; state < 8; ++state) {
            for (uint32_t event = 0; event < 6; ++event) {
                const uint32_t next = kNext[state][event];
                machine->state = state;
                record->paused = kUnchanged;
                g_reports.clear();
                CP_VoteModeDispatch(event);
                Empty();
                EXPECT_EQ(ModeState(), next == X ? state : next) << "state " << state << " event " << event;
                EXPECT_EQ(Reports(CP_ERR_VOTE_MODE_INVALID), next == X ? 1u : 0u)
                    << "state " << state << " event " << event;
                EXPECT_EQ(record->paused, next == X ? kUnchanged : kPausedAfter[next])
                    << "state " << state << " event " << event;
            }
        }
        CP_VoteScanClose();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteMode, WhatTheStatesTellTheOtherMachines) {
    const Result r = OnTx([] {
        StartVote();
        Wait(0);
        const std::vector<std::string> started = Notes();
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].substr(0, 5), "0C17:");
        Empty();
        CP_VoteModeDispatch(1);  // pausing
        EXPECT_EQ(Queued(), (Events{{2, 26}, {1, 17}}));
        Empty();
        CP_VoteModeDispatch(3);  // paused
        EXPECT_EQ(Queued(), Events{});
        Wait(0);
        EXPECT_EQ(Notes(), std::vector<std::string>{"0C1A:" + std::to_string(kGroup)});
        CP_VoteModeDispatch(5);  // a user selection restarts the selection
        EXPECT_EQ(Queued(), (Events{{2, 24}}));
        Empty();
        CP_VoteModeDispatch(4);  // resumed
        EXPECT_EQ(Queued(), (Events{{2, 27}, {1, 18}}));
        Wait(0);
        EXPECT_EQ(Notes(), std::vector<std::string>{"0C1B:" + std::to_string(kGroup)});
        EXPECT_TRUE(CP_VoteModeIsActive());
        CP_VoteScanClose();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteMode, ActiveAnswerByState) {
    const Result r = OnTx([] {
        StartVote();
        EXPECT_TRUE(CP_VoteModeIsActive());
        CP_VoteModeDispatch(1);
        EXPECT_TRUE(CP_VoteModeIsActive());  // pausing
        CP_VoteModeDispatch(3);
        EXPECT_FALSE(CP_VoteModeIsActive());  // paused
        CP_VoteModeDispatch(5);
        EXPECT_TRUE(CP_VoteModeIsActive());  // paused on a user selection, nothing held
        HoldCurrent();
        EXPECT_FALSE(CP_VoteModeIsActive());  // ... holding the selected member
        EXPECT_TRUE(CP_VoteScanIsHolding());
        CP_VoteScanClose();
        EXPECT_FALSE(CP_VoteModeIsActive());
        EXPECT_FALSE(CP_VoteScanExists());
        EXPECT_FALSE(CP_VoteScanIsHolding());
        EXPECT_TRUE(CP_VoteModeOption());  // no vote scan: true
        // The machine record stays, no longer running: a late event is dropped.
        EXPECT_EQ(CP_VoteModeMachineRecord()->running, 0u);
        g_reports.clear();
        CP_VoteModeDispatch(1);
        EXPECT_EQ(Reports(CP_ERR_VOTE_MODE_INVALID), 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteMode, AGroupWithOneAvailableMemberLeavesNothingBehind) {
    const Result r = OnTx([] {
        // Ring of one: record 9 links to itself.
        StartVote(Group().Set(0x011202, 9, {9}));
        Wait(0);
        EXPECT_EQ(Notes(), (std::vector<std::string>{"0C18:" + std::to_string(kGroup) + ",0"}));
        EXPECT_FALSE(CP_VoteScanExists());
        EXPECT_EQ(CP_VoteEventsPeek(), nullptr);
        EXPECT_EQ(CP_VoteChannelPeek(), nullptr);
        EXPECT_EQ(CP_VoteHoldPeek(), nullptr);
        EXPECT_EQ(CP_VoteGetList(), nullptr);
        EXPECT_FALSE(CP_VoteHoldResumeTimerRunning());
        EXPECT_EQ(CP_VoteModeMachineRecord()->running, 0u);
        // A later vote start on the full group runs again.
        StartVote();
        EXPECT_EQ(ModeState(), CP_VMODE_RUNNING);
        EXPECT_TRUE(CP_VoteScanExists());
        CP_VoteScanClose();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

uint32_t g_stops = 0;
void StopDone() { ++g_stops; }

TEST(VoteMode, AStopWhilePausedEndsAtTheNextPump) {
    const Result r = OnTx([] {
        StartVote();
        CP_VoteModeDispatch(1);
        CP_VoteModeDispatch(3);
        ASSERT_EQ(ModeState(), CP_VMODE_PAUSED);
        Empty();
        Wait(0);
        Notes();
        g_stops = 0;
        CP_VoteSetStopCallback(StopDone);
        CP_ScanQueueEventPair(CP_VOTE_CLASS_MODE, 1);  // stop
        CP_VotePumpEvents();
        EXPECT_FALSE(CP_VoteScanExists());
        EXPECT_EQ(CP_VoteEventsPeek(), nullptr);
        Wait(0);
        EXPECT_EQ(Notes(), std::vector<std::string>{"0C19:" + std::to_string(kGroup)});
        EXPECT_EQ(g_stops, 1u);
        // The callback is forgotten once called.
        CP_VoteScanNotifyEnd();
        EXPECT_EQ(g_stops, 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteMode, RfValueAccessorsWithoutAScan) {
    const Result r = OnTx([] {
        StartScanSide();
        g_reports.clear();
        CP_VoteModeStoreReport(1, 2, 3);
        CP_VoteModeStoreCurrent();
        EXPECT_EQ(CP_VoteModeRfState(), 0u);
        EXPECT_EQ(CP_VoteModeWord(), 0u);
        EXPECT_EQ(Reports(CP_ERR_VOTE_STORE_REPORT), 1u);
        EXPECT_EQ(Reports(CP_ERR_VOTE_STORE_CURRENT), 1u);
        EXPECT_EQ(Reports(CP_ERR_VOTE_RF_STATE), 1u);
        EXPECT_EQ(Reports(CP_ERR_VOTE_MODE_WORD), 1u);
        EXPECT_TRUE(CP_VoteSystemIsNonDigital());
        EXPECT_FALSE(CP_VoteSystemIsFull());

        StartVote();
        EXPECT_EQ(CP_VoteSystem(), 1u);
        CP_VoteModeStoreReport(1, 0, 2);
        EXPECT_EQ(CP_VoteModeRfState(), 1u);
        EXPECT_TRUE(CP_VoteModeWordOneOrTwo());
        EXPECT_FALSE(CP_VoteModeWordIsOne());
        CP_VoteScanClose();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteChannel, AFailedTuneWaitsAndGivesUp) {
    const Result r = OnTx([] {
        StartVote();
        Empty();
        // An entry beyond the member count cannot be tuned.
        CP_VoteChannelSelect(40);
        CP_ScanQueueEventPair(CP_VOTE_CLASS_CHANNEL, 27);  // 1 ignores it
        CP_VotePumpEvents();
        EXPECT_EQ(ChannelState(), 1u);
        CP_VoteChannelEnter(9);
        Empty();
        CP_ScanQueueEventPair(CP_VOTE_CLASS_CHANNEL, 27);  // 9 -> tune
        CP_VotePumpEvents();
        EXPECT_EQ(ChannelState(), 10u);
        EXPECT_EQ(CP_VoteChannelPeek()->selectionPending, 0);
        // The 100 ms timer; its expiry goes to the machine as 34, and 11
        // stops the vote scan.
        g_delivered.clear();
        std::vector<uint16_t> before = g_scan_msgs;
        Wait(90);
        EXPECT_EQ(Count(g_scan_msgs, CP_VOTE_MSG_CHANNEL_TIMER), Count(before, CP_VOTE_MSG_CHANNEL_TIMER));
        Wait(20);
        EXPECT_EQ(Count(g_scan_msgs, CP_VOTE_MSG_CHANNEL_TIMER), Count(before, CP_VOTE_MSG_CHANNEL_TIMER) + 1);
        EXPECT_EQ(Delivered({2, 34}), 1u);
        EXPECT_EQ(Delivered({0, 1}), 1u);
        EXPECT_FALSE(CP_VoteScanExists());
        Wait(0);
        const std::vector<std::string> notes = Notes();
        EXPECT_NE(std::find(notes.begin(), notes.end(), "0C19:" + std::to_string(kGroup)), notes.end());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteChannel, TuningChoosesForcedThenSelectedThenCurrent) {
    const Result r = OnTx([] {
        StartVote();
        const uint16_t member1 = CP_VoteGetMember(1);
        CP_VoteChannelSelect(2);
        CP_VoteChannelForce(member1);
        CP_VoteChannelEnter(4);
        EXPECT_EQ(CP_VoteGetList()->tunedEntry, 1);
        EXPECT_EQ(CP_VoteChannelPeek()->request.rx.rule, 0u);  // forced: no activity wait
        CP_VoteChannelEnter(4);
        EXPECT_EQ(CP_VoteGetList()->tunedEntry, 2);
        EXPECT_EQ(CP_VoteChannelPeek()->request.rx.rule, 1u);  // option clear
        CP_VoteChannelEnter(4);
        EXPECT_EQ(CP_VoteGetList()->tunedEntry, CP_VoteChannelCurrent());
        // An unknown member and 0xFFFF force nothing.
        CP_VoteChannelForce(0xFFFF);
        CP_VoteChannelForce(77);
        EXPECT_EQ(CP_VoteChannelPeek()->forced, CP_VOTE_NO_ENTRY);
        CP_VoteScanClose();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Every cell of the vote-channel machine's transitions: the machine put in
// each state and handed each class-2 event directly; a cell not listed
// leaves the state as it was. The check machine is parked and whatever the
// entry actions queue is dropped.
TEST(VoteChannel, EveryCellOfTheTransitions) {
    constexpr uint32_t X = 99;  // ignored
    // Events 24 .. 35.
    constexpr uint32_t kNext[14][12] = {
        {X, X, X, X, X, X, X, X, X, X, X, X},     // 0
        {3, 2, X, X, X, X, X, X, X, X, X, X},     // 1
        {3, X, X, X, X, 4, X, X, X, X, X, 5},     // 2
        {X, X, 8, X, X, 4, X, X, X, X, X, X},     // 3
        {X, X, 8, X, X, X, 12, 10, X, X, X, X},   // 4
        {5, 7, 9, 5, 6, X, X, X, X, X, X, X},     // 5
        {X, 7, X, X, X, X, X, X, X, X, X, X},     // 6
        {X, 2, X, X, X, X, X, X, X, X, X, X},     // 7
        {4, X, X, X, X, 9, 9, 9, X, X, 9, X},     // 8
        {4, 2, X, 4, X, X, X, X, X, X, X, X},     // 9
        {X, X, 8, X, X, X, 4, X, X, X, 11, X},    // 10
        {X, X, 9, X, X, X, X, X, X, X, X, X},     // 11
        {4, X, 9, X, X, X, X, X, 5, 13, 5, X},    // 12
        {X, 7, X, X, 6, X, X, X, X, 4, X, X},     // 13
    };
    const Result r = OnTx([&] {
        StartVote();
        CP_VoteCheckEnter(0);
        auto* record = const_cast<CP_VoteChannel*>(CP_VoteChannelPeek());
        auto* list = const_cast<CP_VoteList*>(CP_VoteGetList());
        for (uint32_t state = 0; state < 14; ++state) {
            for (uint32_t e = 0; e < 12; ++e) {
                record->state = state;
                list->pendingEntry = 0;
                CP_VoteChannelOnEvent(24 + e);
                Empty();
                const uint32_t next = kNext[state][e];
                EXPECT_EQ(ChannelState(), next == X ? state : next) << "state " << state << " event " << 24 + e;
            }
        }
        // Listening after a forced tune (no activity wait) follows with 32:
        // the member is held.
        record->state = 4;
        list->pendingEntry = 0;
        record->request.rx.rule = 0;
        CP_ScanQueueEventPair(CP_VOTE_CLASS_CHANNEL, 30);
        CP_VotePumpEvents();
        EXPECT_EQ(ChannelState(), 5u);
        CP_VoteScanClose();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteChannel, HoldingPostsTheMemberAndAChangedCurrent) {
    const Result r = OnTx([] {
        StartVote();
        Wait(0);
        Notes();
        g_pers_bytes.clear();
        CP_VoteChannelSelect(2);
        HoldCurrent();
        EXPECT_EQ(CP_VoteChannelCurrent(), 2);
        EXPECT_EQ(CP_VoteChannelIsHolding(), 1);
        Wait(0);
        std::vector<uint16_t> numbers;
        for (const std::vector<uint8_t>& m : g_pers_bytes) numbers.push_back(uint16_t(m[2] | m[3] << 8));
        const std::vector<uint16_t> expected{0x0C22, 0x0C20};
        std::vector<uint16_t> vote;
        for (uint16_t n : numbers) {
            if (n == 0x0C22 || n == 0x0C20) vote.push_back(n);
        }
        EXPECT_EQ(vote, expected);
        CP_VoteScanClose();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---- hold rules

TEST(VoteHold, ResumeTimesAndTheOption) {
    struct Case {
        uint32_t option, resume, expectMs;
    };
    const Case cases[] = {
        {0, 0, 500}, {0, 1, 500}, {0, 499, 500}, {0, 500, 500}, {0, 2000, 2000}, {1, 0, 0}, {1, 300, 300},
    };
    const Result r = OnTx([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.option) + "/" + std::to_string(c.resume));
            StartVote(Group().Set(0x011032, kGroup, {c.option}).Set(0x011004, kGroup, {c.resume}).Set(
                0x011005, kGroup, {c.resume}));
            EXPECT_EQ(CP_VoteHoldPeek()->resumeMs, c.expectMs);
            EXPECT_EQ(CP_VoteHoldPeek()->resumeUserMs, c.expectMs);
            CP_VoteScanClose();
        }
        // A member held with the option clear runs the raised time; with
        // the option set and a time of 0 it is let go as soon as it is held.
        StartVote(Group().Set(0x011005, kGroup, {0}));
        HoldCurrent();
        EXPECT_TRUE(CP_VoteHoldResumeTimerRunning());
        CP_VoteScanClose();
        StartVote(Group().Set(0x011032, kGroup, {1}).Set(0x011005, kGroup, {0}));
        g_delivered.clear();
        CP_VoteChannelEnter(4);
        for (int i = 0; i < 300 && Delivered({2, 25}) == 0; ++i) Wait(10);
        EXPECT_GE(Delivered({2, 25}), 1u);
        EXPECT_EQ(CP_VoteChannelIsHolding(), 0);
        EXPECT_FALSE(CP_VoteHoldResumeTimerRunning());
        CP_VoteScanClose();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteHold, AQuietChannelIsReleasedAfterTheResumeTimeUnlessHeld) {
    const Result r = OnTx([] {
        StartVote(Group().Set(0x011005, kGroup, {1000}));
        HoldCurrent();
        // Quiet: the resume timer runs out and the member is let go.
        CP_VoteHoldRestart();
        Wait(1020);
        EXPECT_EQ(CP_VoteChannelIsHolding(), 0);
        EXPECT_EQ(Count(g_scan_msgs, CP_VOTE_MSG_RESUME_DUE), 1u);

        // The user changed channel: however long it stays quiet, nothing
        // is released, until the user lets go.
        HoldCurrent();
        CP_VoteHoldOnUserChannel();
        CP_VoteHoldRestart();
        Wait(5000);
        EXPECT_EQ(CP_VoteChannelIsHolding(), 1);
        EXPECT_FALSE(CP_VoteHoldResumeTimerRunning());
        EXPECT_EQ(CP_VoteHoldIsUserHeld(), 1);
        // Blocked from outside as well: the user's release starts no timer.
        CP_VoteHoldBlock(nullptr);
        CP_VoteHoldUserRelease(0);
        EXPECT_FALSE(CP_VoteHoldResumeTimerRunning());
        CP_VoteHoldUnblock(nullptr);
        EXPECT_TRUE(CP_VoteHoldResumeTimerRunning());  // the user-change time (3000 ms)
        Wait(2900);
        EXPECT_EQ(CP_VoteChannelIsHolding(), 1);
        Wait(200);
        EXPECT_EQ(CP_VoteChannelIsHolding(), 0);
        CP_VoteScanClose();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteHold, HoldTimeAfterATransmission) {
    const Result r = OnTx([] {
        // Hold time 0: the hold-time check never answers and no timer runs.
        StartVote(Group().Set(0x011015, kGroup, {0}));
        HoldCurrent();
        EXPECT_FALSE(CP_VoteHoldTimeCheck());
        CP_VoteHoldStartHoldTimer();
        EXPECT_FALSE(CP_VoteHoldHoldTimerRunning());
        CP_VoteScanClose();

        // Hold time 2 s: the channel check's start of it runs the timer;
        // its expiry arms the hold again.
        StartVote(Group().Set(0x011015, kGroup, {2}));
        HoldCurrent();
        CP_VoteHoldStartHoldTimer();
        EXPECT_EQ(CP_VoteHoldPeek()->holdArmed, 0);
        EXPECT_TRUE(CP_VoteHoldHoldTimerRunning());
        Wait(2010);
        EXPECT_EQ(Count(g_scan_msgs, CP_VOTE_MSG_HOLD_DUE), 1u);
        EXPECT_EQ(CP_VoteHoldPeek()->holdArmed, 1);
        CP_VoteScanClose();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The user's release: a member whose hold time has not run out goes back to
// the resume timer, one whose hold is armed is let go at once. A release
// request lets it go at once with talk-back, else through the resume timer.
TEST(VoteHold, ReleasesByTheUserAndByRequest) {
    const Result r = OnTx([] {
        StartVote(Group().Set(0x011005, kGroup, {1000}));
        HoldCurrent();
        CP_VoteHoldStartHoldTimer();  // hold armed clear
        g_delivered.clear();
        CP_VoteHoldUserRelease(0);
        EXPECT_EQ(Delivered({2, 28}), 0u);
        EXPECT_TRUE(CP_VoteHoldResumeTimerRunning());
        const_cast<CP_VoteHoldRules*>(CP_VoteHoldPeek())->holdArmed = 1;
        CP_VoteHoldUserRelease(0);
        EXPECT_GE(Delivered({2, 28}), 1u);
        CP_VoteScanClose();

        for (uint32_t talk_back : {0u, 1u}) {
            StartVote(Group().Set(0x011005, kGroup, {1000}).Set(0x01101C, kGroup, {talk_back}));
            HoldCurrent();
            g_delivered.clear();
            CP_VoteHoldReleaseRequest();
            EXPECT_EQ(Delivered({2, 25}) != 0, talk_back == 1) << talk_back;  // released at once
            EXPECT_EQ(CP_VoteHoldResumeTimerRunning(), talk_back == 0) << talk_back;
            CP_VoteScanClose();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A pause through the queue, settled by hand when the other machines have
// nothing to settle.
void PauseAndSettle() {
    CP_ScanQueueEventPair(CP_VOTE_CLASS_MODE, 0);
    CP_VotePumpEvents();
    if (ModeState() == CP_VMODE_PAUSING) {
        CP_ScanQueueEventPair(CP_VOTE_CLASS_MODE, 2);
        CP_VotePumpEvents();
    }
    ASSERT_EQ(ModeState(), CP_VMODE_PAUSED);
}

TEST(VoteHold, ASuspendDeferredWhilePausedIsReplayedOnce) {
    const Result r = OnTx([] {
        StartVote();
        PauseAndSettle();
        CP_VoteHoldSuspend();
        EXPECT_EQ(Queued(), Events{});
        EXPECT_EQ(CP_VoteHoldPeek()->deferredSuspend, 1);
        g_delivered.clear();
        CP_ScanQueueEventPair(CP_VOTE_CLASS_MODE, 3);  // resume: the suspend is replayed
        CP_VotePumpEvents();
        EXPECT_EQ(Delivered({2, 27}), 1u);
        EXPECT_EQ(Delivered({2, 24}), 1u);
        EXPECT_EQ(CP_VoteHoldIsSuspended(), 1);
        // A later pause and resume does not suspend again.
        PauseAndSettle();
        g_delivered.clear();
        CP_ScanQueueEventPair(CP_VOTE_CLASS_MODE, 3);
        CP_VotePumpEvents();
        EXPECT_EQ(Delivered({2, 27}), 1u);
        EXPECT_EQ(Delivered({2, 24}), 0u);
        CP_VoteScanClose();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_vote_machines_test
