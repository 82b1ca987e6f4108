// The main display outside conventional operation: keys by layout code,
// the step keys with the alert queue, the events it acts on (0x805C,
// 0x8004 by option 0x022639, 0x1C94), the hand-off on a conventional
// radio, the pop-up gauge, and the texts these screens show present in the
// default configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "mmi_screens/screens/uiscr_entry_screen.h"
#include "gui/gui_widgets.h"
#include "mmi_screens/screens/uiscr_entry_nodes.h"
#include "mmi/uimmi_detail.h"
#include "mmi/uimmi_dial.h"
#include "gui/gui_texteditor.h"
#include "mmi/api_call_record.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/standin_alert_view_links.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_attach.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/display/uimmi_main_lines.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_main_lines.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "mmi_screens/uitext_lookup.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/gui/pw_support.h"
#include "tests/mmi/ui_db_support.h"
#include "tests/mmi/ui_default_db.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_requests.h"
#include "mmi_screens/screens/uiscr_list_screen.h"

namespace uiscr_trunked_main_test {

namespace {

constexpr uint32_t kConventionalKind = 0;  // attachment kinds: 0 -> type 1
constexpr uint32_t kTrunkedKind = 1;       // 1 -> type 0

std::vector<uint32_t> g_ind;
void Observe(const char* entry, uint8_t on, uint32_t id, uint32_t) {
    if (on != 0 && std::string(entry) == "UIMMI_SetIndication") g_ind.push_back(id);
}

Pw_Window* g_main = nullptr;

void Start(uint32_t kind) {
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_UIMMI_ENGINE);
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE), row->pool.get(), row->pool_units, 0, 0, 0);
    UISCR_CallAlertsResetForTest();
    UISCR_MainDisplayResetForTest();
    UISCR_MainLinesResetForTest();
    UIMMI_DialResetForTest();
    UIMMI_ViewQueriesResetForTest();
    UIMMI_CallViewResetForTest();  // no call view kept by an earlier board
    UIMMI_MainLinesResetForTest();   // no notice an earlier board left to show
    UIMMI_IdleNoticesResetForTest();
    GUI_ScreenManagerResetForTest();  // no redraw left pending by an earlier board
    UIMMI_OverrideResetForTest();
    UIMMI_RequestsResetForTest();
    UISCR_ListScreenResetForTest();
    STANDIN_Reset();
    STANDIN_AlertViewReset();
    UIMMI_SetSystemType(kind);
    UIMMI_RecordsResetForTest();
    UIMMI_AddRadioRecord(1, 0, 1);
    UIMMI_SelectRecord(0);
    // The menu tree as the radio of that kind fills it: the idle node's
    // body gives the main display the nodes its keys open.
    UIMMI_FillMenuTree(kind == kTrunkedKind ? 2 : 1);
    Pw_Init();
    static Pw_Display display{};
    static Pw_Device device{};
    Pw_DisplayInit(128, 64, &device, &display);
    g_main = UISCR_CreateMainDisplay(&display.root, 1, 0, 0);
    drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [](OS_Message*) {});
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
    g_ind.clear();
    UIMMI_SetIndicationObserverForTest(Observe);
}

void Stop() {
    UIMMI_SetIndicationObserverForTest(nullptr);
    UISCR_CallAlertsResetForTest();
    UIMMI_MenuTreeResetForTest();
    UIMMI_RecordsResetForTest();  // the records go with this board's heap
    HAL_SetDisplayFlip(0);
}

void OnRadio(uint32_t kind, const std::function<void()>& body, const uidbtest::Replacements& replace = {}) {
    uidbtest::DefaultUi ui(replace);
    static const std::function<void()>* run;
    static uint32_t k;
    run = &body;
    k = kind;
    const drvtest::Result r = drvtest::OnBoard([] {
        Start(k);
        (*run)();
        Stop();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

int Key(uint32_t key) {
    Pw_Event e{Pw_EV_KEY, g_main, key, 0};
    return g_main->event(&e);
}

int Signal(uint16_t number, uint8_t byte8 = 0, uint16_t length = 12) {
    std::vector<uint8_t> b(length, 0);
    auto* m = reinterpret_cast<OS_Message*>(b.data());
    m->length = length;
    m->number = number;
    b[8] = byte8;
    Pw_Event e{Pw_EV_SIGNAL, g_main, reinterpret_cast<uintptr_t>(b.data()), 0};
    return g_main->event(&e);
}

// Key 1 by layout code: ignored in layout 12, refused in layouts 5 and 15,
// else the dial node (none here: nothing opens, no indication).
TEST(TrunkedMain, DigitKeyByLayout) {
    OnRadio(kTrunkedKind, [] {
        struct Case {
            uint32_t layout;
            std::vector<uint32_t> ind;
        };
        const Case cases[] = {{UISCR_LAYOUT_SECOND_CALL, {}},
                              {UISCR_LAYOUT_EMERGENCY, {6}},
                              {UISCR_LAYOUT_ACTIVE_ALERT, {6}},
                              {UISCR_LAYOUT_STANDARD, {}}};
        for (const Case& c : cases) {
            UISCR_SetMainDisplayLayout(c.layout);
            g_ind.clear();
            EXPECT_EQ(Key(1), 1);
            EXPECT_EQ(g_ind, c.ind) << c.layout;
        }
    });
}

// A keypad key in the engine's direct-dial mode opens the direct-dial entry
// (node 136) with the key's character, which the entry keeps as its opening
// key; without key slot 10 the entry refuses with notice 947 and indication
// 102. Outside that mode the key goes to the dial node (none here: nothing
// opens).
TEST(TrunkedMain, DigitKeyInDirectDialMode) {
    OnRadio(kTrunkedKind, [] {
        GUI_ScreenManagerResetForTest();
        GUI_PrepareRootScreen(g_main->display);  // the entry opens over the active widget
        Pw_Window* const root = &g_main->display->root;
        Pw_Window* const front = root->first_child;
        Key(4);
        EXPECT_EQ(root->first_child, front);
        EXPECT_TRUE(g_ind.empty());
        STANDIN_AlertViewSet("UIMMI_IsDirectDialMode", 1);
        GUI_PopupRequestResetForTest();
        Key(4);
        EXPECT_EQ(root->first_child, front) << "refused without key slot 10";
        EXPECT_EQ(g_ind, std::vector<uint32_t>{102});
        ASSERT_NE(GUI_LastPopupRequestForTest(), nullptr);
        EXPECT_EQ(GUI_LastPopupRequestForTest()->text_id, 947u);
        UIMMI_SetExternalKeypad();
        g_ind.clear();
        Key(4);
        Pw_Window* const entry = root->first_child;
        ASSERT_NE(entry, front);
        EXPECT_EQ(GUI_GetWidgetNodeId(entry), 136u);
        EXPECT_EQ(GUI_GetWindowRecord(entry)->value, 4u) << "the opening key: key 4 (character '3')";
        Pw_WindowDestroy(entry);
    });
}

// 0x805C toggles the display rotation with indication 5.
TEST(TrunkedMain, RotationToggle) {
    OnRadio(kTrunkedKind, [] {
        const uint32_t before = HAL_GetDisplayFlip();
        EXPECT_EQ(Signal(0x805C), 1);
        EXPECT_NE(HAL_GetDisplayFlip(), before);
        EXPECT_EQ(g_ind, std::vector<uint32_t>{5});
        Signal(0x805C);
        EXPECT_EQ(HAL_GetDisplayFlip(), before);
    });
}

// 0x1C74 with field 12 = 0 and byte 16 = 0: on a trunked radio notice 179
// and indication 6; on a conventional radio the conventional idle screen
// takes it (its own steps, no indication).
TEST(TrunkedMain, ConventionalRadioHandsEverythingOn) {
    struct Case {
        uint32_t kind;
        std::vector<uint32_t> ind;
    };
    for (const Case& c : {Case{kTrunkedKind, {6}}, Case{kConventionalKind, {}}}) {
        const std::vector<uint32_t> expected = c.ind;
        OnRadio(c.kind, [expected] {
            Signal(0x1C74, 0, 20);
            EXPECT_EQ(g_ind, expected);
        });
    }
}

// A held step key (0x8004) scrolls only with option 0x022639 set. The
// scroll first rebuilds the lines, which set the soft-key arrows by the
// stored picture kind (trunked idle style 0 here): on while the second MMI
// status byte is clear. Without arrows scroll code 0 refuses; with them
// code 0 opens the step keys' node (the list of node 2) with indication 5.
TEST(TrunkedMain, HeldStepKeyByOption) {
    struct Case {
        const char* option;
        uint32_t status_b;
        std::vector<uint32_t> ind;
    };
    const Case cases[] = {
        {"0x022639 = 1", 1, {6}},
        {"0x022639 = 0", 1, {}},
        {"0x022639 = 1", 0, {5}},
    };
    for (const Case& c : cases) {
        OnRadio(
            kTrunkedKind,
            [&c] {
                UIMMI_ViewQuerySetForTest(UIMMI_VQ_B, c.status_b);
                UIMMI_InputSignal held{15, 4, 0, 0, {0, 0}, 0};
                GUI_HandleKeyEvent(&held);
                ASSERT_EQ(GUI_GetLastKeyCode(), 15u);
                g_ind.clear();
                Signal(0x8004, 1);
                EXPECT_EQ(g_ind, c.ind) << c.option << " status " << c.status_b;
                const bool scrolled = std::string(c.option).back() == '1';
                EXPECT_EQ(UISCR_GetMainDisplay(g_main)->any_arrow, scrolled && c.status_b == 0 ? 1u : 0u)
                    << c.option << " status " << c.status_b;
            },
            // Trunked idle style 0: the step keys' scroll code 0 (their node 2).
            {{"0x022639 = 1", c.option}, {"0x025300 = 5", "0x025300 = 0"}});
    }
}

// Step keys with arrows while several alerts are shown step the queue.
TEST(TrunkedMain, StepKeysStepTheAlertQueue) {
    OnRadio(kTrunkedKind, [] {
        std::vector<uint8_t> b(UISCR_ALERT_MSG_BYTES, 0);
        auto* m = reinterpret_cast<OS_Message*>(b.data());
        m->length = UISCR_ALERT_MSG_BYTES;
        m->number = UISCR_MSG_ALERT_RECORD;
        be::Put32(&b[12], 2);  // the store's mode code
        b[29] = 3;             // three alerts, the second shown
        b[28] = 1;
        be::Put32(&b[32], 1);
        Pw_Event e{Pw_EV_SIGNAL, g_main, reinterpret_cast<uintptr_t>(b.data()), 0};
        g_main->event(&e);
        ASSERT_TRUE(UISCR_IsCallAlertShown());
        UISCR_SetSoftKeyArrows(UISCR_GetMainRecord(), 1, 1);
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        g_ind.clear();
        Key(16);
        std::vector<uint16_t> sent;
        drvtest::TakeMessages(OS_TASK_PERS, [&sent](OS_Message* msg) { sent.push_back(msg->number); });
        EXPECT_EQ(sent, std::vector<uint16_t>{UISCR_MSG_ALERT_STEP});
        EXPECT_EQ(g_ind, std::vector<uint32_t>{5});
        // The key's release stops the stepping.
        Pw_Event release{Pw_EV_KEY_RELEASE, g_main, 16, 0};
        g_main->event(&release);
        UISCR_CallAlertTick();
        drvtest::TakeMessages(OS_TASK_PERS, [&sent](OS_Message* msg) { sent.push_back(msg->number); });
        EXPECT_EQ(sent.size(), 1u);
    });
}

// The pop-up gauge: an outline one eighth in from each side, filled by the
// 0x1C5F level in per mille.
TEST(TrunkedMain, PopupGaugeFillsByLevel) {
    OnRadio(kTrunkedKind, [] {
        struct Case {
            uint16_t level;
            int32_t filled;  // dots set on the bar's middle row inside the outline
        };
        // width 128: outline from 16 to 111, fill (128 - 32 - 4) x level / 1000
        const Case cases[] = {{0, 0}, {500, 46}, {1000, 92}, {1001, 0}};
        for (const Case& c : cases) {
            std::vector<uint8_t> v(16, 0);
            auto* m = reinterpret_cast<OS_Message*>(v.data());
            m->length = 16;
            m->number = 0x1C5F;
            be::Put16(&v[12], c.level);
            UIMMI_OnFeatureValue(m);
            ASSERT_EQ(UIMMI_GetFeatureValue(), c.level);
            pwtest::ClearRecords();
            pwtest::Context context({{0, 0, 128, 64}});
            UISCR_DrawProgressBar(&context.gc, 128, 64, 20);
            // The dots of row 24 between the outline's sides (x 16 and 111).
            int32_t dots = 0;
            for (int32_t x = 17; x < 111; ++x) dots += pwtest::g_dots.count({x, 24}) != 0 ? 1 : 0;
            EXPECT_EQ(pwtest::g_dots.count({16, 20}), 1u) << "outline";
            EXPECT_EQ(dots, c.filled) << c.level;
        }
    });
}

// Every text, label and format these screens show is in the default
// configuration (which the trunked variants inherit): no report 117 or 173.
TEST(TrunkedMain, TextsOfTheseScreensArePresent) {
    OnRadio(kTrunkedKind, [] {
        const uint32_t texts[] = {6,   10,  18,  26,  27,  28,  29,  35,  45,  46,  66,  88,  92,  93,  94,
                                  100, 112, 113, 115, 124, 137, 150, 170, 174, 183, 210, 211, 219, 234,
                                  235, 236, 237, 238, 239, 260, 269, 299, 318, 322, 323, 327, 382, 428, 442,
                                  476, 480, 489, 490, 491, 625, 682, 683, 684, 685, 686, 728, 739, 869, 875,
                                  876, 879, 882, 948};
        const uint32_t before = SYSERR_RecentCount();
        for (uint32_t id : texts) {
            char text[64] = "";
            UIMMI_GetText(id, text, sizeof text);
            EXPECT_NE(text[0], '\0') << id;
            EXPECT_LE(std::strlen(text), 40u) << id;
        }
        for (uint32_t id : {6u, 12u, 20u, 1u}) {
            UIMMI_Label label{};
            UIMMI_GetLabelText(id, &label);
            EXPECT_NE(label.text[0], '\0') << id;
        }
        EXPECT_EQ(drvtest::ReportsOf(117, 0) + drvtest::ReportsOf(173, 0), 0u);
        EXPECT_EQ(SYSERR_RecentCount(), before);
        // The formats take a count.
        char text[64] = "";
        EXPECT_NE(std::string(UIMMI_GetText(684, text, sizeof text)).find("%u"), std::string::npos);
        EXPECT_NE(std::string(UIMMI_GetText(686, text, sizeof text)).find("%u"), std::string::npos);
    });
}

}  // namespace

namespace {

// A 0x1C20 for a busy record in an active view, without the call view's
// bit 5 and with field 16 = 1: title 210 (26 with byte 388) and the party
// text from the message's name, else its number through UI text 315. For
// an idle record the message goes to the main notice instead.
TEST(TrunkedMain, CallTextTitleAndParty) {
    OnRadio(kTrunkedKind, [] {
        struct Case {
            uint32_t activity;
            const char* name;
            uint8_t byte388;
            uint32_t title;
            const char* party;
        };
        char numbered[32];
        char format[32] = "";
        UIMMI_GetText(315, format, sizeof format);
        std::snprintf(numbered, sizeof numbered, format, 4711u);
        const Case cases[] = {
            {1, "Dispatch", 0, 210, "Dispatch"},
            {2, "", 1, 26, numbered},
            {0, "Dispatch", 0, 0, ""},  // not busy: the notice path, nothing kept
        };
        UIMMI_SetViewState(1);
        for (const Case& c : cases) {
            UISCR_SetCallPartyTitle(0);
            UIMMI_GetRadioRecord(0)->data->activityState = c.activity;
            std::vector<uint8_t> b(392, 0);
            auto* m = reinterpret_cast<OS_Message*>(b.data());
            m->length = 392;
            m->number = 0x1C20;
            be::Put32(&b[16], 1);
            std::memcpy(&b[21], c.name, std::strlen(c.name));
            be::Put32(&b[68], 4711);
            b[388] = c.byte388;
            Pw_Event e{Pw_EV_SIGNAL, g_main, reinterpret_cast<uintptr_t>(b.data()), 0};
            g_main->event(&e);
            EXPECT_EQ(UISCR_GetCallPartyTitle(), c.title) << c.activity;
            if (c.title != 0) {
                EXPECT_STREQ(UISCR_GetCallPartyText(), c.party) << c.activity;
            }
        }
    });
}

// The status text copy caps the size at 44; a null buffer is reported.
TEST(TrunkedMain, StatusTextCopy) {
    OnRadio(kTrunkedKind, [] {
        char buffer[8] = "x";
        UISCR_CopyStatusText(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(UISCR_HasStatusText(), 0u);
        UISCR_CopyStatusText(nullptr, 10);
        EXPECT_EQ(drvtest::ReportsOf(3602, 10), 1u);
    });
}

}  // namespace

namespace {

std::vector<uint8_t> Body(uint16_t number, uint16_t length, std::initializer_list<std::pair<uint32_t, uint32_t>> words) {
    std::vector<uint8_t> b(length, 0);
    auto* m = reinterpret_cast<OS_Message*>(b.data());
    m->length = length;
    m->number = number;
    for (const auto& [at, v] : words) be::Put32(&b[at], v);
    return b;
}

void Deliver(const std::vector<uint8_t>& b) {
    Pw_Event e{Pw_EV_SIGNAL, g_main, reinterpret_cast<uintptr_t>(b.data()), 0};
    g_main->event(&e);
}

// Results and unexpected values: 0x1C48 with result 4 refuses with the
// beeping notice 383, result 2 shows pop-up 206; 0x1CAA with field 16
// above 1 is reported (1733) and changes nothing.
TEST(TrunkedMain, RequestResultsAndUnexpectedValues) {
    OnRadio(kTrunkedKind, [] {
        struct Case {
            uint32_t result;
            std::vector<uint32_t> ind;
            uint32_t node;     // pop-up node of the 0x8023
            uint32_t text_id;  // its text (0: none)
        };
        const Case cases[] = {{4, {6}, 0, 383}, {2, {6}, 206, 0}, {0, {}, 208, 0}};
        for (const Case& c : cases) {
            g_ind.clear();
            Deliver(Body(0x1C48, 24, {{20, c.result}}));
            EXPECT_EQ(g_ind, c.ind) << c.result;
            std::vector<GUI_PopupRequestFields> popups;
            drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&popups](OS_Message* m) {
                GUI_PopupRequestFields f{};
                if (m->number == 0x8023 && GUI_DecodePopupRequest(m, &f) != 0) popups.push_back(f);
            });
            ASSERT_EQ(popups.size(), 1u) << c.result;
            if (c.node != 0) {
                EXPECT_EQ(popups[0].node, c.node) << c.result;
            }
            if (c.text_id != 0) {
                EXPECT_EQ(popups[0].text_id, c.text_id) << c.result;
            }
        }
        Deliver(Body(0x1CAA, 24, {{16, 2}, {20, 0}}));
        EXPECT_EQ(drvtest::ReportsOf(1733, 2), 1u);
    });
}

}  // namespace

namespace {

// The waiting picture: mode 271 with text 674, or without a text.
TEST(TrunkedMain, WaitingPicture) {
    OnRadio(kTrunkedKind, [] {
        UISCR_SetMainDisplayWaiting(g_main, 1);
        EXPECT_EQ(UISCR_GetMainDisplay(g_main)->mode_id, UISCR_MAIN_WAITING_MODE);
        EXPECT_STREQ(UISCR_GetMainDisplayWaitingText(), "Please wait...");
        UISCR_SetMainDisplayWaiting(g_main, 0);
        EXPECT_STREQ(UISCR_GetMainDisplayWaitingText(), "");
        EXPECT_EQ(drvtest::ReportsOf(117, 674), 0u);
    });
}

}  // namespace

namespace {

// 0x1C21 with byte 12 clear names the record of the node in byte 10 (the
// message's name, else its number through UI text 323); with byte 12 set
// and activity state 1 the called party: title 322 and the party text.
TEST(TrunkedMain, RecordNameAndCalledParty) {
    OnRadio(kTrunkedKind, [] {
        std::vector<uint8_t> b = Body(0x1C21, 72, {{64, 55}});
        b[10] = UIMMI_GetRecordNodeId(0);
        std::memcpy(&b[17], "Base", 4);
        Deliver(b);
        EXPECT_STREQ(UIMMI_GetUnitName(0), "Base");
        std::memset(&b[17], 0, 4);
        Deliver(b);
        EXPECT_STREQ(UIMMI_GetUnitName(0), "No. 55");
        // The called party, only with activity state 1.
        b[12] = 1;
        std::memcpy(&b[17], "Depot", 5);
        UIMMI_GetRadioRecord(0)->data->activityState = 2;
        Deliver(b);
        EXPECT_EQ(UISCR_GetCallPartyTitle(), 0u);
        UIMMI_GetRadioRecord(0)->data->activityState = 1;
        Deliver(b);
        EXPECT_EQ(UISCR_GetCallPartyTitle(), 322u);
        EXPECT_STREQ(UISCR_GetCallPartyText(), "Depot");
    });
}

}  // namespace

namespace {

// The level bar: a frame one sixteenth in, mode 1 filled to the value,
// mode 2 with its 10 % marker; a value outside the limits is reported (180)
// and not drawn.
TEST(TrunkedMain, LevelBarByMode) {
    OnRadio(kTrunkedKind, [] {
        Pw_Window* bar = nullptr;
        ASSERT_NE(UISCR_CreateLevelBar(g_main, 0, 0, 128, 32, &bar), nullptr);
        struct Case {
            int32_t value;
            uint32_t mode;
            int32_t fill;    // width of the fill inside the bar (rows from 18), 0: none
            bool marker;     // the 10 % marker at x 19
        };
        // 128 x 32: frame x 8..119, bar rows 16..29; fill (value - low) x 124 / 100.
        const Case cases[] = {{50, 1, 62, false}, {0, 1, 0, false}, {150, 1, 0, false}, {50, 2, 0, true}};
        for (const Case& c : cases) {
            UISCR_SetLevelBar(bar, "", c.value, 0, 100, 0, 0, 0, c.mode);
            pwtest::ClearRecords();
            pwtest::Context context({{0, 0, 128, 32}});
            context.gc.window = bar;
            UISCR_PaintLevelBar(&context.gc);
            int32_t fill = 0;
            bool marker = false;
            for (const auto& call : pwtest::g_calls) {
                if (call.op == 'f' && call.b == 18) fill = call.c;
                if ((call.op == 'v' || call.op == 'p') && call.a == 19) marker = true;
            }
            EXPECT_EQ(fill, c.fill) << c.value << "/" << c.mode;
            EXPECT_EQ(marker, c.marker) << c.value << "/" << c.mode;
        }
        EXPECT_EQ(drvtest::ReportsOf(180, 150), 1u);
    });
}

// The info area's gauge: drawn only with its flag; the fill by the engine's
// level, else the fixed height without a valid level.
TEST(TrunkedMain, InfoGaugeByLevel) {
    OnRadio(kTrunkedKind, [] {
        Pw_Window* area = UISCR_GetMainDisplay(g_main)->info_area;
        ASSERT_NE(area, nullptr);
        const int32_t height = area->height;
        const int32_t x = area->width - 6 - 2 + 3;  // a column inside the gauge
        struct Case {
            uint32_t flag;
            uint32_t level_plus_one;  // 0: no valid level
            int32_t filled;
        };
        const int32_t full = height - 4 - 6;
        const Case cases[] = {{0, 501, 0}, {1, 501, full * 500 / 1000}, {1, 1001, full}, {1, 0, height - 4 - 7}};
        for (const Case& c : cases) {
            UISCR_SetInfoGauge(area, c.flag);
            STANDIN_AlertViewSet("UIMMI_GetEngineLevel", c.level_plus_one);
            pwtest::ClearRecords();
            pwtest::Context context({{0, 0, 128, 64}});
            context.gc.window = g_main;
            UISCR_PaintInfoGauge(&context.gc, area, 0);
            int32_t filled = 0;
            for (int32_t y = 3; y < height - 3; ++y) filled += pwtest::g_dots.count({x, y}) != 0 ? 1 : 0;
            EXPECT_EQ(filled, c.filled) << c.flag << "/" << c.level_plus_one;
        }
    });
}

}  // namespace

namespace {

// 0x1C20 in a call whose view carries the talker lines (flag bit 5): a
// talker's name goes into line A in the lines' text-area state; a notice
// without a party (field 16 = 0: the talker stopped) takes the lines down
// instead of showing a party made of no name and the number 0.
TEST(TrunkedMain, TalkerLinesComeDownWithoutAParty) {
    OnRadio(kTrunkedKind, [] {
        API_CallRecord r;
        callrec::Clear(r);
        callrec::SetFlagsB(r, 1u << 5);
        UIMMI_StoreCallView(&r);
        UIMMI_SetViewState(2);
        UIMMI_GetRadioRecord(0)->data->activityState = 1;
        UISCR_ResetTextAreaState();
        std::vector<uint8_t> talker = Body(0x1C20, 392, {{16, 1}});
        std::memcpy(&talker[21], "Depot-12", 8);
        Deliver(talker);
        EXPECT_EQ(UISCR_GetTextAreaState(), 2u);
        EXPECT_STREQ(UISCR_GetCallPartyLine(0), "Depot-12");
        Deliver(Body(0x1C20, 392, {{16, 0}}));
        EXPECT_NE(UISCR_GetTextAreaState(), 2u);
        EXPECT_STREQ(UISCR_GetCallPartyLine(0), "");
        EXPECT_NE(UISCR_GetMainDisplayLayout(), UISCR_LAYOUT_NOTICE_LINES);
        UIMMI_SetViewState(0);
    });
}

// 0x1C0F with field 12 = 3 (the call's state): while the current record is
// in a call of its own (activity state 1) with a call state other than 4, 6
// and 8, the call's title (742) and party (the alias) go up, in the standard
// picture when the view is in state 2. Without a call state nothing
// changes; a record no longer in a call withdraws the picture.
TEST(TrunkedMain, CallStateShowsTheCallsParty) {
    OnRadio(kTrunkedKind, [] {
        struct Case {
            uint32_t activity;
            uint32_t call_state;
            uint32_t title;  // 0: no call picture
        };
        const Case cases[] = {{1, 1, 742}, {1, 0, 0}, {1, 4, 0}, {1, 6, 0}, {1, 8, 0}, {2, 1, 0}};
        for (const Case& c : cases) {
            UISCR_SetCallPartyTitle(0);
            UISCR_ResetTextAreaState();
            API_CallRecord r;
            callrec::Clear(r);
            callrec::SetWord(r, callrec::kState, c.call_state);
            r.raw[callrec::kAliasFlag] = 1;
            std::memcpy(r.raw + callrec::kAliasText, "Depot-12", 8);
            UIMMI_StoreCallView(&r);
            UIMMI_SetViewState(2);
            UIMMI_GetRadioRecord(0)->data->activityState = c.activity;
            Deliver(Body(0x1C0F, 24, {{12, 3}}));
            EXPECT_EQ(UISCR_GetCallPartyTitle(), c.title) << c.activity << " " << c.call_state;
            EXPECT_EQ(UISCR_IsTextAreaState3(), c.title != 0) << c.activity << " " << c.call_state;
            if (c.title != 0) {
                EXPECT_STREQ(UISCR_GetCallPartyText(), "Depot-12");
                EXPECT_EQ(UISCR_GetMainDisplayLayout(), UISCR_LAYOUT_STANDARD) << "the standard picture";
                EXPECT_STREQ(UISCR_GetDetailArea()->lines[0].text, "Depot-12");
            }
        }
        // The call over (the record idle again): the picture is withdrawn.
        UIMMI_GetRadioRecord(0)->data->activityState = 1;
        Deliver(Body(0x1C0F, 24, {{12, 3}}));
        ASSERT_TRUE(UISCR_IsTextAreaState3());
        UIMMI_GetRadioRecord(0)->data->activityState = 5;
        UISCR_SetTextAreaState(0);
        Deliver(Body(0x1C0F, 24, {{12, 3}}));
        EXPECT_EQ(UISCR_GetCallPartyTitle(), 0u);
        EXPECT_STREQ(UISCR_GetCallPartyText(), "");
    });
}

}  // namespace

namespace {

// A detail record's entry screen opens as a text editor over the active
// screen, titled by the record's heading and holding its name; the left
// soft key closes it again.
TEST(TrunkedMain, DetailEntryEditsTheRecordsName) {
    OnRadio(kTrunkedKind, [] {
        GUI_ScreenManagerResetForTest();
        GUI_PrepareRootScreen(g_main->display);
        Pw_Window* const root = &g_main->display->root;
        Pw_Window* const front = root->first_child;
        UIMMI_DetailRecord record{};
        std::memcpy(record.heading, "Contact", 7);
        std::memcpy(record.name, "Depot-12", 8);
        UISCR_OpenDetailEntry(&record);
        Pw_Window* const editor = GUI_GetActiveWidget();
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor, front);
        char text[64] = "";
        GUI_GetEditorText(editor, text, sizeof text);
        EXPECT_STREQ(text, "Depot-12");
        Pw_WindowDestroy(editor);
    });
}

}  // namespace

// The refresh command (a scheduled redraw) brings the trunked main display
// back on top: the screen opened over it (an entry screen, which frees its
// own record when destroyed) is closed and freed once, and the main
// display's info area stays.
TEST(TrunkedMain, RefreshCommandClosesTheScreensOverIt) {
    OnRadio(kTrunkedKind, [] {
        GUI_SetTopScreen(g_main);
        Pw_Window* const info_area = g_main->first_child;
        OS_HeapStats before{};
        OS_HeapGetStats(&before);
        Pw_Window* const entry = UISCR_CreateEntryWidget(g_main, 132, 0, 0);
        ASSERT_NE(entry, nullptr);
        UISCR_StartEntryWidget(entry, nullptr);
        ASSERT_EQ(g_main->child_count, 2u);
        GUI_ScheduleRedraw(0);
        GUI_RunScheduledRedraw();
        EXPECT_EQ(g_main->child_count, 1u);
        EXPECT_EQ(g_main->first_child, info_area);
        OS_HeapStats after{};
        OS_HeapGetStats(&after);
        EXPECT_EQ(after.live_count, before.live_count) << "the entry screen's storage freed, once";
        GUI_SetTopScreen(nullptr);
    });
}

// Closing the top screen's children (the clock screen's way back to the
// main display) closes the screens opened over the main display and keeps
// the main display's own info area.
TEST(TrunkedMain, ClosingTheTopScreensChildrenKeepsTheInfoArea) {
    OnRadio(kTrunkedKind, [] {
        GUI_SetTopScreen(g_main);
        const GUI_WidgetBase head{};
        Pw_Window* info_area = g_main->first_child;
        ASSERT_NE(info_area, nullptr);
        ASSERT_NE(GUI_CreateChildLikeParent(g_main, &head, sizeof(GUI_WidgetBase)), nullptr);
        ASSERT_NE(GUI_CreateChildLikeParent(g_main, &head, sizeof(GUI_WidgetBase)), nullptr);
        GUI_CloseTopScreenChildren(0);
        EXPECT_EQ(g_main->child_count, 1u);
        EXPECT_EQ(g_main->first_child, info_area);
        GUI_SetTopScreen(nullptr);
    });
}

}  // namespace uiscr_trunked_main_test

namespace uiscr_trunked_main_test {

namespace {

// The dial kind on both main screens (the conventional idle screen behind
// the main display of a conventional radio, and the trunked main display):
// 0x1C40 (the dial records a channel offers, pairs {kind, type}) loads the
// current record's choice table; 0x1C3F (byte 12, the kind at byte 13, the
// 84-byte record from byte 16) makes its kind the current one (extKey), the
// type the table holds for it the lookup value and the record the block;
// the next keypad dial's 0x1C3C carries that kind where the entry sends 11
// (the conventional entry's dial string, the trunked entry's text).
TEST(DialKind, ADialRecordSetsTheKindTheNextKeypadDialCarries) {
    for (const uint32_t kind : {kConventionalKind, kTrunkedKind}) {
        SCOPED_TRACE(kind);
        OnRadio(kind, [] {
            const bool conventional = UIMMI_GetSystemType() == kConventionalKind;
            std::vector<uint8_t> offer = Body(0x1C40, 104, {{16, 4}, {20, 1}, {24, 2}, {28, 3}});
            offer[10] = UIMMI_GetRecordNodeId(UIMMI_GetCurrentRecordIndex());
            offer[12] = 2;
            Deliver(offer);
            EXPECT_EQ(UIMMI_OvrGetC3FByte13(), 11u) << "no choice yet";
            std::vector<uint8_t> chosen = Body(0x1C3F, 100, {});
            chosen[13] = 2;
            for (uint32_t i = 0; i < 84; ++i) chosen[16 + i] = static_cast<uint8_t>(0x40 + i);
            Deliver(chosen);
            EXPECT_EQ(UIMMI_OvrGetC3FByte13(), 2u);
            EXPECT_EQ(UIMMI_OvrLookupC40(), 3u);
            EXPECT_EQ(UIMMI_OvrGetC3FByte16(), 0x40u);
            EXPECT_EQ(UIMMI_OvrGetC3FWord20(), 0x44454647u);
            // A short 0x1C3F changes nothing.
            std::vector<uint8_t> cut = Body(0x1C3F, 20, {});
            cut[13] = 4;
            Deliver(cut);
            EXPECT_EQ(UIMMI_OvrGetC3FByte13(), 2u);
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
            if (conventional) {
                UIMMI_DialText("2001", 0);  // the conventional dial entry's end
            } else {
                GUI_SendEntryText(0, 0, "2001", 4, 0, 0, 11);  // the trunked entry's send
            }
            std::vector<uint32_t> kinds;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
                if (m->number == 0x1C3C) kinds.push_back(be::Get32(reinterpret_cast<uint8_t*>(m) + 16));
            });
            EXPECT_EQ(kinds, std::vector<uint32_t>{2});
        });
    }
}

}  // namespace

}  // namespace uiscr_trunked_main_test
