// Pop-ups on a test display: the request message and its engine-state gate,
// opening from a request over a screen, replacement rules, the held notice,
// suppression of gated notices, the unknown node, keys and the time-out with
// a result callback.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drivers/lcd_fb.h"
#include "drivers/hal_display.h"
#include "golden.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_popup_nodes.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_inforec.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_theme.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/mmi/ui_db_support.h"

namespace gui_popup_test {

namespace {

// A display on the test board with a user-interface database loaded (the
// labels and texts read empty).
drvtest::Result OnDisplay(std::function<void()> body) {
    // The database must stay loaded while the body runs. As a local it is released only after
    // OnDisplay has returned its result.
    const uidbtest::UiDatabase db({{0x025200, {8, 0}}, {0x025A00, {8, 0}}, {0x022601, {1, 0}}, {0x025300, {2, 0}}, {0x025500, {1, 0}}});
    return displaytest::OnDisplay(std::move(body));
}

// The root display with one focused screen (node 1) under the pop-ups.
struct Screen {
    // The display, the device, the window and its record hold pointers to one another, so a Screen
    // has to stay where it was built and must not be copied or moved.
    Pw_Display display{};
    Pw_Device device{};
    Pw_Window top{};
    GUI_WidgetBase top_record{};

    Screen() {
        GUI_ScreenManagerResetForTest();
        UIMMI_IndReqResetForTest();
        // State 6 lets the notices through. In state 5 a text such as 58 would be refused before
        // it was posted, as the gate cases below show.
        UIMMI_SetEngineStateForTest(6);
        UIMMI_FillMenuTree(2);
        Pw_Init();
        HAL_GetDriverDrawOps(&display.ops);
        device.ops = &display.ops;
        device.update = GUI_RequestDisplayUpdate;
        display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
        Pw_DisplayInit(128, 60, &device, &display);
        GUI_PrepareRootScreen(&display);
        // The record makes the window node 1, the idle screen. Its class is 1, not the 7 of a
        // pop-up, so Popups() does not count it.
        top_record.node_id = 1;
        top_record.widget_class = 1;
        Pw_WindowInit(&display.root, 0, 0, 128, 60, &top);
        top.user_data = &top_record;
        top.focusable = 1;
        Pw_WindowMap(&top);
        GUI_SetTopScreen(&top);
        GUI_TakeFocus(&top);
        // Drops what the construction itself posted, so that the first Deliver sees only the
        // test's own requests.
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [](OS_Message*) {});
    }
    // Undoes the menu tree filled by the constructor, which is shared state and would otherwise
    // reach the next test.
    ~Screen() { UIMMI_MenuTreeResetForTest(); }

    // Delivers the posted requests to the window with the focus, as the
    // engine does; other posted messages are dropped.
    void Deliver() {
        // The whole queue is copied out before anything is handled. A message posted during the
        // handling therefore waits for the next Deliver, which the held-notice and pending-close
        // tests rely on.
        std::vector<std::vector<uint8_t>> posted;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&posted](OS_Message* m) {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            posted.emplace_back(b, b + m->length);
        });
        for (auto& m : posted) Signal(reinterpret_cast<const OS_Message*>(m.data()));
    }
    void Signal(const OS_Message* m) {
        // The focus is read anew for every message, so the second of two requests goes to the
        // pop-up that the first one opened.
        Pw_Window* f = display.focus;
        // The top screen is a plain window for which the constructor sets no signal handler, so
        // its requests are handed to GUI_HandlePopupRequest directly. Once a pop-up has the focus,
        // the request goes to that pop-up, where the replacement rules apply.
        if (f == &top && m->number == GUI_POPUP_REQUEST_NUMBER) {
            GUI_HandlePopupRequest(m, &top);
            return;
        }
        if (f != nullptr) Pw_WindowSendSignal(f, reinterpret_cast<uintptr_t>(m));
    }
    void SignalNumber(uint16_t number) {
        // A message of header size with only length and number filled in, enough for signals that
        // carry no data.
        OS_Message m{};
        m.length = sizeof m;
        m.number = number;
        Signal(&m);
    }
    void Key(uint32_t key) {
        // With type and sub-value 0 the packed value equals the key code, so key 13 is sent as 13.
        if (display.focus != nullptr) Pw_WindowSendKey(display.focus, GUI_PackKeyValue(key, 0, 0));
    }
    GUI_PopupRecord* Focus() {
        // Null means that no pop-up has the focus: either nothing has it or the screen itself
        // does. The cast holds because these tests give the focus to nothing else but pop-ups.
        Pw_Window* f = display.focus;
        return f != nullptr && f != &top ? static_cast<GUI_PopupRecord*>(f->user_data) : nullptr;
    }
    uint32_t Popups() const {
        uint32_t n = 0;
        // A pop-up opened over another becomes its child, so the walk goes down the first children
        // and not along siblings. Windows without a record or of another class are passed over.
        // Reading the class before the type is known relies on every record starting with the
        // widget head.
        for (Pw_Window* c = top.first_child; c != nullptr; c = c->first_child) {
            const auto* r = static_cast<const GUI_PopupRecord*>(c->user_data);
            if (r != nullptr && r->base.widget_class == 7) ++n;
        }
        return n;
    }
};

// The answer that Callback gives to a time-out. The test sets it before the time-out signal; 7
// keeps the pop-up open.
uint32_t g_answer;
uint32_t g_events[16];
uint32_t Callback(Pw_Window*, uint32_t event, uint8_t* byte) {
    // Counts each event by number; the bound keeps a larger number from writing past the array.
    if (event < 16) ++g_events[event];
    if (event == GUI_POPUP_EV_REQUEST) *byte = 0;  // a question never yields
    return event == GUI_POPUP_EV_TIMEOUT ? g_answer : 3;
}
// Used only as an address that must come through the request message unchanged.
Pw_Window* KeepOpen(Pw_Window*) { return nullptr; }

}  // namespace

// The first half posts one request and checks its bytes and what decoding makes of them. The
// second half checks only whether a request is posted at all, by engine state, node and text.
TEST(GuiPopup, RequestImageAndEngineStateGate) {
    const auto r = OnDisplay([] {
        UIMMI_SetEngineStateForTest(6);
        GUI_PopupRequestResetForTest();
        GUI_ShowPopupCore(150, 1, 1, 346, "a text longer than the field holds", "B", nullptr, 0, 1, KeepOpen,
                          Callback);
        OS_Message* got = nullptr;
        std::vector<uint8_t> image;
        // The bytes are copied inside the callback and examined afterwards. The message pointer
        // set below points into this vector, which must not be resized from then on.
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&image](OS_Message* m) {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            image.assign(b, b + m->length);
        });
        ASSERT_EQ(image.size(), 116u);
        got = reinterpret_cast<OS_Message*>(image.data());
        EXPECT_EQ(got->number, 0x8023);
        EXPECT_EQ(image[8 + 3], 150u) << "node big-endian at 8";
        EXPECT_EQ(image[12], 1u);
        EXPECT_EQ(image[13], 1u);
        // The text number is big-endian too: 346 is 0x015A, so byte 18 holds 1 and byte 19 holds
        // 90, and 1 * 256 + 90 gives 346.
        EXPECT_EQ(image[16 + 2] << 8 | image[16 + 3], 346);
        EXPECT_EQ(image[104], 1u);
        GUI_PopupRequestFields f;
        ASSERT_EQ(GUI_DecodePopupRequest(got, &f), 1);
        EXPECT_STREQ(f.texts[0], "a text longer than the fi") << "25 characters and the NUL";
        EXPECT_STREQ(f.texts[1], "B");
        // The third text was passed as null and comes back as an empty string, so a reader of the
        // decoded fields needs no null check for it.
        EXPECT_STREQ(f.texts[2], "");
        EXPECT_EQ(f.close_hook, &KeepOpen);
        EXPECT_EQ(f.callback, &Callback);
        // Only the length field changes, the 116 bytes are all still there. The refusal therefore
        // rests on the length alone.
        got->length = 100;
        EXPECT_EQ(GUI_DecodePopupRequest(got, &f), 0) << "a short message is not a request";

        struct Case {
            uint32_t state, node, text;
            bool posted;
        } cases[] = {
            {5, 149, 57, true}, {5, 149, 58, false}, {5, 128, 1, true}, {4, 75, 0, true},
            {4, 149, 57, false}, {6, 149, 58, true},
        };
        // In state 5 node 149 passes with text 57 but not with 58, while node 128 passes. In state
        // 4 node 75 passes and node 149 does not, even with text 57. State 6 lets through the text
        // that state 5 refused.
        for (const Case& c : cases) {
            UIMMI_SetEngineStateForTest(c.state);
            // The request counter is never reset here, so each case compares it with its value
            // just before the call.
            const uint32_t before = GUI_PopupRequestCountForTest();
            GUI_ShowPopupWithData(c.node, 1, c.text, nullptr, nullptr, nullptr);
            EXPECT_EQ(GUI_PopupRequestCountForTest() - before, c.posted ? 1u : 0u) << c.state << "/" << c.text;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// What happens to the pop-up already open depends on that pop-up: a timed notice gives way to the
// next one, while a question whose callback refuses stays underneath.
TEST(GuiPopup, ReplacementRules) {
    const auto r = OnDisplay([] {
        Screen s;
        // a timed notice is replaced by the next one
        GUI_PopupText(3);
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        EXPECT_EQ(s.Focus()->text_id, 3u);
        EXPECT_EQ(GUI_IsPopupTimerRunning(), 1);
        GUI_PopupText(4);
        s.Deliver();
        EXPECT_EQ(s.Focus()->text_id, 4u);
        EXPECT_EQ(s.Popups(), 1u) << "the first notice closed";
        // A time-out signal closes a notice only while the timer is not running. The time-out
        // tests below therefore stop the timer before they send the signal.
        s.SignalNumber(GUI_POPUP_TIMEOUT_SIGNAL);  // stale: the timer runs again
        EXPECT_EQ(s.Popups(), 1u);

        // a question stays; the notice opens over it
        Pw_WindowDestroy(s.display.focus);
        // After a direct destroy the focus is put back on the screen by hand, so that the next
        // request takes the path for a screen without a pop-up.
        GUI_TakeFocus(&s.top);
        // Callback writes 0 when asked to make room. The question therefore keeps its place, and
        // the notice raises the count to 2 instead of replacing it.
        GUI_PopupWithCallback(150, Callback);
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        EXPECT_EQ(s.Focus()->base.node_id, 150u);
        GUI_PopupText(5);
        s.Deliver();
        EXPECT_EQ(s.Focus()->base.node_id, 149u);
        EXPECT_EQ(s.Popups(), 2u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(GuiPopup, HeldNoticeGatedTextsAndUnknownNode) {
    const auto r = OnDisplay([] {
        Screen s;
        GUI_PopupText(7);
        s.Deliver();
        GUI_PopupText(625);
        s.Deliver();
        EXPECT_EQ(s.Focus()->text_id, 7u) << "625 is held";
        Pw_WindowDestroy(s.display.focus);
        GUI_TakeFocus(&s.top);
        // No new request is made here. What arrives is the held one for text 625, posted again now
        // that the notice is gone.
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        EXPECT_EQ(s.Focus()->text_id, 625u) << "shown once the notice went";
        Pw_WindowDestroy(s.display.focus);
        GUI_TakeFocus(&s.top);

        // a gated text on a quiet screen: nothing unless kept or answered
        GUI_SetScreenQuiet(1);
        GUI_PopupText(3);
        s.Deliver();
        EXPECT_EQ(s.Focus(), nullptr);
        GUI_PopupTextBeep(3);
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        EXPECT_EQ(s.Focus()->keep, 1u);
        Pw_WindowDestroy(s.display.focus);
        GUI_TakeFocus(&s.top);
        GUI_SetNoticeOverride(1);
        GUI_PopupText(3);
        s.Deliver();
        EXPECT_NE(s.Focus(), nullptr) << "the override lets it through";
        Pw_WindowDestroy(s.display.focus);
        GUI_TakeFocus(&s.top);
        // Both switches are global and outlast the pop-ups, so they are cleared before the next
        // step.
        GUI_SetScreenQuiet(0);
        GUI_SetNoticeOverride(0);

        // a node without set-up opens as node 127 with text 209
        GUI_ShowPopupWithData(33, 1, 0, nullptr, nullptr, nullptr);
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        EXPECT_EQ(s.Focus()->base.node_id, 127u);
        EXPECT_EQ(s.Focus()->text_id, 209u);
        EXPECT_EQ(s.Focus()->kind, 5u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(GuiPopup, KeysTimeOutAndDisplayTimes) {
    const auto r = OnDisplay([] {
        Screen s;
        GUI_PopupText(7);
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        // An empty left label leaves key 13 nothing to choose, so the key is refused with
        // indication 6 and the notice stays.
        s.Focus()->base.label1.text[0] = '\0';
        // The indication counters run on, so the checks compare differences with this starting
        // value.
        const uint32_t refused = UIMMI_IndicationOnCountForTest(6);
        s.Key(13);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6) - refused, 1u) << "no left label";
        EXPECT_EQ(s.Popups(), 1u) << "stays open";
        s.Key(5);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(6) - refused, 2u) << "other keys are refused";
        EXPECT_EQ(s.Popups(), 1u);
        const uint32_t accepted = UIMMI_IndicationOnCountForTest(5);
        // The label is written straight into the record because the test database gives empty
        // labels. With a right label present, key 14 is accepted with indication 5 and closes the
        // notice.
        std::strcpy(s.Focus()->base.label2.text, "OK");
        s.Key(14);
        EXPECT_EQ(UIMMI_IndicationOnCountForTest(5) - accepted, 1u) << "the right label closes it";
        EXPECT_EQ(s.Popups(), 0u);
        GUI_PopupText(7);
        s.Deliver();

        // time-out without callback: the notice closes
        GUI_StopPopupTimer();
        s.SignalNumber(GUI_POPUP_TIMEOUT_SIGNAL);
        EXPECT_EQ(s.Popups(), 0u);

        // a callback answering 7 keeps it and restarts the timer
        std::memset(g_events, 0, sizeof g_events);
        g_answer = 7;
        GUI_ShowPopupCore(150, 1, 0, 8, nullptr, nullptr, nullptr, 500, 0, nullptr, Callback);
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        EXPECT_EQ(g_events[GUI_POPUP_EV_INIT], 1u);
        // The pop-up is made a timed one by hand, so that the answer 7 has a timer to restart.
        s.Focus()->time_mode = 1;
        GUI_StopPopupTimer();
        s.SignalNumber(GUI_POPUP_TIMEOUT_SIGNAL);
        EXPECT_EQ(g_events[GUI_POPUP_EV_TIMEOUT], 1u);
        EXPECT_EQ(s.Popups(), 1u);
        EXPECT_EQ(GUI_IsPopupTimerRunning(), 1);
        // The destroyed event reaches the callback during this call; nothing has to be delivered
        // for it.
        Pw_WindowDestroy(s.display.focus);
        EXPECT_EQ(g_events[GUI_POPUP_EV_DESTROYED], 1u);
        GUI_TakeFocus(&s.top);

        // a kept notice and text 1 return to the idle screen on time-out;
        // text 287 stays open
        for (uint32_t text : {7u, 1u, 287u}) {
            if (text == 7) {
                GUI_PopupTextBeep(text);
            } else {
                GUI_PopupText(text);
            }
            s.Deliver();
            ASSERT_NE(s.Focus(), nullptr) << text;
            s.Focus()->time_mode = 1;
            GUI_StopPopupTimer();
            s.SignalNumber(GUI_POPUP_TIMEOUT_SIGNAL);
            EXPECT_EQ(s.Popups(), text == 287 ? 1u : 0u) << text;
        }

        // The time is worked out from the record alone, so a plain record without a window is
        // enough. Every case overwrites all three fields it depends on.
        GUI_PopupRecord rec{};
        struct Case {
            uint32_t node, time_value;
            const char* row;
            uint32_t ms;
        } cases[] = {
            {75, 0, "", 10}, {75, 0, "x", 1200}, {149, 0, "", 2100}, {149, 700, "", 700},
            {252, 0, "", 12000}, {147, 0, "", 5000}, {209, 0, "", 10000},
        };
        // A time given in the record comes before the node's own: node 149 gets 700 instead of
        // 2100. For node 75 the second row decides, 10 ms when it is empty and 1200 ms when it
        // holds text.
        for (const Case& c : cases) {
            rec.base.node_id = c.node;
            rec.time_value = c.time_value;
            std::strcpy(rec.rows[1], c.row);
            EXPECT_EQ(GUI_PopupDisplayTime(&rec), c.ms) << c.node;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// The text pop-up (node 256) asks for its text again (text request kind
// 22) on every time-out, and stays open with its timer restarted.
TEST(GuiPopup, TextPopupTimeOutRequestsItsTextAgain) {
    const auto r = OnDisplay([] {
        Screen s;
        // Each call empties the queue, so a result of {22} means exactly one text request since
        // the call before. Other messages to that task are taken out and ignored.
        const auto text_requests = [] {
            std::vector<uint32_t> kinds;
            drvtest::TakeMessages(OS_TASK_PERS, [&kinds](OS_Message* m) {
                if (m->number == UIMMI_MSG_TEXT_REQUEST) {
                    kinds.push_back(be::Get32(reinterpret_cast<const uint8_t*>(m) + 12));
                }
            });
            return kinds;
        };
        // Installed before the request, so that the set-up of node 256 runs when the pop-up opens
        // and sends the first text request.
        GUI_InstallPopupNodes();
        GUI_ShowPopupCore(256, 1, 0, 8, nullptr, nullptr, nullptr, 500, 0, nullptr, nullptr);
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        ASSERT_EQ(s.Focus()->base.node_id, 256u);
        EXPECT_EQ(text_requests(), std::vector<uint32_t>{22}) << "the set-up asks once";
        // Two rounds show that the time-out can repeat: the second starts from the pop-up and the
        // timer that the first one left.
        for (int i = 0; i < 2; ++i) {
            GUI_StopPopupTimer();
            s.SignalNumber(GUI_POPUP_TIMEOUT_SIGNAL);
            EXPECT_EQ(text_requests(), std::vector<uint32_t>{22}) << i;
            EXPECT_EQ(s.Popups(), 1u);
            EXPECT_EQ(GUI_IsPopupTimerRunning(), 1);
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Text selects kind and kind selects icon: text 3 gives kind 2 and the glyph 'j'. A glyph of 0, as
// for kinds 12 and 14, means that there is no icon.
TEST(GuiPopup, KindsByTextAndIcons) {
    struct Case {
        uint32_t text, kind;
        char glyph;
    } cases[] = {{3, 2, 'j'}, {54, 4, 'k'}, {57, 5, 'l'}, {540, 6, 'e'}, {544, 12, 0}, {546, 14, 0}, {7, 0, 'i'}};
    for (const Case& c : cases) {
        EXPECT_EQ(GUI_PopupKindForText(c.text), c.kind) << c.text;
        uint32_t style = 0;
        EXPECT_EQ(GUI_PopupIconGlyph(c.kind, 0, &style), c.glyph) << c.text;
    }
    uint32_t style = 0;
    // The second argument is the animation phase. Kind 6 starts at 'e' in phase 0, and phase 3 is
    // three letters on, at 'h'.
    EXPECT_EQ(GUI_PopupIconGlyph(6, 3, &style), 'h') << "the animation's last phase";
    EXPECT_EQ(GUI_PopupIconGlyph(1, 0, &style), 'i');
    EXPECT_EQ(style, 11u);
}

// The pictures: the general question with its texts as rows, and a notice
// with an icon, drawn on the 128 x 60 panel.
TEST(GuiPopup, Pictures) {
    const auto r = OnDisplay([] {
        // The panel size is set before the display is initialised and matches the 128 x 60 that
        // Screen uses.
        UIMMI_SetPanelForTest(1, 128, 60);
        HAL_InitDisplay();
        Screen s;
        GUI_ShowPopupCore(150, 0, 0, 0, "Delete all", "messages?", nullptr, 0, 0, nullptr, Callback);
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        Pw_DisplayRepaint(&s.display);
        GUI_RedrawWindowTree(&s.display.root, 1);
        EXPECT_TRUE(golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), "popup_question"));
        Pw_WindowDestroy(s.display.focus);
        GUI_TakeFocus(&s.top);
        GUI_ShowPopupWithData(149, 0, 0, "Lighting on", nullptr, nullptr);
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        // This notice is opened with text number 0 and its own string, so the kind is set by hand.
        // Kind 2 brings the 'j' icon of the table above.
        GUI_SetPopupKind(s.display.focus, 2);
        Pw_DisplayRepaint(&s.display);
        GUI_RedrawWindowTree(&s.display.root, 1);
        EXPECT_TRUE(golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), "popup_notice"));
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Kinds 16 and 17 carry the "k" mark at the top right while the current
// record's bit 4 of its 0x1CCE word is set; other kinds never do. The text
// box's progress-bar flag adds the bar.
TEST(GuiPopup, KindsSixteenAndSeventeenMarkTheRecordWithK) {
    // with the programmable keys' tables a radio record is built on
    const uidbtest::UiDatabase db({{0x025200, {8, 0}}, {0x025A00, {8, 0}}, {0x022601, {1, 0}}, {0x025300, {2, 0}},
                                   {0x025500, {1, 0}}, {0x020F04, {8, 0}}, {0x020F05, {8, 0}}});
    const auto r = displaytest::OnDisplay([] {
        UIMMI_SetPanelForTest(1, 128, 60);
        HAL_InitDisplay();
        // The record must exist and be selected before the first frame, since the frames change
        // the bit in record 0.
        UIMMI_RecordsResetForTest();
        UIMMI_AddRadioRecord(2, 0, 1);
        UIMMI_SelectRecord(0);
        Screen s;
        // Opens a notice, gives it the kind and the bar, paints it, copies the picture and closes
        // it again. Each call starts from the bare screen, so two pictures can differ only by the
        // arguments.
        const auto frame = [&s](uint32_t kind, uint32_t bit, uint8_t bar = 0) {
            UIMMI_GetRadioRecord(0)->data->cceBit4 = bit;
            GUI_ShowPopupWithData(149, 0, 0, "Lighting on", nullptr, nullptr);
            s.Deliver();
            EXPECT_NE(s.Focus(), nullptr);
            GUI_SetPopupKind(s.display.focus, kind);
            Pw_Window* box = s.Focus()->text_box;
            EXPECT_NE(box, nullptr);
            // EXPECT_NE does not stop the function, and the ASSERT forms cannot be used in a
            // lambda that returns a value, so the null case is tested again here.
            if (box != nullptr) static_cast<GUI_PopupTextBoxRecord*>(box->user_data)->progress_bar = bar;
            Pw_DisplayRepaint(&s.display);
            GUI_RedrawWindowTree(&s.display.root, 1);
            const auto* d = HAL_GetFrameDescriptor();
            // Copied because the next call paints into the same buffer.
            std::vector<uint8_t> f(d->frame, d->frame + d->width * d->height_bytes);
            Pw_WindowDestroy(s.display.focus);
            GUI_TakeFocus(&s.top);
            return f;
        };
        for (uint32_t kind : {16u, 17u}) {
            // Either call may run first, as C++ leaves the order of arguments open. That does no
            // harm, because each call sets bit, kind and bar itself.
            EXPECT_NE(frame(kind, 1), frame(kind, 0)) << kind;
        }
        EXPECT_EQ(frame(12, 1), frame(12, 0));
        // the text box's progress-bar flag draws the bar under the rows
        EXPECT_NE(frame(12, 0, 1), frame(12, 0, 0));
        // The radio records are global and would otherwise still be there for later tests.
        UIMMI_RecordsResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A second node-152 request closes the first even without replacing; a close
// request (0x8022) closes the pop-up of its node when it has the focus and
// marks it pending otherwise.
TEST(GuiPopup, Node152AndCloseRequests) {
    const auto r = OnDisplay([] {
        Screen s;
        GUI_ShowPopupCore(152, 0, 0, 0, "first", nullptr, nullptr, 0, 0, nullptr, Callback);
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        // Neither request asks to replace, and Callback refuses to yield. The count of 1 below
        // therefore comes from the rule for node 152 itself.
        GUI_ShowPopupCore(152, 0, 0, 0, "second", nullptr, nullptr, 0, 0, nullptr, Callback);
        s.Deliver();
        ASSERT_NE(s.Focus(), nullptr);
        EXPECT_EQ(s.Popups(), 1u);

        GUI_PopupText(7);  // a notice over it
        s.Deliver();
        EXPECT_EQ(s.Popups(), 2u);
        GUI_RequestPopupClose(152, 0);
        s.Deliver();
        EXPECT_EQ(s.Popups(), 2u) << "covered: marked pending";
        GUI_RequestPopupClose(149, 0);
        s.Deliver();
        EXPECT_EQ(s.Popups(), 1u) << "the notice had the focus";
        // With the notice closed, the first child of the screen is the node 152 pop-up that was
        // marked. Giving it the focus is what brings the pending close back.
        GUI_TakeFocus(s.top.first_child);
        s.Deliver();  // the pending close posted again on gaining the focus
        EXPECT_EQ(s.Popups(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(GuiPopup, AChainWalkMayDismissThePopupsItVisits) {
    const auto r = OnDisplay([] {
        Screen s;
        GUI_ShowPopupCore(152, 0, 0, 0, "first", nullptr, nullptr, 0, 0, nullptr, Callback);
        s.Deliver();
        ASSERT_EQ(s.Popups(), 1u);
        // The visited pop-up is dismissed (freed) by the visitor; the walk
        // goes on to the screen below it.
        struct Seen {
            uint32_t nodes[4];
            uint32_t count;
        } seen{};
        // The visitor returns 0 each time so that the walk goes on. The walk must not read a
        // window again after the visitor has had it, because the visitor may have freed it.
        GUI_ForEachOnActiveChain(&seen, [](void* data, Pw_Window* w, int) {
            auto* v = static_cast<Seen*>(data);
            const GUI_WidgetBase* head = GUI_GetWindowRecord(w);
            if (head == nullptr) return 0;  // the display's root
            // The node is noted before the dismissal, because the record is gone afterwards. The
            // bound keeps a longer chain from writing past the four places.
            if (v->count < 4) v->nodes[v->count++] = head->node_id;
            if (head->widget_class == 7) GUI_DismissPopup(w);
            return 0;
        });
        // Asserted first, since the entries below are filled only if both windows were visited.
        // They come in the order from the top pop-up down to the screen.
        ASSERT_EQ(seen.count, 2u);
        EXPECT_EQ(seen.nodes[0], 152u);
        EXPECT_EQ(seen.nodes[1], 1u);
        EXPECT_EQ(s.Popups(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace gui_popup_test
