// The entry screen widget and the screens built on it, on the default
// configuration's GUI: keypad characters, the built-in screens 211, 213 and
// 105 (live digits through the real "PERS task" router), the dial entry of
// node 92 with its prefix, the number, code and masked entries, and the two
// pictures (dial entry with a prefix, masked entry with G marks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "callproc/context/cp_dial_requests.h"
#include "data_services/rds_channel.h"
#include "drivers/hal_display.h"
#include "golden.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/standin_entry_view.h"
#include "mmi/standin_idle_view_links.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi_screens/screens/uiscr_entry_nodes.h"
#include "mmi_screens/screens/uiscr_entry_screen.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "pers/pers_dispatch.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "system/util_text.h"
#include "tests/mmi/ui_default_db.h"
#include "tests/mmi/uimmi_display_support.h"

namespace uiscr_entry_test {

namespace {

using displaytest::Bytes;

// The indications switched on, in order ("5", "6").
std::vector<std::string> g_ind;
void Observe(const char*, uint8_t on, uint32_t id, uint32_t) {
    if (on != 0) g_ind.push_back(std::to_string(id));
}

std::vector<std::string> TakeInd() {
    std::vector<std::string> out;
    out.swap(g_ind);
    return out;
}

// The GUI of a conventional radio on the default configuration: its main
// display is the top screen; the view answers entry mode `mode`.
Pw_Window* Gui(uint32_t mode = 1, const UIMMI_EntryConfig* config = nullptr) {
    GUI_ScreenManagerResetForTest();
    UIMMI_IndReqResetForTest();
    UIMMI_SetEngineStateForTest(6);
    UISCR_IdleOpsResetForTest();
    UISCR_ConvIdleResetForTest();
    UISCR_MainDisplayResetForTest();
    UISCR_TextAreaResetForTest();
    UIMMI_DisplayModesResetForTest();
    UIMMI_RecordsResetForTest();
    UIMMI_ViewResetForTest();
    UIMMI_CallViewResetForTest();
    UIMMI_DialResetForTest();
    UIMMI_RequestsResetForTest();
    UISCR_EntryResetForTest();
    UISCR_EntryNodesResetForTest();
    UIMMI_IdleViewLinksSetForTest(7, 1, 0);
    UIMMI_KeysResetForTest();
    STANDIN_Reset();
    UIMMI_SetSystemType(0);
    UIMMI_AddRadioRecord(2, 0, 1);
    UIMMI_SelectRecord(0);
    displaytest::OpenQueue(OS_TASK_BUSY_BEE);
    EXPECT_EQ(GUI_Init(6), 1);
    UIMMI_EntryViewSetForTest(mode, config);
    displaytest::SentToPers();
    GUI_PopupRequestResetForTest();
    g_ind.clear();
    UIMMI_SetIndicationObserverForTest(Observe);
    return UISCR_GetMainDisplayWindow();
}

void EndGui() {
    UIMMI_SetIndicationObserverForTest(nullptr);
    GUI_Shutdown(0);
    UIMMI_MenuTreeResetForTest();
    UISCR_IdleOpsResetForTest();
    UIMMI_EntryViewResetForTest();
    UIMMI_KeypadLockSetForTest(1, 0);
}

// Runs body on a board with the default configuration's GUI.
void OnGui(void (*body)()) {
    uidbtest::DefaultUi ui;
    static void (*b)();
    b = body;
    const drvtest::Result r = displaytest::OnDisplay([] {
        Gui();
        b();
        EndGui();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

Pw_Window* Open(uint32_t node, uint32_t value = 0) {
    return GUI_OpenNode(UISCR_GetMainDisplayWindow(), node, value, 0, 0);
}

int Key(Pw_Window* w, uint32_t key, uint32_t press_type = 0) {
    Pw_Event e{Pw_EV_KEY, w, key | (press_type << 28), 0};
    return w->event(&e);
}

void Release(Pw_Window* w, uint32_t key) {
    Pw_Event e{Pw_EV_KEY_RELEASE, w, key, 0};
    w->event(&e);
}

UISCR_EntryScreen* Rec(Pw_Window* w) { return UISCR_GetEntryRecord(w); }

bool IsOpen(Pw_Window* w) { return GUI_GetActiveWidget() == w && Rec(w) != nullptr; }

std::vector<Bytes> Sent(uint16_t number) {
    std::vector<Bytes> out;
    for (Bytes& m : displaytest::SentToPers()) {
        if (displaytest::Number(m) == number) out.push_back(m);
    }
    return out;
}

// The text of a 0x1C3C request.
std::string TextOf(const Bytes& m) { return std::string(reinterpret_cast<const char*>(&m[31]), m[21]); }

TEST(EntryScreen, KeypadCharactersAndScreenClasses) {
    EXPECT_EQ(UISCR_KeypadChar(1), '0');
    EXPECT_EQ(UISCR_KeypadChar(10), '9');
    EXPECT_EQ(UISCR_KeypadChar(11), '*');
    EXPECT_EQ(UISCR_KeypadChar(12), '#');
    EXPECT_EQ(UISCR_KeypadChar(13), '\0');
    // A long press (type 3) in entry mode 1 gives D, A, B, C on 0, 2, 5, 8.
    const struct {
        uint32_t key, type, mode;
        char c;
    } cases[] = {{1, 3, 1, 'D'}, {3, 3, 1, 'A'}, {6, 3, 1, 'B'}, {9, 3, 1, 'C'},
                 {2, 3, 1, '1'}, {1, 0, 1, '0'}, {1, 3, 2, '0'}, {9, 3, 0, '8'}};
    for (const auto& c : cases) {
        EXPECT_EQ(UISCR_EntryKeyChar(c.key, c.type, c.mode), c.c) << c.key << " " << c.type << " " << c.mode;
    }
    const uint32_t class1[] = {92, 105, 131, 132, 133, 134, 135, 182};
    for (uint32_t n : class1) EXPECT_EQ(UISCR_EntryClassOf(n), 1u) << n;
    for (uint32_t n : {97u, 136u, 213u}) EXPECT_EQ(UISCR_EntryClassOf(n), 2u) << n;
    EXPECT_EQ(UISCR_EntryClassOf(211), 3u);
    for (uint32_t n : {0u, 130u, 137u, 212u}) EXPECT_EQ(UISCR_EntryClassOf(n), 0u) << n;
}

// Screen 211: opened by a key it holds that digit; key 13 deletes one by one
// and closes the screen when nothing is left; keys 14 and 23 send the text.
TEST(EntryScreen, Screen211DeletesOneByOneAndSubmits) {
    OnGui([] {
        Pw_Window* w = Open(211, 4);
        ASSERT_TRUE(IsOpen(w));
        UISCR_EntryScreen* r = Rec(w);
        EXPECT_STREQ(r->text, "3");
        EXPECT_EQ(TakeInd().front(), "5");
        Key(w, 5);
        EXPECT_STREQ(r->text, "34");
        Key(w, 14);
        std::vector<Bytes> sent = Sent(0x1C3C);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(TextOf(sent[0]), "34");
        Key(w, 13);
        EXPECT_STREQ(r->text, "3");
        EXPECT_TRUE(IsOpen(w));
        Key(w, 13);
        EXPECT_EQ(r->length, 0u);
        EXPECT_TRUE(IsOpen(w));
        TakeInd();
        Key(w, 13);  // nothing left: the screen closes
        EXPECT_NE(GUI_GetActiveWidget(), w);
        EXPECT_EQ(UISCR_GetCurrentEntryScreen(), nullptr);
    });
}

// Key 13 with a blank first label: indication 6 and the timer restarts,
// nothing else.
TEST(EntryScreen, BlankFirstLabelRefusesKey13) {
    OnGui([] {
        Pw_Window* w = Open(211, 4);
        UISCR_EntryScreen* r = Rec(w);
        std::memset(r->head.label1.text, 0, sizeof r->head.label1.text);
        TakeInd();
        Key(w, 13);
        EXPECT_EQ(TakeInd(), std::vector<std::string>({"6"}));
        EXPECT_STREQ(r->text, "3");
        EXPECT_TRUE(IsOpen(w));
    });
}

// Screen 213 sends every key at once, the last character alone.
TEST(EntryScreen, Screen213SendsEachKey) {
    OnGui([] {
        // (The built-in screens are created as the menu tree's entry class.)
        Pw_Window* w = UISCR_CreateEntryScreen(UISCR_GetMainDisplayWindow(), 213, 2, 0);
        GUI_MapAndFocus(w);
        ASSERT_TRUE(IsOpen(w));
        Key(w, 3);
        Key(w, 12);
        std::vector<Bytes> sent = Sent(0x1C3C);
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(TextOf(sent[0]), "1");
        EXPECT_EQ(TextOf(sent[1]), "2");
        EXPECT_EQ(TextOf(sent[2]), "#");
    });
}

// A built-in id the widget does not know: error 676 and notice 179.
TEST(EntryScreen, UnknownBuiltInScreenIsReported) {
    OnGui([] {
        UISCR_CreateEntryScreen(UISCR_GetMainDisplayWindow(), 212, 0, 0);
        EXPECT_TRUE(drvtest::Reported(676));
        EXPECT_EQ(GUI_LastPopupTextForTest(), 179u);
    });
}

// Screen 105 (entry mode 2, send mode 2): each key goes out at once as
// 0x1C43 and its release as the end; the router of the "PERS task" hands the
// key to the keypad (kind 1, the record value as channel word, option 2: the
// keypad sender is asked) and the release to the key-up handling.
TEST(EntryScreen, LiveDigitsReachTheKeypadThroughThePersRouter) {
    OnGui([] {
        Pw_Window* w = Open(105);
        ASSERT_TRUE(IsOpen(w));
        UISCR_EntryScreen* r = Rec(w);
        EXPECT_EQ(r->entry_mode, 2u);
        EXPECT_EQ(r->send_mode, 2u);
        displaytest::SentToPers();
        r->head.captured_value = 0x0123;
        Key(w, 6);
        std::vector<Bytes> down = Sent(0x1C43);
        ASSERT_EQ(down.size(), 1u);
        ASSERT_EQ(down[0].size(), CP_KEYPAD_MSG_BYTES);
        EXPECT_EQ(be::Get32(&down[0][12]), 0u);
        EXPECT_EQ(down[0][16], '5');
        EXPECT_EQ(be::Get32(&down[0][20]), 2u);
        EXPECT_EQ(down[0][24], 1u);
        EXPECT_EQ(be::Get16(&down[0][26]), 0x0123u);
        Release(w, 6);
        std::vector<Bytes> up = Sent(0x1C43);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(be::Get32(&up[0][12]), 1u);

        CP_DialRequestsResetForTest();
        CP_InitDtmfKeypad(CP_RequestDtmfSender);
        const uint32_t asked = RDS_GetChannelLog()->dials_refused;
        SYSERR_ResetForTest();
        PERS_DispatchMessage(reinterpret_cast<OS_Message*>(down[0].data()));
        EXPECT_EQ(CP_GetKeypadState()->kind, 1u);
        EXPECT_EQ(CP_GetKeypadState()->channel_word, 0x0123u);
        EXPECT_EQ(CP_GetKeypadState()->option, 2u);
        EXPECT_EQ(RDS_GetChannelLog()->dials_refused, asked + 1);  // the keypad sender was asked
        EXPECT_FALSE(drvtest::Reported(CP_ERR_KEYPAD_KIND));
        // The refusing sender left the keypad idle: the release queues its
        // end there (the key-up handling of an idle keypad).
        const uint8_t pending = CP_GetKeypadState()->pending;
        PERS_DispatchMessage(reinterpret_cast<OS_Message*>(up[0].data()));
        EXPECT_EQ(CP_GetKeypadState()->pending, pending + 1);
        EXPECT_FALSE(drvtest::Reported(CP_ERR_KEYPAD_UP));

        // A digit still open when the screen goes away is ended.
        Key(w, 7);
        displaytest::SentToPers();
        Pw_WindowDestroy(w);
        std::vector<Bytes> end = Sent(0x1C43);
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(be::Get32(&end[0][12]), 1u);
        CP_DialRequestsResetForTest();
        displaytest::SentToPers();
        drvtest::TakeMessages(OS_TASK_CP, [](OS_Message*) {});
    });
}

// Node 92: the dial string built so far is a prefix that cannot be
// deleted; key 13 with nothing typed closes the screen; the send key
// appends the typed part and finishes the dial entry.
TEST(DialEntry, PrefixStaysAndKey13OnAnEmptyTypedPartCloses) {
    OnGui([] {
        ASSERT_TRUE(UIMMI_BeginDialEntry(2));
        ASSERT_TRUE(UIMMI_AppendDial(0, "*7", 2));
        Pw_Window* w = Open(92, 3);  // opened by the key "2"
        ASSERT_TRUE(IsOpen(w));
        UISCR_EntryScreen* r = Rec(w);
        EXPECT_EQ(r->prefix_length, 2u);
        EXPECT_STREQ(r->text, "*72");
        EXPECT_EQ(r->max_length, 2u + 34u);
        Key(w, 13);
        EXPECT_STREQ(r->text, "*7");
        Key(w, 13);  // only the prefix: the screen closes
        EXPECT_NE(GUI_GetActiveWidget(), w);
        // Without a prefix the keep-one flag keeps the last character: key
        // 13 then closes the screen instead of emptying it.
        UIMMI_ResetDialEntries();
        w = Open(92, 3);
        Key(w, 4);
        UISCR_EntryScreen* r2 = Rec(w);
        EXPECT_EQ(r2->prefix_length, 0u);
        Key(w, 13);
        EXPECT_STREQ(r2->text, "2");
        Key(w, 13);
        EXPECT_NE(GUI_GetActiveWidget(), w);
    });
}

// Node 92 opened while the view has no entry mode: error 193, notice 179.
TEST(DialEntry, NoEntryModeIsReported) {
    OnGui([] {
        UIMMI_EntryViewSetForTest(0, nullptr);
        Open(92, 3);
        EXPECT_TRUE(drvtest::Reported(193));
        EXPECT_EQ(GUI_LastPopupTextForTest(), 179u);
    });
}

// Number entry: "*" and "#" refused; node 165 refuses 0 with notice 381 and
// sends nothing; a number in range goes out as 0x1C49 with action type 3.
TEST(NumberEntry, RangeAndActionType) {
    OnGui([] {
        Pw_Window* w = Open(165);
        ASSERT_TRUE(IsOpen(w));
        UISCR_EntryScreen* r = Rec(w);
        TakeInd();
        Key(w, 11);
        Key(w, 12);
        EXPECT_EQ(TakeInd(), std::vector<std::string>({"6", "6"}));
        Key(w, 1);
        Key(w, 23);
        EXPECT_EQ(GUI_LastPopupTextForTest(), 381u);
        EXPECT_TRUE(Sent(0x1C49).empty());
        Key(w, 13);
        for (uint32_t k : {2u, 3u, 4u}) Key(w, k);  // "123"
        EXPECT_STREQ(r->text, "123");
        Key(w, 23);
        std::vector<Bytes> sent = Sent(0x1C49);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(be::Get32(&sent[0][12]), 123u);
        EXPECT_EQ(be::Get32(&sent[0][16]), 3u);
        EXPECT_EQ(be::Get32(&sent[0][20]), 3u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[0][33]), sent[0][32]), "123");
    });
}

// Code entry (node 137): "*" and "#" refused, at most four digits, the code
// goes out as 0x1C7E with the number at +16.
TEST(CodeEntry, DigitsOnlyAndRequest1C7E) {
    OnGui([] {
        Pw_Window* w = Open(137);
        ASSERT_TRUE(IsOpen(w));
        UISCR_EntryScreen* r = Rec(w);
        Key(w, 11);
        Key(w, 12);
        EXPECT_EQ(r->length, 0u);
        for (uint32_t k : {2u, 3u, 4u, 5u, 6u}) Key(w, k);
        EXPECT_STREQ(r->text, "1234");
        Key(w, 14);
        std::vector<Bytes> sent = Sent(0x1C7E);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].size(), 20u);
        EXPECT_EQ(be::Get32(&sent[0][12]), 0u);
        EXPECT_EQ(be::Get16(&sent[0][16]), 1234u);
        EXPECT_EQ(be::Get16(&sent[0][18]), 0u);
    });
}

UIMMI_EntryConfig Masked(const char* templ, uint8_t option) {
    UIMMI_EntryConfig c{};
    c.usable = 1;
    c.allows_dialling = 1;
    c.masked = 1;
    c.template_option = option;
    c.markers[0] = '*';
    c.markers[1] = '#';
    UTIL_StrCopyBounded(c.templ, templ, sizeof c.templ);
    return c;
}

// The masked entry after its grant (node 134 granted with a template): the
// "-" of "XXX-XXXX" shows once the third digit is typed; "#" with the
// template option fills the current group with G; a full entry sends the
// text with all literals.
TEST(MaskedEntry, TemplateGroupsAndFill) {
    OnGui([] {
        static const UIMMI_EntryConfig c = Masked("XXX-XXXX", 1);
        UIMMI_EntryViewSetForTest(1, &c);
        UIMMI_SetExternalKeypad();
        Pw_Window* w = Open(134);
        ASSERT_TRUE(IsOpen(w));
        UISCR_EntryScreen* r = Rec(w);
        Bytes grant = displaytest::Incoming(0x1C11, 24);
        Pw_Event e{Pw_EV_SIGNAL, w, reinterpret_cast<uintptr_t>(grant.data()), 0};
        EXPECT_EQ(w->event(&e), 1);
        EXPECT_EQ(r->head.node_id, 131u);
        EXPECT_EQ(r->max_length, 7u);
        Key(w, 2);
        Key(w, 3);
        EXPECT_STREQ(r->display, "12");
        Key(w, 4);
        EXPECT_STREQ(r->display, "123");
        Key(w, 5);
        EXPECT_STREQ(r->display, "123-4");
        Key(w, 12);  // "#": the rest of the group
        EXPECT_STREQ(r->display, "123-4GGG");
        EXPECT_EQ(r->length, 7u);
        displaytest::SentToPers();
        Key(w, 14);
        std::vector<Bytes> sent = Sent(0x1C3C);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(TextOf(sent[0]), "123-4GGG");
    });
}

}  // namespace

namespace {

// The panel as painted now.
bool Picture(const char* name) {
    GUI_RedrawWindowTree(&GUI_GetDisplay()->root, 1);
    GUI_ServiceDisplayUpdate(1);
    return golden::Matches(golden::FromBytes(HAL_GetFrameDescriptor()->frame), name);
}

// Node 92 opened by the key "5" after "*7" was dialled: the prefix and the
// digit right-aligned, labels "Clear" and the second one.
TEST(EntryGolden, DialEntryWithPrefix) {
    OnGui([] {
        ASSERT_TRUE(UIMMI_BeginDialEntry(2));
        ASSERT_TRUE(UIMMI_AppendDial(0, "*7", 2));
        Pw_Window* w = Open(92, 6);
        ASSERT_TRUE(IsOpen(w));
        Key(w, 2);
        EXPECT_TRUE(Picture("entry_dial_prefix"));
    });
}

// The masked entry of template "XXX-XXXX" with marker "#" shown as G: three
// digits, then "#" fills the second group.
TEST(EntryGolden, MaskedEntryWithGMarks) {
    OnGui([] {
        static const UIMMI_EntryConfig c = Masked("XXX-XXXX", 1);
        UIMMI_EntryViewSetForTest(1, &c);
        UIMMI_SetExternalKeypad();
        Pw_Window* w = Open(134);
        ASSERT_TRUE(IsOpen(w));
        Bytes grant = displaytest::Incoming(0x1C11, 24);
        Pw_Event e{Pw_EV_SIGNAL, w, reinterpret_cast<uintptr_t>(grant.data()), 0};
        w->event(&e);
        for (uint32_t k : {3u, 4u, 5u, 12u}) Key(w, k);
        EXPECT_STREQ(Rec(w)->display, "234-GGGG");
        EXPECT_TRUE(Picture("entry_masked_marks"));
    });
}

// A text longer than the window: two lines, the first led by "...".
TEST(EntryGolden, LongTextOnTwoLines) {
    OnGui([] {
        Pw_Window* w = Open(211, 2);
        Rec(w)->max_length = 100;
        for (int i = 0; i < 60; ++i) Key(w, 2 + static_cast<uint32_t>(i % 9));
        EXPECT_TRUE(Picture("entry_long_text"));
    });
}

}  // namespace

namespace {

// The fifteen-digit entry (node 316, the PIN the Bluetooth device manager
// asks for): digits only, at most 15; the second soft key sends the text as
// the PIN (0x1D23 request 18, the text from byte 18) and closes; a screen
// closed without it cancels the PIN entry (request 17).
TEST(IdEntry, ConfirmOrCancel) {
    OnGui([] {
        auto kinds = [] {
            std::vector<uint32_t> k;
            for (const Bytes& m : Sent(0x1D23)) k.push_back(be::Get32(&m[12]));
            return k;
        };
        Pw_Window* w = Open(316);
        ASSERT_TRUE(IsOpen(w));
        UISCR_EntryScreen* r = Rec(w);
        Key(w, 11);
        for (int i = 0; i < 17; ++i) Key(w, 2);
        EXPECT_EQ(r->length, 15u);
        Key(w, 14);
        const std::vector<Bytes> pin = Sent(0x1D23);
        ASSERT_EQ(pin.size(), 1u);
        EXPECT_EQ(be::Get32(&pin[0][12]), 18u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pin[0][18]), pin[0][17]), "111111111111111");
        EXPECT_NE(GUI_GetActiveWidget(), w);
        w = Open(316);
        Key(w, 13);  // nothing to delete: cancelled and closed
        EXPECT_EQ(kinds(), (std::vector<uint32_t>{17, 17})) << "17 at the key and at the close";
        EXPECT_NE(GUI_GetActiveWidget(), w);
    });
}

// The unlock code entry (node 139): every key press goes to the keypad
// lock, whose answer adds a "*", empties the display or ends the lock.
TEST(UnlockEntry, KeypadLockAnswers) {
    OnGui([] {
        UISCR_OpenUnlockEntry(0);
        Pw_Window* w = UISCR_GetCurrentEntryScreen();
        ASSERT_NE(w, nullptr);
        UISCR_EntryScreen* r = Rec(w);
        EXPECT_EQ(r->head.node_id, 139u);
        UIMMI_KeypadLockSetForTest(0, 1);
        EXPECT_EQ(Key(w, 2), 1);
        EXPECT_EQ(Key(w, 3), 1);
        EXPECT_STREQ(r->display, "**");
        UIMMI_KeypadLockSetForTest(3, 1);
        Key(w, 4);
        EXPECT_STREQ(r->display, "");
        UIMMI_KeypadLockSetForTest(2, 1);
        Key(w, 5);
        EXPECT_STREQ(r->display, "*");
        EXPECT_EQ(STANDIN_Count("UIMMI_KeypadLockCheck"), 1u);
        UIMMI_KeypadLockSetForTest(4, 1);
        Key(w, 6);
        EXPECT_EQ(STANDIN_Count("UIMMI_KeypadLockEnd"), 1u);
        Pw_WindowDestroy(w);  // the lock entry still active: ended without success
        EXPECT_EQ(STANDIN_Count("UIMMI_KeypadLockEnd"), 2u);
        UIMMI_KeypadLockSetForTest(1, 0);
    });
}

// A mode change granted with an unusable configuration: indication 6 and
// notice 176; a usable one takes its maximum (32 for 0).
TEST(EntryScreen, GrantTakesTheConfiguration) {
    OnGui([] {
        Pw_Window* w = UISCR_CreateEntryScreen(UISCR_GetMainDisplayWindow(), 105, 0, 0);
        GUI_MapAndFocus(w);
        UISCR_EntryScreen* r = Rec(w);
        r->head.capture_on = 1;
        static UIMMI_EntryConfig c{};
        UIMMI_EntryViewSetForTest(2, &c);
        Bytes grant = displaytest::Incoming(0x1C11, 24);
        Pw_Event e{Pw_EV_SIGNAL, w, reinterpret_cast<uintptr_t>(grant.data()), 0};
        TakeInd();
        EXPECT_EQ(w->event(&e), 1);
        EXPECT_EQ(TakeInd().front(), "6");
        ASSERT_NE(GUI_LastPopupRequestForTest(), nullptr);
        EXPECT_EQ(GUI_LastPopupRequestForTest()->text_id, 176u);
        c.usable = 1;
        UIMMI_EntryViewSetForTest(2, &c);
        r->head.capture_on = 1;
        r->head.capture_selected = 0;
        EXPECT_EQ(w->event(&e), 1);
        EXPECT_EQ(r->max_length, 32u);
    });
}

}  // namespace

namespace {

// Node 136 from a key character: refused with notice 947 unless key slot 10
// is active; after the grant with the live-digit option the opening key goes
// out at once as a live digit.
TEST(DialModeC, OpeningCharacterSentLiveAfterTheGrant) {
    OnGui([] {
        EXPECT_EQ(UISCR_OpenDialModeCFromKey('5'), nullptr);
        ASSERT_NE(GUI_LastPopupRequestForTest(), nullptr);
        EXPECT_EQ(GUI_LastPopupRequestForTest()->text_id, 947u);
        UIMMI_SetExternalKeypad();
        static UIMMI_EntryConfig c{};
        c.usable = 1;
        c.live_digit = 1;
        UIMMI_EntryViewSetForTest(2, &c);
        Pw_Window* w = UISCR_OpenDialModeCFromKey('5');
        ASSERT_NE(w, nullptr);
        UISCR_EntryScreen* r = Rec(w);
        EXPECT_EQ(r->head.node_id, 136u);
        displaytest::SentToPers();
        r->head.capture_on = 1;  // waiting for the grant
        Bytes grant = displaytest::Incoming(0x1C11, 24);
        Pw_Event e{Pw_EV_SIGNAL, w, reinterpret_cast<uintptr_t>(grant.data()), 0};
        EXPECT_EQ(w->event(&e), 1);
        EXPECT_EQ(r->entry_mode, 2u);
        EXPECT_STREQ(r->text, "5");
        std::vector<Bytes> live = Sent(0x1C43);
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live[0][16], '5');
        EXPECT_EQ(be::Get32(&live[0][20]), 2u);  // node 136's send mode
        Pw_WindowDestroy(w);
        displaytest::SentToPers();
    });
}

// A trunked dial's answer (0x1C3D, result at +16) on the screens. An entry
// still open when the answer comes (the number entry of node 182 sends
// without a refresh) shows a refusal as notice 381 (result 0) or 86 (any
// other refusal) and stays; an accepted dial schedules the refresh, which
// brings the main display back over the entry. An entry that scheduled the
// refresh when it sent (the keypad's direct entry, node 132) is closed by
// that refresh before the answer is delivered: the answer reaches the main
// display and shows no notice.
TEST(EntryScreen, TrunkedDialAnswerOnAnOpenOrClosedEntry) {
    OnGui([] {
        UIMMI_SetSystemType(1);  // trunked
        Pw_Window* main = UISCR_GetMainDisplayWindow();
        const uint32_t own = main->child_count;  // the main display's own windows
        auto answer = [](uint32_t result) {
            Bytes m = displaytest::Incoming(0x1C3D, 20);
            be::Put32(&m[16], result);
            GUI_DeliverSignal(m.data());
        };
        struct Case {
            uint32_t result;
            uint32_t notice;  // 0: none
            const char* indication;
            bool stays;
        };
        for (const Case& c : {Case{0, 381, "6", true}, Case{2, 86, "6", true}, Case{12, 86, "6", true},
                              Case{11, 0, "5", false}}) {
            SCOPED_TRACE(c.result);
            Pw_Window* w = UISCR_CreateEntryWidget(main, 182, 0, 0);
            ASSERT_NE(w, nullptr);
            UISCR_StartEntryWidget(w, nullptr);
            ASSERT_TRUE(IsOpen(w));
            const uint32_t notices = GUI_PopupTextCountForTest();
            TakeInd();
            answer(c.result);
            EXPECT_EQ(GUI_PopupTextCountForTest(), notices + (c.notice != 0 ? 1u : 0u));
            if (c.notice != 0) EXPECT_EQ(GUI_LastPopupTextForTest(), c.notice);
            const std::vector<std::string> ind = TakeInd();
            EXPECT_NE(std::find(ind.begin(), ind.end(), c.indication), ind.end());
            displaytest::RunEngineCalls();  // a scheduled refresh runs
            EXPECT_EQ(IsOpen(w), c.stays);
            EXPECT_EQ(main->child_count, own + (c.stays ? 1u : 0u));
            if (c.stays) GUI_CloseTopScreenChildren(0);
        }

        Pw_Window* direct = UISCR_CreateEntryWidget(main, 132, 0, 0);
        ASSERT_NE(direct, nullptr);
        UISCR_StartEntryWidget(direct, nullptr);
        GUI_ScheduleRedraw(0);  // as the entry does when it sends 0x1C3C
        const uint32_t notices = GUI_PopupTextCountForTest();
        answer(0);
        EXPECT_EQ(main->child_count, own) << "the refresh ran before the answer";
        EXPECT_EQ(GUI_GetActiveWidget(), main);
        EXPECT_EQ(GUI_PopupTextCountForTest(), notices);
        UIMMI_SetSystemType(0);
    });
}

}  // namespace

}  // namespace uiscr_entry_test
