// Pictures of the list-selection screens on the default radio's panel: a
// channel list page, a type-ahead search with its cursor shown and hidden and
// the notice of an empty list. (The panel's list window shows two rows, so a
// row's second line never shows there.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/panel_caps.h"
#include "drivers/lcd_fb.h"
#include "drivers/hal_display.h"
#include "golden.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_list_window.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "system/be_bytes.h"
#include "system/util_text.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/mmi/uimmi_display_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/storage/default_config_image.h"
#include "mmi/uimmi_records.h"

namespace uiscr_list_golden_test {

namespace {

using displaytest::Bytes;

class ListPictures : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        ASSERT_TRUE(Load(2, dbtest::DefaultConfigImage(2)));
    }
};

constexpr uint8_t kTag = 4;

void StartGui(bool trunked) {
    GUI_ScreenManagerResetForTest();
    UIMMI_RecordsResetForTest();  // an earlier board's records are gone with its heap
    UIMMI_IndReqResetForTest();
    UIMMI_ViewQueriesResetForTest();
    UIMMI_KeysResetForTest();
    UISCR_MenuResetForTest();
    UISCR_ListScreenResetForTest();
    UISCR_ListWindowResetForTest();
    UIMMI_DialResetForTest();
    displaytest::OpenQueue(OS_TASK_BUSY_BEE);
    UIMMI_SetSystemType(trunked ? 1 : 0);
    IO_PanelCapsInit();
    ASSERT_EQ(GUI_Init(6), 1);
}

golden::Frame Panel() { return golden::FromBytes(HAL_GetFrameDescriptor()->frame); }

void Show() {
    GUI_RedrawWindowTree(&GUI_GetDisplay()->root, 1);
    GUI_ServiceDisplayUpdate(1);
}

void Signal(Pw_Window* w, const Bytes& m) {
    Pw_Event e{Pw_EV_SIGNAL, w, reinterpret_cast<uintptr_t>(m.data()), 0};
    w->event(&e);
}

void Key(Pw_Window* w, uint32_t code) {
    Pw_Event e{Pw_EV_KEY, w, GUI_PackKeyValue(code, 0, 0), 0};
    w->event(&e);
}

Bytes Opened(uint32_t kind) {
    Bytes m = displaytest::Incoming(UILIST_MSG_OPENED, UILIST_OPENED_BYTES);
    m[9] = 0;
    m[12] = 1;
    m[13] = kTag;
    be::Put32(&m[16], kind);
    return m;
}

Bytes Page(const std::vector<std::pair<std::string, uint8_t>>& items, uint8_t stale = 1) {
    Bytes m = displaytest::Incoming(UILIST_MSG_PAGE, UILIST_PAGE_BYTES);
    m[9] = 0;
    m[12] = kTag;
    m[28] = stale;
    be::Put16(&m[30], static_cast<uint16_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        UILIST_PageItem p{};
        UTIL_StrCopyBounded(p.text, items[i].first.c_str(), sizeof p.text);
        p.length = static_cast<uint8_t>(std::strlen(p.text));
        p.flags = items[i].second;
        UILIST_PutPageItem(&m[32 + i * UILIST_PAGE_ITEM_BYTES], &p);
    }
    return m;
}

Pw_Window* Open(uint32_t kind, const char* title) {
    Pw_Window* w = UISCR_CreateListScreen(GUI_GetTopScreen(), 64, 0, 0);
    UISCR_StartListScreen(w, 0, 0, kind, nullptr);
    char* head_title = UISCR_GetOwningScreen(w)->head.title;
    UTIL_StrCopyBounded(head_title, title, sizeof UISCR_GetOwningScreen(w)->head.title);
    Signal(w, Opened(kind));
    displaytest::SentToPers();
    return w;
}

// The channel list: the first page starts at the current channel, which
// carries the highlight; both scroll marks show on a wrapping list.
TEST_F(ListPictures, ChannelListPage) {
    const auto r = displaytest::OnDisplay([] {
        StartGui(false);
        Pw_Window* w = Open(18, "Channels");
        Signal(w, Page({{"ANALOG 3", 0}, {"ANALOG 4", 0}}));
        Show();
        EXPECT_TRUE(golden::Matches(Panel(), "list_channels"));
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

unsigned DotsDiffering(const golden::Frame& a, const golden::Frame& b) {
    unsigned n = 0;
    for (unsigned y = 0; y < golden::kRows; ++y) {
        for (unsigned x = 0; x < golden::kColumns; ++x) n += golden::Dot(a, x, y) != golden::Dot(b, x, y) ? 1 : 0;
    }
    return n;
}

// A list screen opened while its list service has not answered yet: the panel
// keeps the screen below (no empty list) until the first page, which then
// shows at once.
TEST_F(ListPictures, NoEmptyListBeforeTheFirstPage) {
    const auto r = displaytest::OnDisplay([] {
        StartGui(false);
        Show();
        const golden::Frame below = Panel();
        Pw_Window* w = UISCR_CreateListScreen(GUI_GetTopScreen(), 64, 0, 0);
        UISCR_StartListScreen(w, 0, 0, 18, nullptr);
        UTIL_StrCopyBounded(UISCR_GetOwningScreen(w)->head.title, "Channels",
                            sizeof UISCR_GetOwningScreen(w)->head.title);
        Show();
        EXPECT_EQ(DotsDiffering(Panel(), below), 0u) << "open asked:\n" << golden::detail::Ascii(Panel());
        Signal(w, Opened(18));
        displaytest::SentToPers();
        Show();
        EXPECT_EQ(DotsDiffering(Panel(), below), 0u) << "first page asked:\n" << golden::detail::Ascii(Panel());
        Signal(w, Page({{"ANALOG 3", 0}, {"ANALOG 4", 0}}));
        Show();
        EXPECT_TRUE(golden::Matches(Panel(), "list_channels"));
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Type-ahead on a list of a type-ahead kind: the typed digit and the cursor
// after it on the highlighted row, shown for 150 ms, then hidden.
TEST_F(ListPictures, TypeAheadCursor) {
    const auto r = displaytest::OnDisplay([] {
        StartGui(true);
        UIMMI_SetExternalKeypad();
        Pw_Window* w = Open(14, "Contacts");
        Signal(w, Page({{"Anna", 1}, {"Bert", 0}, {"Carl", 2}}));
        Key(w, 3);  // '2'
        displaytest::SentToPers();
        Signal(w, Page({{"Anna", 1}, {"Bert", 0}}));
        ASSERT_EQ(UISCR_GetBlinkPhase(), 1u);
        Show();
        EXPECT_TRUE(golden::Matches(Panel(), "list_typeahead_cursor_shown"));
        UISCR_StepCursorBlink();
        ASSERT_EQ(UISCR_GetBlinkPhase(), 0u);
        Show();
        EXPECT_TRUE(golden::Matches(Panel(), "list_typeahead_cursor_hidden"));
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A step key on a type-ahead list with nothing typed (as while the key is held
// and repeats): the newly highlighted row is drawn inverted in full, its first
// letter included, at the moment the cursor blink would show.
TEST_F(ListPictures, StepWithNothingTypedKeepsTheRowInverted) {
    const auto r = displaytest::OnDisplay([] {
        StartGui(true);
        UIMMI_SetExternalKeypad();
        Pw_Window* w = Open(14, "Contacts");
        Signal(w, Page({{"Depot", 1}, {"Workshop", 2}}));
        Key(w, 16);
        displaytest::SentToPers();
        Bytes step = Page({{"Workshop", 2}}, 0);
        be::Put16(&step[20], 1);  // one step asked
        be::Put16(&step[22], 1);  // one item moved
        be::Put32(&step[24], 1);  // the page ends at the highlighted row
        Signal(w, step);
        ASSERT_EQ(UISCR_GetBlinkPhase(), 1u);
        Show();
        EXPECT_TRUE(golden::Matches(Panel(), "list_step_nothing_typed"));
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// An empty list: the screen's empty-list notice (a screen that names its
// own text, 78) over the screen below; the list screen has closed.
TEST_F(ListPictures, EmptyListNotice) {
    const auto r = displaytest::OnDisplay([] {
        StartGui(false);
        Pw_Window* w = Open(18, "Channels");
        UISCR_GetOwningScreen(w)->empty_text = 78;
        Signal(w, Page({}));
        std::vector<Bytes> posted;
        drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [&posted](OS_Message* m) {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            posted.emplace_back(b, b + m->length);
        });
        unsigned notices = 0;
        for (const Bytes& m : posted) {
            if (displaytest::Number(m) != GUI_POPUP_REQUEST_NUMBER) continue;
            GUI_HandlePopupRequest(displaytest::AsMsg(m), GUI_GetActiveWidget());
            ++notices;
        }
        ASSERT_EQ(notices, 1u);
        Show();
        EXPECT_TRUE(golden::Matches(Panel(), "list_empty_notice"));
        GUI_Shutdown(0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace uiscr_list_golden_test
