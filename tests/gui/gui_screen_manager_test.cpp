// The screen manager on a test board: the display-update cycle and its
// count, deferred painting (parents before children, one draw per marked
// widget), the queued refresh, the last key, the control-head keys, and
// signals while the GUI is down.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gui/gui_popup.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_theme.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "system/os_heap.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/storage/default_config_image.h"

namespace gui_screen_manager_test {

namespace {

using displaytest::OnDisplay;

std::vector<uint32_t> g_painted;  // node ids in drawing order
std::vector<uint32_t> g_events;   // event kinds seen by the top screen

void PaintRecordNode(Pw_GC* gc) { g_painted.push_back(GUI_GetWindowRecord(gc->window)->node_id); }

int RecordEvent(Pw_Event* e) {
    g_events.push_back(e->kind);
    return 1;
}

// Events posted to the "UIMMI_ENGINE task" (number, argument), call-messages run.
std::vector<std::pair<uint16_t, uint8_t>> TakeEngineEvents() {
    std::vector<std::pair<uint16_t, uint8_t>> out;
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&out](OS_Message* m) {
        out.emplace_back(m->number, reinterpret_cast<OS_EventMessage*>(m)->arg);
    });
    return out;
}

// A display built by hand on the small panel's theme: the root screen with
// a top screen and one child, each with a widget record.
struct Screens {
    Pw_Display display{};
    Pw_Device device{};
    Pw_Window top{}, child{};
    GUI_WidgetBase top_record{}, child_record{};

    Screens() {
        g_painted.clear();
        g_events.clear();
        GUI_ScreenManagerResetForTest();
        Pw_Init();
        HAL_GetDriverDrawOps(&display.ops);
        device.ops = &display.ops;
        device.update = GUI_RequestDisplayUpdate;
        display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
        Pw_DisplayInit(128, 60, &device, &display);
        GUI_PrepareRootScreen(&display);
        top_record.node_id = 1;
        top_record.widget_class = 1;
        child_record.node_id = 2;
        Pw_WindowInit(&display.root, 0, 0, 128, 60, &top);
        top.user_data = &top_record;
        top.event = RecordEvent;
        Pw_WindowInit(&top, 0, 10, 64, 20, &child);
        child.user_data = &child_record;
        GUI_InstallWidgetPaint(&top, PaintRecordNode);
        GUI_InstallWidgetPaint(&child, PaintRecordNode);
        GUI_SetTopScreen(&top);
    }
};

TEST(DisplayUpdate, TwoRequestsPostOneUpdateAndCountTwo) {
    const auto r = OnDisplay([] {
        Screens s;
        GUI_RequestDisplayUpdate(&s.display, nullptr);
        GUI_RequestDisplayUpdate(&s.display, nullptr);
        EXPECT_EQ(GUI_PendingUpdateCountForTest(), 2u);
        const auto events = TakeEngineEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, 0x8013);
        EXPECT_EQ(events[0].second, 0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DisplayUpdate, TheServiceDrawsMarkedWidgetsOnceParentsFirstThenTheCycleCloses) {
    const auto r = OnDisplay([] {
        Screens s;
        GUI_EnableDisplayOutput();
        Pw_WindowMap(&s.top);
        Pw_WindowMap(&s.child);
        EXPECT_TRUE(g_painted.empty()) << "paint passes only mark";
        EXPECT_EQ(TakeEngineEvents().size(), 1u);
        GUI_ServiceDisplayUpdate(0);
        EXPECT_EQ(g_painted, (std::vector<uint32_t>{1, 2}));
        EXPECT_EQ(s.top_record.needs_redraw, 0);
        EXPECT_EQ(s.child_record.needs_redraw, 0);
        EXPECT_EQ(GUI_PendingUpdateCountForTest(), 0u);
        TakeEngineEvents();  // the frame push
        // Nothing pending: the cycle closes, so the next flush posts again.
        g_painted.clear();
        GUI_ServiceDisplayUpdate(0);
        EXPECT_TRUE(g_painted.empty());
        GUI_RequestDisplayUpdate(&s.display, nullptr);
        const auto events = TakeEngineEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, 0x8013);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DisplayUpdate, WithoutOutputAFullUpdateAnswersNothingDrawn) {
    const auto r = OnDisplay([] {
        Screens s;
        GUI_ServiceDisplayUpdate(0);
        EXPECT_TRUE(TakeEngineEvents().empty());
        GUI_ServiceDisplayUpdate(1);
        const auto events = TakeEngineEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], (std::pair<uint16_t, uint8_t>{0x8402, 1}));
        // With output on: the full redraw forces every widget and answers 0.
        Pw_WindowMap(&s.top);
        Pw_WindowMap(&s.child);
        GUI_EnableDisplayOutput();
        s.top.focusable = 1;
        GUI_TakeFocus(&s.top);
        TakeEngineEvents();  // the engine takes the 0x8013 before it serves
        g_painted.clear();
        GUI_ServiceDisplayUpdate(1);
        EXPECT_EQ(g_painted, (std::vector<uint32_t>{1, 2}));
        bool answered = false;
        for (const auto& e : TakeEngineEvents()) answered = answered || e == std::pair<uint16_t, uint8_t>{0x8402, 0};
        EXPECT_TRUE(answered);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DeferredPainting, AMarkedWidgetWithoutPaintFunctionIsReportedAndSkipped) {
    const auto r = OnDisplay([] {
        Screens s;
        Pw_WindowMap(&s.top);
        Pw_WindowMap(&s.child);
        g_painted.clear();
        s.top_record.paint = nullptr;
        s.top_record.needs_redraw = 1;
        s.child_record.needs_redraw = 1;
        GUI_RedrawWindowTree(&s.top, 0);
        EXPECT_TRUE(drvtest::Reported(1606));
        EXPECT_EQ(g_painted, (std::vector<uint32_t>{2}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Redraw, TenSchedulesGiveOneRefreshAndASignalComesAfterIt) {
    const auto r = OnDisplay([] {
        Screens s;
        for (int i = 0; i < 10; ++i) GUI_ScheduleRedraw(0);
        EXPECT_EQ(displaytest::RunEngineCalls(), 1u);
        EXPECT_EQ(g_events, (std::vector<uint32_t>{Pw_EV_COMMAND}));
        EXPECT_EQ(GUI_GetFocusWidgetClass(), 1u);
        // A key action runs a queued refresh before it is handled.
        g_events.clear();
        GUI_ScheduleRedraw(0);
        UIMMI_InputSignal release{5, 1, 8, 0, {0, 0}, 0};
        GUI_HandleKeyEvent(&release);
        EXPECT_EQ(g_events.front(), Pw_EV_COMMAND);
        EXPECT_EQ(displaytest::RunEngineCalls(), 1u);  // the posted call finds nothing queued
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Keys, TheLastKeyIsKeptUntilARelease) {
    const auto r = OnDisplay([] {
        Screens s;
        EXPECT_EQ(GUI_GetLastKeyCode(), 30u);
        EXPECT_EQ(GUI_GetLastKeySource(), 12u);
        UIMMI_InputSignal press{5, 0, 8, 0, {0, 0}, 0};
        GUI_HandleKeyEvent(&press);
        EXPECT_EQ(GUI_GetLastKeyCode(), 5u);
        EXPECT_EQ(GUI_GetLastKeySource(), 8u);
        UIMMI_InputSignal release{5, 1, 8, 0, {0, 0}, 0};
        GUI_HandleKeyEvent(&release);
        EXPECT_EQ(GUI_GetLastKeyCode(), 30u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Keys, Key28StepsTheControlHeadLevelExceptOnNode250) {
    for (uint32_t node : {1u, 250u}) {
        const auto r = OnDisplay([node] {
            Screens s;
            s.top_record.node_id = node;
            s.top.focusable = 1;
            Pw_WindowMap(&s.top);
            GUI_TakeFocus(&s.top);
            g_events.clear();
            STANDIN_Reset();
            UIMMI_CtrlHeadResetForTest();  // level 0
            const uint32_t popups = GUI_PopupRequestCountForTest();
            UIMMI_InputSignal press{28, 0, 8, 0, {0, 0}, 0};
            GUI_HandleKeyEvent(&press);
            const bool stepped = node != 250;
            EXPECT_EQ(UIMMI_GetControlHeadLevel(), stepped ? 20u : 0u) << node;
            EXPECT_EQ(GUI_PopupRequestCountForTest() - popups, stepped ? 1u : 0u) << node;
            if (stepped) {
                EXPECT_EQ(GUI_LastPopupRequestForTest()->node, 81u) << node;
            }
            const bool got_key = !g_events.empty() && g_events.back() == Pw_EV_KEY;
            EXPECT_EQ(got_key, !stepped) << node;
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(Signals, WhileTheGuiIsDownASignalIsReportedUnlessState10OrNumber0x8000) {
    struct Case {
        uint32_t state;
        uint16_t number;
        bool reported;
    };
    const Case cases[] = {{6, 0x8026, true}, {10, 0x8026, false}, {6, 0x8000, false}, {0, 0x1C84, true}};
    for (const Case& c : cases) {
        const auto r = OnDisplay([&c] {
            GUI_ScreenManagerResetForTest();
            UIMMI_SetEngineStateForTest(c.state);
            GUI_DeliverSignalNumber(c.number);
            EXPECT_EQ(drvtest::Reported(618), c.reported) << c.state << "/" << c.number;
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(Focus, TakingTheFocusKeepsTheWidgetClassAndTheActiveWidgetFallsBackToTheRoot) {
    const auto r = OnDisplay([] {
        Screens s;
        EXPECT_EQ(GUI_GetActiveWidget(), &s.display.root);
        s.child_record.widget_class = 6;
        GUI_MapFocusable(&s.top, &s.child);
        s.child.focusable = 1;
        GUI_MapAndFocus(&s.child);
        EXPECT_EQ(GUI_HasFocus(&s.child), 1);
        EXPECT_EQ(GUI_GetFocusWidgetClass(), 6u);
        EXPECT_EQ(GUI_GetActiveWidget(), &s.child);
        EXPECT_EQ(GUI_GetActiveWidgetId(), 2u);
        EXPECT_EQ(GUI_FindWidgetById(1), &s.top);
        EXPECT_EQ(GUI_FindWidgetById(7), nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

uint32_t NodeOf(Pw_Window* w) {
    const GUI_WidgetBase* r = w != nullptr ? GUI_GetWindowRecord(w) : nullptr;
    return r != nullptr ? r->node_id : 0;
}

// The started GUI builds its screens from the UI database: the default
// configuration is loaded as on a radio.
class Start : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        ASSERT_TRUE(Load(2, dbtest::DefaultConfigImage(2)));
    }
};

TEST_F(Start, ScreenType13AnswersOneWithoutBuildingADisplay) {
    const auto r = OnDisplay([] {
        GUI_ScreenManagerResetForTest();
        EXPECT_EQ(GUI_Init(13), 1);
        EXPECT_EQ(GUI_IsUp(), 0);
        EXPECT_EQ(GUI_GetRootScreen(), nullptr);
        EXPECT_EQ(GUI_GetTopScreen(), nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(Start, ScreenType6OpensTheIdleScreenAndEndsTheGraceAfter1500ms) {
    const auto r = OnDisplay([] {
        GUI_ScreenManagerResetForTest();
        ASSERT_EQ(GUI_Init(6), 1);
        EXPECT_EQ(GUI_IsUp(), 1);
        EXPECT_EQ(NodeOf(GUI_GetTopScreen()), 1u);
        // The header nodes 140..142 have no screens yet (the status bar and
        // status line come later); the idle screen is the root's child.
        EXPECT_EQ(GUI_GetTopScreen()->parent, GUI_GetRootScreen());
        EXPECT_EQ(GUI_IsInStartGrace(), 1);
        cyg_thread_delay(GUI_START_GRACE_MS / 10 - 2);
        TakeEngineEvents();
        EXPECT_EQ(GUI_IsInStartGrace(), 1);
        cyg_thread_delay(4);
        TakeEngineEvents();
        EXPECT_EQ(GUI_IsInStartGrace(), 0);
        GUI_Shutdown(0);
        EXPECT_EQ(GUI_IsUp(), 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

namespace {

uint32_t LiveBlocks() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

// Shutting the GUI down gives back every window opened under the root: the
// top screen with the windows inside it and the root's other children. A
// start with three more windows leaves as many blocks behind as a plain one
// (the deleted timers wait for their reclamation either way). The text
// areas' rotation timer, which the start runs, is created once for the
// GUI's life: it exists before the first start here.
TEST_F(Start, ShutdownFreesEveryWindowUnderTheRoot) {
    const auto r = OnDisplay([] {
        GUI_ScreenManagerResetForTest();
        UISCR_StartRotationTimer();
        // The main display redraws when the start refreshes it: its frame
        // push is deferred to the BUSY_BEE task.
        displaytest::OpenQueue(OS_TASK_BUSY_BEE);
        uint32_t left[2] = {};
        for (int with_windows = 0; with_windows < 2; ++with_windows) {
            const uint32_t before = LiveBlocks();
            ASSERT_EQ(GUI_Init(6), 1);
            if (with_windows != 0) {
                GUI_WidgetBase head{};
                Pw_Window* inner = GUI_CreateChildLikeParent(GUI_GetTopScreen(), &head, sizeof head);
                ASSERT_NE(inner, nullptr);
                ASSERT_NE(GUI_CreateChildLikeParent(inner, &head, sizeof head), nullptr);
                ASSERT_NE(GUI_CreateChildLikeParent(GUI_GetRootScreen(), &head, sizeof head), nullptr);
            }
            GUI_Shutdown(0);
            left[with_windows] = LiveBlocks() - before;
        }
        EXPECT_EQ(left[1], left[0]);
        UISCR_TextAreaResetForTest();  // its timer lived in this board's heap
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace gui_screen_manager_test
