// Selector knobs: the panel's reports as knob events (first report kind 1,
// relative steps), software-set positions with wrap-around and their
// override, the engine's handling (redirect, blocked, locks, the step
// message), and the knob query, description and request messages.
#include <gtest/gtest.h>

#include "gui/gui_popup.h"
#include "drivers/hal_display.h"
#include "tests/mmi/knob_support.h"
#include "mmi_screens/screens/uiscr_engine_links.h"
#include "PicoWindows-1.3/src/pw_window.h"

#include <utility>
#include <vector>

namespace uimmi_knobs_test {

namespace {

using namespace knobtest;
using switchtest::AsMsg;
using switchtest::Msg;
using switchtest::Put32;

class Knobs : public KnobFixture {};

// The panel's first report of a knob is kind 1, later ones kind 2; a knob
// that is not fitted and an unknown knob post nothing; relative knob 0
// posts kind 2 with the steps, negative when turned down.
TEST_F(Knobs, PanelReportsBecomeKnobEvents) {
    OnKnobs(0, [] {
        UIMMI_KnobsInit();  // knob 0 fitted (16 positions), knob 1 not
        const std::vector<UIMMI_KnobEvent> at_start = PostedKnobEvents();
        ASSERT_EQ(at_start.size(), 1u) << "the registration reports knob 0 at once";
        EXPECT_EQ(at_start[0].kind, UIMMI_KNOB_FIRST);
        UIMMI_KnobPanelCallback(0, 3, 1, 1);
        UIMMI_KnobPanelCallback(1, 2, 0, 0);
        UIMMI_KnobPanelCallback(2, 2, 0, 0);
        EXPECT_EQ(PostedKnobEvents(), (std::vector<UIMMI_KnobEvent>{{0, 2, 0, 3, 0}}));

        UIMMI_SetKnob0RelativeMode(1);  // knob 0 may: no identity database
        UIMMI_KnobPanelCallback(0, 7, 2, 3);
        UIMMI_KnobPanelCallback(0, 9, 1, 2);
        EXPECT_EQ(PostedKnobEvents(), (std::vector<UIMMI_KnobEvent>{{0, 2, 1, 7, -3}, {0, 2, 1, 9, 2}}));
    });
}

// A software set of relative knob 0 steps from the stored position with
// wrap-around over 1..16, posts kind 2 with the mode and the delta, and
// stores the new position.
TEST_F(Knobs, SoftwareStepWrapsAround) {
    struct Case {
        uint8_t from;
        int16_t delta;
        uint8_t to;
    } const cases[] = {{2, -3, 15}, {16, 1, 1}, {1, -1, 16}, {5, 32, 5}, {9, -35, 6}};
    for (const Case& c : cases) {
        OnKnobs(0, [&c] {
            UIMMI_KnobsInit();
            PostedKnobEvents();
            Deliver(0, UIMMI_KNOB_SOFT_SET, 0, c.from);  // absolute: stored as it is
            ASSERT_EQ(UIMMI_GetKnobCurrentPosition(0), c.from);
            Bytes m = KnobEvent(0, UIMMI_KNOB_SOFT_SET, 1, 0, c.delta);
            UIMMI_HandleKnobEvent(AsMsg(m));
            EXPECT_EQ(UIMMI_GetKnobCurrentPosition(0), c.to) << int(c.from) << " " << c.delta;
            EXPECT_EQ(PostedKnobEvents(), (std::vector<UIMMI_KnobEvent>{{0, 2, 1, c.to, c.delta}}));
        });
    }
}

// While a software-set position holds, the panel's reports do not move the
// knob: the handler gets the set position; kind 7 releases it and both
// knobs are read again.
TEST_F(Knobs, SoftwarePositionOverridesUntilReleased) {
    Configure(Config{.code0 = 2});  // knob 0: class 1, activation 1
    OnKnobs(0, [] {
        UIMMI_KnobsInit();
        UIMMI_InitKnobFunctions(0);
        UIMMI_SetKnob0Lock(0);
        Pump();
        perstest::Take(OS_TASK_PERS);
        Deliver(0, UIMMI_KNOB_SOFT_SET, 0, 9);
        EXPECT_EQ(UIMMI_GetKnobPosition(0), 9);
        Deliver(0, UIMMI_KNOB_CHANGE, 0, 3);
        EXPECT_EQ(UIMMI_GetKnobCurrentPosition(0), 9);
        EXPECT_EQ(UIMMI_GetKnobPosition(0), 9) << "the handler got the set position";

        Deliver(0, UIMMI_KNOB_SOFT_RELEASE, 0, 0);  // re-reads: the panel's position
        Deliver(0, UIMMI_KNOB_CHANGE, 0, 4);
        EXPECT_EQ(UIMMI_GetKnobCurrentPosition(0), 4);
        EXPECT_EQ(UIMMI_GetKnobPosition(0), 4);
    });
}

// A change sends the notice 0x1C5D (value 3) to node 3 and lights the
// display; a blocked knob does nothing more; without a set lock knob 0's
// event stops; a locked knob refuses kind 2 only, with pop-up 286.
TEST_F(Knobs, BlockedAndLockedKnobs) {
    Configure(Config{.code0 = 2});
    OnKnobs(0, [] {
        UIMMI_KnobsInit();
        UIMMI_InitKnobFunctions(0);
        Pump();
        perstest::Take(OS_TASK_PERS);

        Deliver(0, UIMMI_KNOB_CHANGE, 0, 5);
        const std::vector<Bytes> sent = perstest::Take(OS_TASK_PERS);
        const std::vector<Bytes> notices = perstest::Numbered(sent, UIMMI_MSG_KNOB_NOTICE);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0][8], 3u);
        EXPECT_EQ(be::Get32(&notices[0][12]), 3u);
        EXPECT_TRUE(perstest::Numbered(sent, UIMMI_MSG_KNOB_VALUE).empty()) << "no lock set yet";

        UIMMI_SetKnob0Lock(0);
        Pump();
        EXPECT_EQ(ToPers(UIMMI_MSG_KNOB_VALUE).size(), 1u) << "lock 0: the preset function runs";
        UIMMI_SetKnob0Blocked(1);
        Deliver(0, UIMMI_KNOB_CHANGE, 0, 6);
        EXPECT_TRUE(ToPers(UIMMI_MSG_KNOB_VALUE).empty()) << "blocked";
        UIMMI_SetKnob0Blocked(0);

        UIMMI_SetKnob0Lock(1);
        for (const bool display : {true, false}) {
            SCOPED_TRACE(display ? "display" : "no display");
            UIMMI_SetPanelForTest(display ? 1 : 0, display ? HAL_LCD_WIDTH : 0, display ? HAL_LCD_HEIGHT : 0);
            UIMMI_LinkResetForTest();
            GUI_PopupRequestResetForTest();
            const uint32_t refused = UIMMI_IndicationOnCountForTest(6);
            Deliver(0, UIMMI_KNOB_FIRST, 0, 7);
            EXPECT_EQ(GUI_PopupTextCountForTest() + UIMMI_IndicationOnCountForTest(6) - refused, 0u);
            Deliver(0, UIMMI_KNOB_CHANGE, 0, 7);
            EXPECT_EQ(GUI_PopupTextCountForTest(), display ? 1u : 0u);
            if (display) {
                EXPECT_EQ(GUI_LastPopupTextForTest(), 286u);
            }
            EXPECT_EQ(UIMMI_IndicationOnCountForTest(6) - refused, display ? 0u : 1u);
        }
        UIMMI_SetPanelForTest(1, HAL_LCD_WIDTH, HAL_LCD_HEIGHT);
        EXPECT_TRUE(ToPers(UIMMI_MSG_KNOB_VALUE).empty()) << "locked";
    });
}

// With the redirect flag set, turns go to the screen that owns the knobs as
// codes 5 and 6; switching it off reads the knobs again.
TEST_F(Knobs, RedirectToTheOwningScreen) {
    OnKnobs(0, [] {
        UIMMI_KnobsInit();
        DescribeKnob1();
        PostedKnobEvents();
        // A screen claims the knobs: its window gets each turn as a command
        // event (code, position).
        static std::vector<std::pair<uintptr_t, uintptr_t>> got;
        got.clear();
        Pw_Window screen{};
        screen.event = [](Pw_Event* ev) {
            if (ev->kind == Pw_EV_COMMAND) got.emplace_back(ev->arg1, ev->arg2);
            return 1;
        };
        UISCR_ClaimKnobs(&screen);
        Deliver(0, UIMMI_KNOB_CHANGE, 0, 11);
        Deliver(1, UIMMI_KNOB_CHANGE, 0, 2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], (std::pair<uintptr_t, uintptr_t>{5, 11}));
        EXPECT_EQ(got[1], (std::pair<uintptr_t, uintptr_t>{6, 2}));
        EXPECT_TRUE(PostedKnobEvents().empty()) << "redirected turns run no knob function";

        UISCR_ReleaseKnobs(&screen);
        EXPECT_EQ(UISCR_GetKnobScreen(), nullptr);
        const std::vector<UIMMI_KnobEvent> again = PostedKnobEvents();
        ASSERT_EQ(again.size(), 2u);
        EXPECT_EQ(again[0].knob, 1u);
        EXPECT_EQ(again[1].knob, 0u);
        EXPECT_EQ(again[0].kind, UIMMI_KNOB_FIRST);
    });
}

// Relative knob 0 with lock 0 sends the step message 0x805B (step code,
// delta) in the operational state only; in the lock state events stop.
TEST_F(Knobs, RelativeStepsInTheOperationalState) {
    Configure(Config{.code0 = 4, .act0 = 4});  // class 2, mode 3: relative
    OnKnobs(0, [] {
        UIMMI_KnobsInit();
        UIMMI_InitKnobFunctions(0);
        UIMMI_SetKnob0Lock(0);
        Pump();
        KeptNumbers();
        Deliver(0, UIMMI_KNOB_CHANGE, 1, 4, -2);
        const std::vector<Bytes> steps = perstest::Numbered(EngineKept(), UIMMI_MSG_KNOB_STEP);
        ASSERT_EQ(steps.size(), 1u);
        const Bytes& step = steps[0];
        EXPECT_EQ(step.size(), UIMMI_KNOB_STEP_SIZE);
        EXPECT_EQ(be::Get32(&step[12]), 46u) << "class 2";
        EXPECT_EQ(static_cast<int16_t>(be::Get16(&step[16])), -2);
        KeptNumbers();

        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_START_SCREEN);
        Deliver(0, UIMMI_KNOB_CHANGE, 1, 5, 1);
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_LOCKED);
        Deliver(0, UIMMI_KNOB_CHANGE, 1, 6, 1);
        EXPECT_TRUE(perstest::Numbered(EngineKept(), UIMMI_MSG_KNOB_STEP).empty());
    });
}

// The knob query is answered with a description per fitted knob, addressed
// back to the asker; a description makes knob 1 available; a request
// reports a position with the asked kind, and one with a non-zero
// sub-kind is ignored.
TEST_F(Knobs, QueryDescriptionAndRequest) {
    OnKnobs(0, [] {
        UIMMI_KnobsInit();
        PostedKnobEvents();
        Bytes q = Msg(UIMMI_MSG_KNOB_QUERY, UIMMI_KNOB_QUERY_SIZE, 5);  // from node 5,
        q[11] = 2;                                                      // sub-address 2
        UIMMI_AnswerKnobQuery(AsMsg(q));
        std::vector<Bytes> d = ToPers(UIMMI_MSG_KNOB_DESCRIPTION);
        ASSERT_EQ(d.size(), 1u) << "knob 1 is not fitted";
        EXPECT_EQ(d[0].size(), UIMMI_KNOB_DESCRIPTION_SIZE);
        EXPECT_EQ(d[0][8], 5u);
        EXPECT_EQ(d[0][9], 2u);
        EXPECT_EQ(be::Get32(&d[0][12]), 0u);
        EXPECT_EQ(d[0][16], 16u);

        EXPECT_FALSE(UIMMI_IsKnobAvailable(1));
        DescribeKnob1();
        EXPECT_TRUE(UIMMI_IsKnobAvailable(1));
        EXPECT_FALSE(UIMMI_IsKnobFitted(1));

        Bytes r = Msg(UIMMI_MSG_KNOB_REQUEST, UIMMI_KNOB_REQUEST_SIZE, switchtest::kNode8);
        Put32(r, 12, 1);
        Put32(r, 16, 1);  // sub-kind
        Put32(r, 24, 9);
        UIMMI_HandleKnobRequest(AsMsg(r));
        EXPECT_TRUE(PostedKnobEvents().empty());
        Put32(r, 16, 0);
        UIMMI_HandleKnobRequest(AsMsg(r));
        const std::vector<UIMMI_KnobEvent> e = PostedKnobEvents();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].knob, 1u);
        EXPECT_EQ(e[0].kind, 9u);
    });
}

// The engine's handlers route the knob messages: the common handler (states
// 4..6) applies descriptions and knob events, the remote-panel state answers
// queries and requests.
TEST_F(Knobs, EngineRoutesTheKnobMessages) {
    OnKnobs(0, [] {
        UIMMI_KnobsInit();
        PostedKnobEvents();
        Bytes d = Msg(UIMMI_MSG_KNOB_DESCRIPTION, UIMMI_KNOB_DESCRIPTION_SIZE, switchtest::kNode8);
        Put32(d, 12, 1);
        d[16] = 3;
        UIMMI_EngineHandleMessage(AsMsg(d));
        EXPECT_TRUE(UIMMI_IsKnobAvailable(1));
        Bytes e = KnobEvent(0, UIMMI_KNOB_SOFT_SET, 0, 9, 0);
        UIMMI_EngineHandleMessage(AsMsg(e));
        EXPECT_EQ(UIMMI_GetKnobCurrentPosition(0), 9);
        PostedKnobEvents();

        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_REMOTE_PANEL);
        Bytes q = Msg(UIMMI_MSG_KNOB_QUERY, UIMMI_KNOB_QUERY_SIZE, 5);
        UIMMI_EngineHandleMessage(AsMsg(q));
        EXPECT_EQ(ToPers(UIMMI_MSG_KNOB_DESCRIPTION).size(), 1u);
        Bytes r = Msg(UIMMI_MSG_KNOB_REQUEST, UIMMI_KNOB_REQUEST_SIZE, switchtest::kNode8);
        Put32(r, 24, 2);
        UIMMI_EngineHandleMessage(AsMsg(r));
        const std::vector<UIMMI_KnobEvent> reported = PostedKnobEvents();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].kind, 2u);
        UIMMI_SetEngineStateForTest(UIMMI_ENGINE_OPERATIONAL);
    });
}

}  // namespace

}  // namespace uimmi_knobs_test
