// The conventional idle screen on the main display: its keys (digits, soft
// keys by action state, step keys, send key), the signals it acts on, the
// call end reasons, the alert callback, the status-request delay, the
// last-call display timer, the status menu of node 109 and the party texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_popup_nodes.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_widgets.h"
#include "mmi/api_call_record.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/standin_idle_view_links.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi_screens/screens/uiscr_entry_screen.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/ui_db_support.h"
#include "tests/mmi/ui_default_db.h"
#include "gui/gui_screen_manager.h"

namespace uiscr_idle_test {

namespace {

// The indications switched on, in order ("5", "6", "x163" for exclusive).
std::vector<std::string> g_ind;
void Observe(const char* entry, uint8_t on, uint32_t id, uint32_t) {
    if (on == 0) return;
    const bool exclusive = std::string(entry) == "UIMMI_SetExclusiveIndication";
    if (!exclusive && !g_ind.empty() && g_ind.back() == "x" + std::to_string(id)) return;
    g_ind.push_back((exclusive ? "x" : "") + std::to_string(id));
}

struct Engine {
    std::vector<uint16_t> events;  // numbers of the messages posted to the engine
    unsigned calls = 0;            // call-messages run
};

Engine DrainEngine() {
    Engine e;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = msg->number;
        if (number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
            fn(call->payload.get());
            OS_MsgDone(q, call->function);
            ++e.calls;
        } else {
            e.events.push_back(number);
            OS_MsgDone(q, number);
        }
    }
    return e;
}

// One main display on a 128 x 64 display of a conventional radio.
Pw_Window* OpenIdle() {
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
    // nothing of an earlier board's heap: its screens and radio records
    GUI_ScreenManagerResetForTest();
    UIMMI_RecordsResetForTest();
    UISCR_IdleOpsResetForTest();
    UISCR_ConvIdleResetForTest();
    UISCR_MainDisplayResetForTest();
    UISCR_TextAreaResetForTest();
    UIMMI_DisplayModesResetForTest();
    UIMMI_IdleViewLinksSetForTest(7, 1, 0);
    STANDIN_Reset();
    UIMMI_SetSystemType(0);  // the attachment's kind of a conventional radio
    UIMMI_FillMenuTree(1);
    Pw_Init();
    static Pw_Display display{};
    static Pw_Device device{};
    Pw_DisplayInit(128, 64, &device, &display);
    Pw_Window* idle = UISCR_CreateMainDisplay(&display.root, 1, 0, 0);
    g_ind.clear();
    UIMMI_SetIndicationObserverForTest(Observe);
    return idle;
}

void Close() {
    UIMMI_SetIndicationObserverForTest(nullptr);
    UISCR_IdleOpsResetForTest();
    UIMMI_MenuTreeResetForTest();
}

int Send(Pw_Window* w, uint32_t kind, uintptr_t arg) {
    Pw_Event e{kind, w, arg, 0};
    return w->event(&e);
}

// A message image of n bytes with big-endian words at the given offsets.
struct Msg {
    std::vector<uint8_t> bytes;
    Msg(uint16_t number, uint16_t length, std::initializer_list<std::pair<uint32_t, uint32_t>> words = {})
        : bytes(length + 8, 0) {
        auto* m = reinterpret_cast<OS_Message*>(bytes.data());
        m->length = length;
        m->number = number;
        for (const auto& [at, v] : words) be::Put32(bytes.data() + at, v);
    }
    uintptr_t Arg() { return reinterpret_cast<uintptr_t>(bytes.data()); }
};

GUI_WidgetBase* Head(Pw_Window* w) { return GUI_GetWindowRecord(w); }

void Wait(uint32_t ms) { cyg_thread_delay(OS_MsToTicks(ms)); }

TEST(IdleScreen, MainDisplayRecordAndStartEvents) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* idle = OpenIdle();
        ASSERT_NE(idle, nullptr);
        EXPECT_EQ(UISCR_GetMainDisplayWindow(), idle);
        EXPECT_EQ(Head(idle)->node_id, 1u);
        ASSERT_NE(UISCR_GetMainDisplay(idle), nullptr);
        EXPECT_NE(UISCR_GetMainDisplay(idle)->info_area, nullptr);
        // Every event is answered 1; 0x802A refreshes and completes the start.
        Msg refresh(UISCR_EVT_REFRESH, 8);
        EXPECT_EQ(Send(idle, Pw_EV_SIGNAL, refresh.Arg()), 1);
        const Engine e = DrainEngine();
        // The refresh also asks the status bar to update (0x8038) before
        // completing the start.
        EXPECT_EQ(e.events, std::vector<uint16_t>({GUI_MSG_STATUS_REFRESH, UISCR_EVT_START_DONE}));
        // (The toolkit keeps no single-instance screen the refresh could act on.)
        // The first signal installed the operations and the display modes.
        EXPECT_EQ(UISCR_GetInstalledIdleScreenOps(), UISCR_GetIdleScreenOps());
        EXPECT_TRUE(UISCR_IsAlertTimerRunning());
        UISCR_SetSoftKeyArrows(UISCR_GetMainRecord(), 1, 0);
        EXPECT_EQ(UISCR_GetMainDisplay(idle)->any_arrow, 1u);
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IdleScreen, SoftKeysByState) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* idle = OpenIdle();
        idle->display->theme = UIMMI_BuildTheme(128, 64, 1.0f);  // the list screens take their colours from it
        UISCR_MainRecord* screen = UISCR_GetMainRecord();
        struct Case {
            uint32_t key, state, body_word, target;
            std::vector<std::string> ind;
            uint32_t opened;       // node of the list screen opened over the idle screen, or 0
            uint32_t value;        // the opened screen's value
            const char* call;      // a stand-in call the action makes, or null
        };
        const Case cases[] = {
            {13, 1, 1, 0, {"6"}, 0, 0, nullptr},                         // left, target 0: refused
            {13, 1, 1, 1, {}, 0, 0, nullptr},                            // left, target 1: nothing
            {13, 1, 1, 106, {"5"}, 106, 0x100, nullptr},                 // status list A, flags 0x100
            {13, 1, 1, 99, {"5", "5"}, 99, 1, nullptr},                  // status selection (value 1) gives its own 5
            {14, 1, 0, 1, {"6"}, 0, 0, nullptr},                         // right, node 1: refused
            {14, 1, 0, 0, {"6"}, 0, 0, nullptr},
            {13, 0, 1, 106, {}, 0, 0, nullptr},                          // state 0: nothing
            {14, 7, 0, 0, {"5"}, 0, 0, "UIMMI_AllowsAlertDetails"},     // the alert menu is built
            {13, 9, 1, 0, {"6"}, 0, 0, nullptr},                         // stop alert outside code 4
            {13, 5, 1, 0, {"6"}, 0, 0, nullptr},                         // no mode to end
        };
        for (const Case& c : cases) {
            UISCR_SetSoftKeyState(c.key, c.state);
            Head(idle)->node_entry.words[c.body_word] = c.target;
            g_ind.clear();
            STANDIN_Reset();
            Pw_Window* const front = idle->first_child;
            UISCR_OnSoftKey(screen, idle, c.key);
            EXPECT_EQ(g_ind, c.ind) << c.key << " state " << c.state << " target " << c.target;
            if (c.call != nullptr) {
                EXPECT_EQ(STANDIN_Count(c.call), 1u) << c.call;
            }
            Pw_Window* const opened = idle->first_child != front ? idle->first_child : nullptr;
            if (c.opened == 0) {
                EXPECT_EQ(opened, nullptr) << c.key << " state " << c.state << " target " << c.target;
                continue;
            }
            ASSERT_NE(opened, nullptr) << c.target;
            EXPECT_EQ(GUI_GetWidgetNodeId(opened), c.opened);
            EXPECT_EQ(Head(opened)->value, c.value) << c.target;
            GUI_CloseWindow(opened);
        }
        // Another key than 13 or 14 is reported and stores nothing.
        UISCR_SetSoftKeyState(15, 3);
        EXPECT_TRUE(drvtest::ReportsOf(887, 15) == 1);
        EXPECT_EQ(UISCR_GetSoftKeyState(15), 0u);
        // The idle menu entry's state: present -> 1, absent -> 0.
        UISCR_SetIdleElement(14, 1);
        EXPECT_EQ(UISCR_GetSoftKeyState(14), 1u);
        UISCR_SetIdleElement(14, 0);
        EXPECT_EQ(UISCR_GetSoftKeyState(14), 0u);
        idle->display->theme = nullptr;  // the display outlives this test
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IdleScreen, SoftKeyStateAboveNineIsAFatalStop) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* idle = OpenIdle();
        UISCR_SetSoftKeyState(13, 10);
        UISCR_OnSoftKey(UISCR_GetMainRecord(), idle, 13);
        ADD_FAILURE() << "not stopped";
    });
    EXPECT_TRUE(r.fatal);
}

TEST(IdleScreen, Keys) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* idle = OpenIdle();
        // A digit in view mode 0 opens the idle digit node with the key word.
        const uint32_t digit_node = Head(idle)->node_entry.words[UIMMI_IDLE_DIGIT_NODE_WORD];
        ASSERT_NE(digit_node, 0u);
        // Node 92's dial entry opens with the digit.
        Send(idle, Pw_EV_KEY, 4);
        const UISCR_EntryScreen* entry = UISCR_GetEntryRecord(UISCR_GetCurrentEntryScreen());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->head.node_id, digit_node);
        EXPECT_STREQ(entry->text, "3");
        EXPECT_EQ(drvtest::ReportsOf(542, digit_node), 0u);
        Pw_WindowDestroy(UISCR_GetCurrentEntryScreen());
        // Step keys without a soft-key arrow: indication 6 only.
        g_ind.clear();
        Send(idle, Pw_EV_KEY, 15);
        Send(idle, Pw_EV_KEY, 16);
        EXPECT_EQ(g_ind, std::vector<std::string>({"6", "6"}));
        // The send key without call permission for its qualifier: refused.
        UIMMI_IdleViewLinksSetForTest(0, 1, 0);
        g_ind.clear();
        Send(idle, Pw_EV_KEY, 23);
        EXPECT_EQ(g_ind, std::vector<std::string>({"6"}));
        // A pending status request goes at once on a key press.
        UISCR_RequestStatusA(3);
        EXPECT_TRUE(UISCR_IsUserRequestPending());
        Send(idle, Pw_EV_KEY, 23);
        EXPECT_FALSE(UISCR_IsUserRequestPending());
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IdleScreen, Signals) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* idle = OpenIdle();
        Msg first(0x1C89, 8);
        Send(idle, Pw_EV_SIGNAL, first.Arg());
        DrainEngine();
        // 0x1C4A with a non-zero word is ignored; with 0 the mode's end
        // decides the indication (no mode: 6).
        // The first dispatch stored the picture's code; end no mode.
        UIMMI_GetStatusRecord()->displayModeCode = 0;
        g_ind.clear();
        Msg end_busy(0x1C4A, 16, {{12, 1}});
        Send(idle, Pw_EV_SIGNAL, end_busy.Arg());
        EXPECT_TRUE(g_ind.empty());
        Msg end(0x1C4A, 16, {{12, 0}});
        Send(idle, Pw_EV_SIGNAL, end.Arg());
        EXPECT_EQ(g_ind, std::vector<std::string>({"6"}));
        // 0x1C2A sets the call light's exclusive indication 165 (no call, no
        // record: on).
        g_ind.clear();
        Msg light(0x1C2A, 4);
        Send(idle, Pw_EV_SIGNAL, light.Arg());
        EXPECT_EQ(g_ind, std::vector<std::string>({"x165"}));
        // 0x8028 and 0x8029 open the start nodes; 0x1C14 runs the one-shot
        // callback once.
        static int runs = 0;
        UISCR_SetAlertCallback([] { ++runs; });
        UISCR_SetAlertCallback([] { runs += 10; });
        EXPECT_TRUE(drvtest::Reported(1393));
        Msg alert(0x1C14, 8);
        Send(idle, Pw_EV_SIGNAL, alert.Arg());
        Send(idle, Pw_EV_SIGNAL, alert.Arg());
        EXPECT_EQ(runs, 10) << "the second callback replaced the first and ran once";
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The default radio's menu entry: the constructor puts node 415 in body
// word 0 with the right soft key's state 1, so the key opens the Menu.
TEST(IdleScreen, RightSoftKeyOpensTheMenuOfTheDefaultRadio) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* idle = OpenIdle();
        EXPECT_EQ(Head(idle)->node_entry.words[0], 415u);
        EXPECT_EQ(UISCR_GetSoftKeyState(14), 1u);
        Send(idle, Pw_EV_KEY, 14);
        EXPECT_EQ(g_ind, std::vector<std::string>({"5"}));
        bool menu = false;
        for (Pw_Window* c = idle->first_child; c != nullptr; c = c->next) {
            const GUI_WidgetBase* h = GUI_GetWindowRecord(c);
            menu = menu || (h != nullptr && UISCR_IsDataMenuNode(GUI_MaskNodeId(h->node_id)) != 0);
        }
        EXPECT_TRUE(menu) << "a data-driven menu opened over the idle screen";
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Start completion: the start pop-up of node 75 posts 0x8027 when it goes
// while the engine waits in state 4, and not otherwise.
TEST(IdleScreen, StartPopupCompletesTheStartInStateFour) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        OpenIdle();
        for (uint32_t state : {4u, 6u}) {
            UIMMI_SetEngineStateForTest(state);
            GUI_PopupRecord rec{};
            rec.base.node_id = 75;
            GUI_PopupNodeDestroyed(nullptr, &rec);
            const std::vector<uint16_t> want =
                state == 4 ? std::vector<uint16_t>{UISCR_EVT_START_DONE} : std::vector<uint16_t>{};
            EXPECT_EQ(DrainEngine().events, want) << state;
        }
        UIMMI_SetEngineStateForTest(0);
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The pictures of the display-mode slots set the soft keys' states and the
// arrows as their table says.
TEST(IdleScreen, SlotPicturesSetTheSoftKeys) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        OpenIdle();
        UISCR_MainRecord* s = UISCR_GetMainRecord();
        struct Case {
            const char* name;
            void (*show)(UISCR_MainRecord*);
            uint32_t left, right;
        };
        const Case cases[] = {
            {"mode 21", UISCR_ShowMode21Picture, 0, 0}, {"mode 8", UISCR_ShowMode8Picture, 0, 0},
            {"mode 12", UISCR_ShowMode12Picture, 5, 9}, {"mode 19", UISCR_ShowMode19Picture, 2, 0},
            {"alert", UISCR_ShowActiveAlertPicture, 5, 0}, {"second call", UISCR_ShowSecondCallParty, 5, 1},
        };
        for (const Case& c : cases) {
            UISCR_SetSoftKeyState(14, 9);
            UISCR_SetSoftKeyArrows(s, 1, 1);
            c.show(s);
            EXPECT_EQ(UISCR_GetSoftKeyState(13), c.left) << c.name;
            EXPECT_EQ(UISCR_GetSoftKeyState(14), c.right) << c.name;
        }
        UISCR_SetSoftKeyArrows(s, 1, 1);
        UISCR_ShowMode21Picture(s);
        EXPECT_EQ(UISCR_GetMainDisplay(UISCR_GetMainDisplayWindow())->any_arrow, 0u) << "arrows off";
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A second call while the view's call state is 5 or 6: the flag is set
// and indication 192 comes on; its end clears the flag when the kept
// record's party is the view's.
TEST(IdleScreen, SecondCall) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* idle = OpenIdle();
        API_CallRecord state5{};
        be::Put32(state5.raw + 16, 5);  // the call view's state word
        UIMMI_StoreCallView(&state5);
        Msg arrived(0x1C0F, 24, {{12, 3}, {16, 0}, {20, 0}});
        UISCR_OnCallStateEvent(arrived.bytes.data(), UISCR_GetMainRecord(), idle);
        EXPECT_TRUE(UISCR_IsSecondCallShown());
        EXPECT_EQ(g_ind, std::vector<std::string>({"x192"}));
        Msg ended(0x1C0F, 24, {{12, 3}, {16, 0}, {20, 1}});
        UISCR_OnCallStateEvent(ended.bytes.data(), UISCR_GetMainRecord(), idle);
        EXPECT_FALSE(UISCR_IsSecondCallShown());
        UIMMI_CallViewResetForTest();
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The send key in view mode 0: qualifiers 0..2 by the call permission
// word's bit (refused: indication 6), any other qualifier refused.
TEST(IdleScreen, SendKeyByQualifierAndPermission) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        OpenIdle();
        // The shown record holds a caller to dial at once: an allowed send
        // runs the display modes' send action, which dials it.
        UIMMI_RecordsResetForTest();
        UIMMI_AddRadioRecord(2, 0, 1);
        UIMMI_SelectRecord(0);
        UIMMI_GetRadioRecord(0)->data->callerValid = 1;
        std::strcpy(UIMMI_GetRadioRecord(0)->data->callerText, "12");
        struct Case {
            uint32_t permission, q;
            bool refused;
        };
        const Case cases[] = {{1, 0, false}, {1, 1, true}, {2, 1, false}, {4, 2, false}, {3, 2, true}, {7, 3, true}};
        for (const Case& c : cases) {
            UIMMI_IdleViewLinksSetForTest(c.permission, 1, 0);
            g_ind.clear();
            UIMMI_ClearDialText();
            UISCR_OnSendKey(c.q);
            const bool refused = std::string(UIMMI_GetLastDialText()).empty();
            EXPECT_EQ(refused, c.refused) << c.permission << " q " << c.q;
            if (refused) {
                EXPECT_EQ(g_ind, std::vector<std::string>({"6"}));
            }
        }
        UIMMI_RecordsResetForTest();
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Whether a soft key is active: refused for a left key in a state other
// than 0 unless state 1 with target 1, and for a right key above state 1;
// otherwise while the view is idle.
TEST(IdleScreen, SoftKeyActive) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* idle = OpenIdle();
        UISCR_MainRecord* s = UISCR_GetMainRecord();
        struct Case {
            uint32_t key, state, target;
            bool active;
        };
        const Case cases[] = {
            {13, 0, 0, true}, {13, 1, 1, true}, {13, 1, 106, false}, {13, 5, 1, false},
            {14, 1, 0, true}, {14, 2, 0, false},
        };
        for (const Case& c : cases) {
            UISCR_SetSoftKeyState(c.key, c.state);
            Head(idle)->node_entry.words[UIMMI_IDLE_SOFTKEY_NODE_WORD] = c.target;
            EXPECT_EQ(UISCR_IsSoftKeyActive(s, c.key), c.active) << c.key << " " << c.state;
        }
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The status menu's selection outside a list screen of node 108 is
// reported (76) and posts nothing.
TEST(IdleScreen, StatusMenuSelectionOutsideItsScreen) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* idle = OpenIdle();
        const OS_TaskRecord* pers = OS_GetTaskRecord(OS_TASK_PERS);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), pers->pool.get(), pers->pool_units, 0, 0, 0);
        EXPECT_EQ(UISCR_StatusMenu109Select(idle, 67), 0);
        EXPECT_EQ(drvtest::ReportsOf(76, 67), 1u);
        std::vector<uint16_t> sent;
        drvtest::TakeMessages(OS_TASK_PERS, [&sent](OS_Message* m) { sent.push_back(m->number); });
        EXPECT_EQ(std::count(sent.begin(), sent.end(), uint16_t{0x1C57}), 0) << "no item operation";
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Call end reasons: the indication, the pop-up (0x8023 to the engine) or
// record notice, and whether a redraw is scheduled (reason 13: none).
TEST(IdleScreen, CallEndReasons) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        Pw_Window* idle = OpenIdle();
        Msg first(0x1C89, 8);
        Send(idle, Pw_EV_SIGNAL, first.Arg());
        DrainEngine();
        struct Case {
            uint32_t reason;
            std::vector<std::string> ind;
            bool popup;
            bool redraw;
        };
        const Case cases[] = {
            {0, {"x156"}, true, true},  {1, {"x154"}, true, true},  {3, {}, true, true},
            {7, {"x163"}, true, true},  {13, {}, false, false},     {16, {"x163"}, true, true},
            {33, {"x154"}, false, true}, {34, {}, false, true},     {9, {}, false, true},
        };
        for (const Case& c : cases) {
            g_ind.clear();
            Msg m(0x1C3D, 20, {{16, c.reason}});
            Send(idle, Pw_EV_SIGNAL, m.Arg());
            const Engine e = DrainEngine();
            EXPECT_EQ(g_ind, c.ind) << c.reason;
            bool popup = false;
            for (uint16_t n : e.events) popup = popup || n == 0x8023;
            EXPECT_EQ(popup, c.popup) << c.reason;
            EXPECT_EQ(e.calls > 0, c.redraw) << c.reason;
        }
        // Reason 7 left the notice flag set; the slot pop-up hook of reason 9
        // shows pop-up 206 once and clears it.
        EXPECT_EQ(UISCR_IsNoticePending(), 1u);
        EXPECT_EQ(UISCR_NoticeCallback(4, 0), 4u);
        EXPECT_EQ(UISCR_IsNoticePending(), 0u);
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Two status requests within 1500 ms: only the second is sent, 1500 ms
// after it.
TEST(IdleScreen, StatusRequestDelay) {
    uidbtest::DefaultUi ui;
    const drvtest::Result r = drvtest::OnBoard([] {
        OpenIdle();
        UISCR_RequestStatusA(1);
        Wait(1000);
        UISCR_RequestStatusA(2);
        Wait(1000);
        EXPECT_TRUE(UISCR_IsUserRequestPending()) << "restarted by the second request";
        EXPECT_EQ(DrainEngine().calls, 0u);
        Wait(600);
        EXPECT_FALSE(UISCR_IsUserRequestPending());
        EXPECT_EQ(DrainEngine().calls, 1u) << "one send, posted to the engine";
        Close();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The last-call display timer: none with 0x26409 = 0; with 3 it ends after
// 3000 ms and posts a dispatch (0x8026).
TEST(IdleScreen, LastCallDisplayTimer) {
    for (uint32_t seconds : {0u, 3u}) {
        uidbtest::UiDatabase db({{0x26409, {8, seconds}}, {0x26405, {8, 0}}});
        const drvtest::Result r = drvtest::OnBoard([seconds] {
            OpenIdle();
            UISCR_StartInactivityTimer();
            EXPECT_EQ(UISCR_IsInactivityTimerPresent(), seconds != 0);
            Wait(seconds * 1000 - (seconds != 0 ? 10 : 0));
            EXPECT_TRUE(DrainEngine().events.empty());
            Wait(20);
            const Engine e = DrainEngine();
            if (seconds != 0) {
                EXPECT_EQ(e.events, std::vector<uint16_t>({UISCR_EVT_DISPATCH}));
                EXPECT_FALSE(UISCR_IsInactivityTimerPresent());
            }
            Close();
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

TEST(IdleScreen, StatusMenu109Items) {
    uidbtest::DefaultUi ui;
    struct Case {
        uint32_t flags;
        std::vector<uint32_t> items;
    };
    const Case cases[] = {
        {0, {67, 68, 70}},
        {1, {67, 69, 70}},
        {1 | 8, {67, 70}},
        {0x20, {67, 68}},
    };
    for (const Case& c : cases) {
        const drvtest::Result r = drvtest::OnBoard([&c] {
            OpenIdle();
            UISCR_OpenStatusMenu109(c.flags);
            const UIMMI_ChoiceBody* body = UIMMI_GetNodeChoiceBody(109);
            ASSERT_NE(body, nullptr);
            std::vector<uint32_t> items;
            for (uint32_t i = 0; i < body->item_count; ++i) items.push_back(body->items[i].item_id);
            EXPECT_EQ(items, c.items) << c.flags;
            EXPECT_EQ(body->title, 178u);
            Close();
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// The party text by the record's names and call type (a finished call's
// layout naming the called party, flag bit 5): the alias when preferred,
// the large name, the short name, the call type's text; a name beginning
// with a digit counts as a number.
TEST(IdleScreen, PartyText) {
    uidbtest::DefaultUi ui;
    struct Case {
        uint8_t alias;
        const char* large;
        const char* small;
        uint32_t type;
        uint32_t prefer_alias;
        uint32_t code;
        const char* text;  // null: not compared (a UI text)
    };
    const Case cases[] = {
        {1, "Large", "S", 0, 1, 1, "Alias"},
        {1, "Large", "S", 0, 0, 2, "Large"},
        {0, "", "Short", 0, 0, 3, "Short"},
        {0, "", "", 1, 0, 5, nullptr},
        {0, "", "", 6, 0, 7, nullptr},
        {0, "", "", 5, 0, 0, ""},
        {0, "123", "", 3, 0, 3, "123"},
        {0, "123", "", 2, 0, 2, "123"},
    };
    for (const Case& c : cases) {
        const drvtest::Result r = drvtest::OnBoard([&c] {
            OpenIdle();
            API_CallRecord rec{};
            callrec::Clear(rec);
            rec.raw[callrec::kAliasFlag] = c.alias;
            std::strcpy(reinterpret_cast<char*>(rec.raw + callrec::kAliasText), "Alias");
            rec.raw[296] = static_cast<uint8_t>(std::strlen(c.large));
            std::strcpy(reinterpret_cast<char*>(rec.raw + 297), c.large);
            rec.raw[112] = c.small[0] != '\0' ? 1 : 0;
            std::strcpy(reinterpret_cast<char*>(rec.raw + 113), c.small);
            be::Put32(rec.raw + callrec::kWord24, c.type);
            be::Put16(rec.raw + callrec::kFlagsB, 0x20);
            char out[45];
            EXPECT_EQ(UISCR_GetPartyText(out, rec.raw, sizeof out, 0, c.prefer_alias), c.code) << c.large;
            if (c.text != nullptr) {
                EXPECT_STREQ(out, c.text);
            }
            Close();
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// A finished call's party is the block its flag word's bit 5 selects: a
// received call (bit 5 clear) names its caller from the calling party block,
// not the own number in the called party block; bit 5 set names the called
// party (the dialled number).
TEST(IdleScreen, PartyTextOfAReceivedCallNamesTheCaller) {
    uidbtest::DefaultUi ui;
    struct Case {
        uint16_t flags;
        const char* text;
    };
    const Case cases[] = {{0x00, "2001"}, {0x02, "2001"}, {0x20, "1001"}};
    for (const Case& c : cases) {
        const drvtest::Result r = drvtest::OnBoard([&c] {
            OpenIdle();
            API_CallRecord rec{};
            callrec::Clear(rec);
            rec.raw[112] = 4;  // calling party: 2001, no name
            std::strcpy(reinterpret_cast<char*>(rec.raw + 113), "2001");
            rec.raw[296] = 4;  // called party: the own id 1001
            std::strcpy(reinterpret_cast<char*>(rec.raw + 297), "1001");
            be::Put16(rec.raw + callrec::kFlagsB, c.flags);
            char out[45];
            UISCR_GetPartyText(out, rec.raw, sizeof out, 1, 1);
            EXPECT_STREQ(out, c.text) << c.flags;
            Close();
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

}  // namespace

}  // namespace uiscr_idle_test
