// The table-driven state machine: the codes of a 3-state, 4-event table, the
// start forms, nested dispatch, the options of the instances and the form
// whose records are passed with the event.
#include <gtest/gtest.h>

#include <string>

#include "callproc/core/fsm_table.h"
#include "drivers/driver_support.h"
#include "system/syserr.h"

namespace fsm_table_test {

namespace {

using drvtest::OnBoard;

std::string g_log;

void Act0();
void Act1();

// 3 states x 4 events: 3 = S and 8 > S+4 are ignored like 4; 5 is invalid;
// 6 and 7 are unexpected. State 2 has no action.
struct Base {
    static constexpr uint32_t kStates = 3, kEvents = 4;
    static constexpr uint32_t kNext[3][4] = {
        {1, 2, 0, 4},
        {3, 4, 5, 8},
        {6, 7, 0, 1},
    };
    static constexpr FsmAction* kActions[3] = {Act0, Act1, nullptr};
};
struct Plain : Base {
    static constexpr FsmOptions kOptions{.invalidNumber = 777, .historySize = 4};
};
using M = FsmTable<Plain>;

void Act0() { g_log += "0"; }
void Act1() {
    g_log += "1<";
    g_log += std::to_string(M::LastEvent());
    g_log += ">";
}

void Fresh() {
    M::ResetForTest();
    g_log.clear();
}

TEST(FsmTable, EventBeforeStartIsDropped) {
    Fresh();
    M::Dispatch(0);
    M::Dispatch(99);  // not even checked
    EXPECT_EQ(M::Record().state, 0u);
    EXPECT_EQ(M::Record().running, 0u);
    EXPECT_EQ(M::LastEvent(), 5u);
    EXPECT_EQ(g_log, "");
    EXPECT_EQ(M::Machine(), nullptr);
}

TEST(FsmTable, StartTransitionsAndNullAction) {
    Fresh();
    M::Start();
    EXPECT_EQ(g_log, "0");  // the initial action, not through the dispatch
    EXPECT_EQ(M::LastEvent(), 5u);
    EXPECT_NE(M::Record().running, 0u);
    EXPECT_EQ(M::Machine(), &M::Record());
    M::Start();  // a second start changes nothing
    EXPECT_EQ(g_log, "0");

    M::Dispatch(1);  // to state 2, whose action slot is null: nothing happens
    EXPECT_EQ(M::Record().state, 0u);
    M::Dispatch(2);  // to the current state: its action runs again
    EXPECT_EQ(g_log, "00");
    EXPECT_EQ(M::Record().state, 0u);
    EXPECT_EQ(M::Record().prevState, 0u);
    M::Dispatch(0);  // the new state is in place before the action runs
    EXPECT_EQ(g_log, "001<0>");
    EXPECT_EQ(M::Record().state, 1u);
    EXPECT_EQ(M::Record().prevState, 0u);
    EXPECT_EQ(M::LastEvent(), 5u);
}

TEST(FsmTable, CodesOfThreeStatesAndFourEvents) {
    const auto r = OnBoard([] {
        Fresh();
        M::Start();
        M::Dispatch(0);  // state 1
        g_log.clear();
        for (uint32_t event : {0u, 1u, 3u}) {  // codes 3, 4, 8: ignored
            M::Dispatch(event);
            EXPECT_EQ(M::Record().state, 1u);
            EXPECT_EQ(M::LastEvent(), 5u);
        }
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        M::Dispatch(2);  // code 5: reported with the state and the event
        ASSERT_EQ(SYSERR_RecentCount(), 1u);
        EXPECT_EQ(SYSERR_RecentAt(0)->code, 777u);
        EXPECT_EQ(SYSERR_RecentAt(0)->aux1, 1u);
        EXPECT_EQ(SYSERR_RecentAt(0)->aux2, 2u);
        EXPECT_EQ(M::Record().state, 1u);
        EXPECT_EQ(M::LastEvent(), 5u);
        EXPECT_EQ(g_log, "");
        // Only the invalid dispatch and the transition to 1 are kept.
        ASSERT_EQ(M::HistoryCount(), 2u);
        EXPECT_EQ(M::HistoryAt(0).code, 1u);
        EXPECT_EQ(M::HistoryAt(1).event, 2u);
        EXPECT_EQ(M::HistoryAt(1).code, 5u);
        EXPECT_EQ(M::HistoryAt(1).running, M::Record().running);
    });
    EXPECT_FALSE(r.fatal);
}

// Codes 6 and 7, an event above the last one, a state out of range: fatal
// stops quoting the state and the event.
TEST(FsmTable, UnexpectedAndOutOfRangeStop) {
    struct Case {
        uint32_t event;
        bool corrupt_state;
        uint32_t code, info;
    };
    for (const Case c : {Case{0, false, 2, 0}, Case{1, false, 2, 1}, Case{4, false, 2, 4}, Case{2, true, 9, 2}}) {
        const auto r = OnBoard([c] {
            Fresh();
            M::Start();
            // No event leads into state 2 (its action slot is null): put
            // the record there directly.
            M::Start(const_cast<FsmRecord*>(&M::Record()), 2, false);
            if (c.corrupt_state) const_cast<FsmRecord&>(M::Record()).state = 9;
            M::Dispatch(c.event);
            ADD_FAILURE() << "no stop for event " << c.event;
        });
        EXPECT_TRUE(r.fatal) << c.event;
        EXPECT_EQ(r.code, c.code) << c.event;
        EXPECT_EQ(r.info, c.info) << c.event;
    }
}

// Event 0 enters state 1, whose action raises event 1 (to state 2).
struct Nest {
    static constexpr uint32_t kStates = 3, kEvents = 2;
    static constexpr uint32_t kNext[3][2] = {{1, 4}, {4, 2}, {4, 4}};
    static void A1() {
        g_log += "1<";
        FsmTable<Nest>::Dispatch(1);
        g_log += std::to_string(FsmTable<Nest>::Record().state) + std::to_string(FsmTable<Nest>::LastEvent()) + ">";
    }
    static void A2() {
        g_log += "2(" + std::to_string(FsmTable<Nest>::Record().prevState) +
                 std::to_string(FsmTable<Nest>::LastEvent()) + ")";
    }
    static constexpr FsmAction* kActions[3] = {nullptr, A1, A2};
    static constexpr FsmOptions kOptions{.invalidNumber = 1};
};

TEST(FsmTable, RaisedEventIsHandledInTheNewStateFirst) {
    g_log.clear();
    using N = FsmTable<Nest>;
    N::ResetForTest();
    N::Start();
    N::Dispatch(0);
    // The inner dispatch ran in state 1 and to its end (lastEvent back at the
    // sentinel 3) before the outer action went on.
    EXPECT_EQ(g_log, "1<2(11)23>");
    EXPECT_EQ(N::Record().state, 2u);
    EXPECT_EQ(N::Record().prevState, 1u);
    EXPECT_EQ(N::LastEvent(), 3u);
}

// The per-instance options: start without the action, invalid fatal or
// silent, unexpected as a report, events above the last ignored, one
// exempt event.
struct NoStartAction : Base {
    static constexpr FsmOptions kOptions{.initialState = 1, .startRunsAction = false, .invalidNumber = 1};
};
struct InvalidFatal : Base {
    static constexpr FsmOptions kOptions{.initialState = 1, .invalid = FsmInvalidMode::kFatal};
};
struct Quiet : Base {
    static constexpr FsmOptions kOptions{.initialState = 1,
                                         .invalid = FsmInvalidMode::kSilent,
                                         .unexpected = FsmUnexpectedMode::kReport,
                                         .unexpectedNumber = 933,
                                         .historySize = 2,
                                         .eventsAboveIgnored = true};
};
struct Exempt : Base {
    static constexpr FsmOptions kOptions{.initialState = 1, .invalidNumber = 626, .exemptEvent = 2};
};

TEST(FsmTable, InstanceOptions) {
    const auto r = OnBoard([] {
        Fresh();
        FsmTable<NoStartAction>::Start();
        EXPECT_EQ(g_log, "");
        EXPECT_EQ(FsmTable<NoStartAction>::Record().state, 1u);

        FsmTable<Quiet>::Start();
        EXPECT_EQ(g_log, "1<5>");
        FsmTable<Quiet>::Dispatch(2);   // invalid, silent
        FsmTable<Quiet>::Dispatch(77);  // above the last event: ignored
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        EXPECT_EQ(FsmTable<Quiet>::LastEvent(), 5u);
        FsmTable<Quiet>::Start(const_cast<FsmRecord*>(&FsmTable<Quiet>::Record()), 2, false);
        FsmTable<Quiet>::Dispatch(1);  // unexpected: a report, no stop
        ASSERT_EQ(SYSERR_RecentCount(), 1u);
        EXPECT_EQ(SYSERR_RecentAt(0)->code, 933u);
        EXPECT_EQ(SYSERR_RecentAt(0)->aux1, 2u);
        EXPECT_EQ(SYSERR_RecentAt(0)->aux2, 1u);
        // The ring of 2 keeps the last two kept dispatches; the ignored
        // event 77 is not among them.
        ASSERT_EQ(FsmTable<Quiet>::HistoryCount(), 2u);
        EXPECT_EQ(FsmTable<Quiet>::HistoryAt(0).event, 2u);
        EXPECT_EQ(FsmTable<Quiet>::HistoryAt(1).event, 1u);
        EXPECT_EQ(FsmTable<Quiet>::HistoryAt(1).code, 7u);

        FsmTable<Exempt>::Start();
        FsmTable<Exempt>::Dispatch(2);  // exempt: no report
        EXPECT_EQ(SYSERR_RecentCount(), 1u);
    });
    EXPECT_FALSE(r.fatal);

    const auto f = OnBoard([] {
        FsmTable<InvalidFatal>::Start();
        FsmTable<InvalidFatal>::Dispatch(2);
    });
    EXPECT_TRUE(f.fatal);
    EXPECT_EQ(f.code, 1u);
    EXPECT_EQ(f.info, 2u);
}

// Records passed with the event: one table, each record keeps its own state
// and running marker; the actions see which record they run for; one
// lastEvent for all.
FsmRecord g_outputs[2];
std::string g_seen;
struct Shared {
    static constexpr uint32_t kStates = 2, kEvents = 2;
    static constexpr uint32_t kNext[2][2] = {{1, 3}, {3, 0}};
    static void Enter0() { g_seen += "a" + std::to_string(FsmTable<Shared>::Current() - g_outputs); }
    static void Enter1() { g_seen += "b" + std::to_string(FsmTable<Shared>::Current() - g_outputs); }
    static constexpr FsmAction* kActions[2] = {Enter0, Enter1};
    static constexpr FsmOptions kOptions{.invalidNumber = 404};
};

TEST(FsmTable, SharedTableKeepsEachRecordsState) {
    using O = FsmTable<Shared>;
    O::Dispatch(&g_outputs[0], 0);  // not started: dropped
    EXPECT_EQ(g_outputs[0].state, 0u);
    O::Start(&g_outputs[0], 0, true, 0x100);
    O::Start(&g_outputs[1], 1, false, 0x200);
    EXPECT_EQ(g_seen, "a0");
    O::Dispatch(&g_outputs[0], 0);
    O::Dispatch(&g_outputs[1], 1);
    EXPECT_EQ(g_seen, "a0b0a1");
    EXPECT_EQ(g_outputs[0].state, 1u);
    EXPECT_EQ(g_outputs[1].state, 0u);
    EXPECT_EQ(g_outputs[0].running, 0x100u);
    EXPECT_EQ(g_outputs[1].running, 0x200u);
    EXPECT_EQ(O::LastEvent(), 3u);
    EXPECT_EQ(O::Current(), nullptr);
}

}  // namespace

}  // namespace fsm_table_test
