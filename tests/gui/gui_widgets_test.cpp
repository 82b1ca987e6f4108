// The widget layer's small operations: record access and its reports, row
// layout, the group-0x1C requests screens send, the choice 0x1C15 table and
// the keypad sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_theme.h"
#include "system/os_heap.h"
#include "system/util_standin_log.h"
#include "tests/mmi/uimmi_display_support.h"

namespace gui_widgets_test {

namespace {

using displaytest::Bytes;
using displaytest::OnDisplay;
using displaytest::SentToPers;

// The window's user_data points at the record beside it in the same object, so a Widget must stay
// where it was built: a copy's window would still refer to the source's record.
struct Widget {
    Pw_Window w{};
    GUI_WidgetBase r{};
    Widget() { w.user_data = &r; }
};

TEST(WidgetRecord, NodeIdReportsOddIdsButStoresThemAndRefusesWindowsWithoutRecord) {
    struct Case {
        bool null_window, with_record;
        uint32_t id;
        uint32_t report;  // 0: none
        // Whether the record ends up with the new id. This is separate from the report: 0 and 412
        // are both reported and stored all the same.
        bool stored;
    };
    // An odd id such as 411 passes silently, 0 gives report 487 and the even 412 gives 488. The
    // last two rows have no record to write to: a null window gives 489, a window without
    // user_data 490.
    const Case cases[] = {
        {false, true, 1, 0, true},      {false, true, 411, 0, true},  {false, true, 0, 487, true},
        {false, true, 412, 488, true},  {true, true, 5, 489, false},  {false, false, 5, 490, false},
    };
    for (const Case& c : cases) {
        // A case without a report expects an error count of 0, so it must not share a run with a
        // case that reports.
        const auto r = OnDisplay([&c] {
            Widget x;
            // 77 is none of the ids in the table, so finding it afterwards proves that the record
            // was left alone.
            x.r.node_id = 77;
            if (!c.with_record) x.w.user_data = nullptr;
            GUI_SetWidgetNodeId(c.null_window ? nullptr : &x.w, c.id);
            if (c.report != 0) EXPECT_TRUE(drvtest::Reported(c.report)) << c.id;
            else EXPECT_EQ(SYSERR_RecentCount(), 0u) << c.id;
            EXPECT_EQ(x.r.node_id, c.stored ? c.id : 77u) << c.id;
        });
        // A report is not a stop: the refused calls, too, have to return to the caller.
        EXPECT_FALSE(r.fatal);
    }
}

TEST(WidgetRecord, ASetterOnAWindowWithoutRecordIsAFatalStop) {
    const auto r = OnDisplay([] {
        Pw_Window bare{};
        GUI_SetWidgetNumber(&bare, 3);
        // Reached only if the setter returns. It makes that failure visible by itself, beside the
        // check of r.fatal below.
        ADD_FAILURE() << "carried on";
    });
    EXPECT_TRUE(r.fatal);
}

TEST(WidgetRecord, TheSameAttachmentAgainFreesNothingAndAnotherFreesTheFormer) {
    const auto r = OnDisplay([] {
        Widget x;
        // The test has no free of its own. A block handed to the setter is given up, so a must not
        // be used once b has replaced it, and setting null at the end lets go of b.
        void* a = OS_Malloc(16);
        GUI_SetWidgetAttachment(&x.w, a);
        GUI_SetWidgetAttachment(&x.w, a);  // a second free of a would be caught by the heap checks
        EXPECT_EQ(GUI_GetWidgetAttachment(&x.w), a);
        void* b = OS_Malloc(16);
        GUI_SetWidgetAttachment(&x.w, b);
        EXPECT_EQ(GUI_GetWidgetAttachment(&x.w), b);
        GUI_SetWidgetAttachment(&x.w, nullptr);
        EXPECT_EQ(GUI_GetWidgetAttachment(&x.w), nullptr);
        // Reading from a window without a record is allowed and answers null, while the number
        // setter in the test above stops fatally on such a window.
        Pw_Window bare{};
        EXPECT_EQ(GUI_GetWidgetAttachment(&bare), nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(WidgetRecord, ATitleOfBlanksIsNoTitle) {
    const auto r = OnDisplay([] {
        Widget x;
        const struct {
            const char* text;
            int has;
        } cases[] = {{"", 0}, {"   ", 0}, {" a ", 1}, {"Menu", 1}};
        for (const auto& c : cases) {
            // The copy has no bound, so a text added to the table must fit both labels with its
            // terminator. Both get the same text, which lets one expected value serve the title
            // and the subtitle.
            std::strcpy(x.r.label1.text, c.text);
            std::strcpy(x.r.label2.text, c.text);
            EXPECT_EQ(GUI_WidgetHasTitle(&x.w), c.has) << '"' << c.text << '"';
            EXPECT_EQ(GUI_WidgetHasSubtitle(&x.w), c.has) << '"' << c.text << '"';
        }
    });
    EXPECT_FALSE(r.fatal);
}

// A window of a theme of the small panel, with the record's alignment.
struct LayoutWindow {
    Pw_Display display{};
    Widget x;
    // The window never goes through Pw_WindowInit; display, size and record fields are set by
    // hand. Since it points at the display member of the same object, a LayoutWindow must not be
    // copied or moved either.
    explicit LayoutWindow(int16_t height, uint32_t alignment, uint8_t margin) {
        display.theme = UIMMI_BuildTheme(128, 60, 1.0f);
        x.w.display = &display;
        x.w.width = 128;
        x.w.height = height;
        x.r.alignment = alignment;
        x.r.margin = margin;
    }
};

TEST(Layout, CountFittingRowsFollowsTheAlignmentAndNeverPassesSix) {
    const auto r = OnDisplay([] {
        for (uint32_t alignment : {0u, 1u, 2u, 3u, 4u}) {
            // Rows of height 1 would fit far more than six times into 2000, so the 6 found here is
            // the upper limit and not the room running out.
            LayoutWindow tall(2000, alignment, 4);
            EXPECT_EQ(GUI_CountFittingRows(&tall.x.w, 2, 0, 1), 6u) << alignment;
        }
        // Rows of height 10 + L below top 0 in a window just tall enough for
        // n of them with alignment 4 (no margin counted).
        LayoutWindow probe(100, 4, 0);
        // Line height and spacing are read from the theme, so the expected heights below follow it
        // when its fonts or spacing change.
        const int l = UIMMI_GetStyleLineHeight(&probe.x.w, 2);
        const int s = UIMMI_GetThemeItemSpacing(&probe.x.w);
        for (int n = 1; n <= 5; ++n) {
            // There are n rows but only n - 1 gaps, as nothing follows the last row. With l = 8
            // and s = 2, three rows need 3 * 18 + 2 * 2 = 58: a height of 58 must give 3 and 57
            // must give 2.
            const int need = n * (10 + l) + (n - 1) * s;
            LayoutWindow exact(static_cast<int16_t>(need), 4, 0);
            EXPECT_EQ(GUI_CountFittingRows(&exact.x.w, 2, 0, 10), static_cast<uint32_t>(n)) << n;
            // One less than needed must lose exactly one row; for n = 1 that leaves 0, so a window
            // too small for a single row is covered too.
            LayoutWindow short_by_one(static_cast<int16_t>(need - 1), 4, 0);
            EXPECT_EQ(GUI_CountFittingRows(&short_by_one.x.w, 2, 0, 10), static_cast<uint32_t>(n - 1)) << n;
        }
        // Alignment 3 takes the whole margin from the room, 2 counts it as used.
        for (uint32_t alignment : {2u, 3u}) {
            // One row plus the full margin of 8. Both alignments must reach the same limit,
            // although they account for the margin differently.
            const int need = 10 + l + 8;
            LayoutWindow w(static_cast<int16_t>(need), alignment, 8);
            EXPECT_EQ(GUI_CountFittingRows(&w.x.w, 2, 0, 10), 1u) << alignment;
            LayoutWindow w1(static_cast<int16_t>(need - 1), alignment, 8);
            EXPECT_EQ(GUI_CountFittingRows(&w1.x.w, 2, 0, 10), 0u) << alignment;
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Layout, RowPositionsAreSpacedByItemHeightSpacingAndTheFontsHeight) {
    const auto r = OnDisplay([] {
        LayoutWindow lw(60, 4, 0);
        Pw_GC gc{};
        gc.window = &lw.x.w;
        // The font has to be chosen before the layout call, because the expected step is computed
        // from gc.font. The ASSERT after it leaves only the lambda, so the check of r.fatal still
        // runs.
        GUI_SetGcFontForStyle(&gc, 2);
        ASSERT_NE(gc.font, nullptr);
        const int s = UIMMI_GetThemeItemSpacing(&lw.x.w);
        for (uint32_t descent : {0u, 1u}) {
            int16_t pos[3] = {};
            EXPECT_NE(GUI_LayoutRowPositions(&gc, 3, descent, 0, 4, pos), 0);
            // The descent counts only when the flag is set. With s = 1, ascent 9 and descent 2 the
            // step is 4 + 1 + 9 = 14 without it and 16 with it. Only differences are compared, so
            // the position of the first row is left open.
            const int step = 4 + s + gc.font->ascent + (descent != 0 ? gc.font->descent : 0);
            EXPECT_EQ(pos[1] - pos[0], step) << descent;
            EXPECT_EQ(pos[2] - pos[1], step) << descent;
        }
        // An array cannot have length 0, so one element stands in to give the call a valid pointer
        // while it is asked for no rows. That request answers 0 and reports 2013.
        int16_t none[1] = {};
        EXPECT_EQ(GUI_LayoutRowPositions(&gc, 0, 0, 0, 4, none), 0);
        EXPECT_TRUE(drvtest::Reported(2013));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Requests, TheDialStringIsCutToItsFieldAndKind11TakesTheOverridesKind) {
    const auto r = OnDisplay([] {
        const std::string long_text(200, '7');
        // The halfwords have two different bytes, so a value written in the wrong byte order would
        // not compare equal.
        GUI_PostDialString(0xFFFF, long_text.c_str(), 3, 0x0102, 0x0304, 0x0506);
        GUI_PostDialRequest(9, 1, "123", 3, 2, 4, 5, 6, 7, 4);
        const std::vector<Bytes> sent = SentToPers();
        // The messages are indexed below, so a wrong count must end the lambda here.
        ASSERT_EQ(sent.size(), 2u);
        const Bytes& a = sent[0];
        ASSERT_EQ(a.size(), 172u);
        EXPECT_EQ(displaytest::Number(a), 0x1C3C);
        EXPECT_EQ(be::Get16(a.data() + 12), 0xFFFF);
        // The caller passes no value for this word; it comes from the override. The second message
        // carries 4 in the same place, the last argument of its own call.
        EXPECT_EQ(be::Get32(a.data() + 16), UIMMI_OvrGetC3FByte13());
        EXPECT_EQ(a[20], 0);
        // The length byte holds the length after the cut, 137, not the 200 characters passed in.
        EXPECT_EQ(a[21], 137);
        EXPECT_EQ(a[22], 3);
        EXPECT_EQ(be::Get16(a.data() + 24), 0x0102);
        EXPECT_EQ(be::Get16(a.data() + 26), 0x0304);
        EXPECT_EQ(be::Get16(a.data() + 28), 0x0506);
        EXPECT_EQ(a[30], 0);
        // The string is built up to the first zero byte, so equality proves both the cut and the
        // terminator. The text starts at 31 and 31 + 137 = 168, the byte checked next.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data() + 31)), std::string(137, '7'));
        EXPECT_EQ(a[168], 0);
        const Bytes& b = sent[1];
        EXPECT_EQ(be::Get32(b.data() + 16), 4u);
        EXPECT_EQ(b[20], 1);
        EXPECT_EQ(b[30], 7);
        EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 31), "123");
        // The own node at both ends.
        EXPECT_EQ(b[8], OS_GetLocalNodeId());
        EXPECT_EQ(b[10], OS_GetLocalNodeId());
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Requests, Request1C49CutsItsTextToEightAndStoresTheLength) {
    const auto r = OnDisplay([] {
        // Most arguments spell in hex digits the decimal offset at which they must arrive: 0x24 at
        // 24, 0x16 at 16, 0x12 at 12, 0x20 at 20. The argument order differs from the message
        // order, and a swap would show at once.
        GUI_PostRequest1C49(0x1111, "ABCDEFGHIJK", 0x24, 0x16, 0x12, 0x20, 0x3030);
        GUI_PostRequest1C49Short(2, 3, 4, 5);
        const std::vector<Bytes> sent = SentToPers();
        ASSERT_EQ(sent.size(), 2u);
        const Bytes& a = sent[0];
        ASSERT_EQ(a.size(), 44u);
        EXPECT_EQ(be::Get32(a.data() + 12), 0x12u);
        EXPECT_EQ(be::Get32(a.data() + 16), 0x16u);
        EXPECT_EQ(be::Get32(a.data() + 20), 0x20u);
        EXPECT_EQ(be::Get32(a.data() + 24), 0x24u);
        EXPECT_EQ(be::Get16(a.data() + 28), 0x1111);
        EXPECT_EQ(be::Get16(a.data() + 30), 0x3030);
        EXPECT_EQ(a[32], 8);
        EXPECT_STREQ(reinterpret_cast<const char*>(a.data() + 33), "ABCDEFGH");
        // The short form takes no text, so length and first character are 0, and the word at 20
        // and the halfword at 30 stay 0 as well.
        const Bytes& b = sent[1];
        EXPECT_EQ(b[32], 0);
        EXPECT_EQ(b[33], 0);
        EXPECT_EQ(be::Get32(b.data() + 20), 0u);
        EXPECT_EQ(be::Get16(b.data() + 30), 0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Keypad, StarHashSequences) {
    struct Case {
        const char* keys;
        uint32_t flag;
        int last_result;
        uint32_t code;  // 0: not set
    };
    // A result of 1 does not mean that a sequence is complete: "*" alone answers 1 but leaves the
    // code unset. In "**#" the second star still pairs with the hash, while the digit in "*5#"
    // breaks the pair. With the flag set, "#" alone gives code 2.
    const Case cases[] = {
        {"*#", 0, 1, 1}, {"#", 1, 1, 2}, {"5#", 0, 0, 0}, {"*", 0, 1, 0}, {"**#", 0, 1, 1}, {"*5#", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The detector remembers earlier keys between calls, so without the reset the last key of
        // one case could affect the next.
        GUI_WidgetsResetForTest();
        uint32_t code = 0;
        int result = -1;
        // The result is overwritten on each key, so only the answer to the last one is compared.
        for (const char* k = c.keys; *k != '\0'; ++k) result = GUI_DetectStarHash(&code, *k, c.flag);
        EXPECT_EQ(result, c.last_result) << c.keys;
        EXPECT_EQ(code, c.code) << c.keys;
    }
    // "5" then "#" without the flag remembers "#": a following "#" with the
    // flag completes alone, a "*" then "#" after it completes as a pair.
    GUI_WidgetsResetForTest();
    uint32_t code = 0;
    GUI_DetectStarHash(&code, '5', 0);
    GUI_DetectStarHash(&code, '#', 0);
    EXPECT_EQ(code, 0u);
    // 35 is the character code of "#" and 42 that of "*". With the second argument 0, a third
    // argument of 1 refuses the hash, while 0 and 2 accept it.
    EXPECT_EQ(GUI_IsHashKeyCode(35, 0, 0), 1);
    EXPECT_EQ(GUI_IsHashKeyCode(35, 0, 1), 0);
    EXPECT_EQ(GUI_IsHashKeyCode(35, 0, 2), 1);
    EXPECT_EQ(GUI_IsHashKeyCode(42, 0, 0), 0);
}

TEST(Keypad, Choice1C15ByTypeAndChoice) {
    struct Case {
        uint32_t type, choice;
        int result;
        uint32_t on, off;
    };
    // The result and the sending are independent: types 0 and 3, and choice 3, answer 1 without
    // sending anything. Type 2 with choice 2 is the one refused here, with 0 and no request.
    const Case cases[] = {
        {1, 1, 1, 1, 0}, {1, 2, 1, 0, 1}, {1, 3, 1, 0, 0}, {2, 1, 1, 1, 0}, {2, 2, 0, 0, 0},
        {4, 3, 1, 0, 0}, {4, 1, 1, 1, 0}, {3, 1, 1, 0, 0}, {0, 2, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const auto r = OnDisplay([&c] {
            EXPECT_EQ(GUI_ApplyChoice1C15(c.type, c.choice), c.result) << c.type << "/" << c.choice;
            // The call view's request 0x1C15: word 12 is 1 for on, 0 for off.
            uint32_t on = 0;
            uint32_t off = 0;
            for (const Bytes& m : SentToPers()) {
                // Other requests in the queue are passed over. Of those counted, any word other
                // than 1 goes to the off count.
                if (displaytest::Number(m) != 0x1C15) continue;
                (be::Get32(&m[12]) == 1 ? on : off) += 1;
            }
            EXPECT_EQ(on, c.on) << c.type << "/" << c.choice;
            EXPECT_EQ(off, c.off) << c.type << "/" << c.choice;
        });
        EXPECT_FALSE(r.fatal);
    }
}

}  // namespace

namespace {

// root (no record) > idle (node 1) > a (node 20) > b (node 30, focused)
struct Chain {
    Pw_Display display{};
    Pw_Device device{};
    Widget idle, a, b;
    Chain() {
        GUI_ScreenManagerResetForTest();
        Pw_Init();
        HAL_GetDriverDrawOps(&display.ops);
        device.ops = &display.ops;
        Pw_DisplayInit(128, 60, &device, &display);
        GUI_PrepareRootScreen(&display);
        idle.r.node_id = 1;
        a.r.node_id = 20;
        b.r.node_id = 30;
        // Parents come first: the root is set up by Pw_DisplayInit above, and each window is then
        // attached to one already initialised. The node ids set earlier survive this because they
        // live in the records, not in the windows.
        Pw_WindowInit(&display.root, 0, 0, 128, 60, &idle.w);
        Pw_WindowInit(&idle.w, 0, 0, 128, 60, &a.w);
        Pw_WindowInit(&a.w, 0, 0, 128, 60, &b.w);
        for (Widget* w : {&idle, &a, &b}) {
            w->w.user_data = &w->r;  // the library's init clears it
            Pw_WindowMap(&w->w);
        }
        // Set before the focus is requested, so that b can take it and become the active widget
        // the tests start from.
        b.w.focusable = 1;
        GUI_TakeFocus(&b.w);
    }
};

TEST(ActiveChain, LookupsStopAtTheIdleScreen) {
    const auto r = OnDisplay([] {
        Chain c;
        ASSERT_EQ(GUI_GetActiveWidget(), &c.b.w);
        struct Case {
            uint32_t n1, n2;
            int on_chain;
        };
        // One matching id of the two is enough. Node 1 answers 0 although its window is an
        // ancestor of b, because the idle screen itself does not count as part of the chain.
        const Case cases[] = {{30, 0, 1}, {0, 20, 1}, {1, 1, 0}, {99, 98, 0}};
        for (const Case& k : cases) EXPECT_EQ(GUI_IsNodeOnActiveChain(k.n1, k.n2), k.on_chain) << k.n1 << "/" << k.n2;
        // The window whose parent shows the node; NULL past the idle screen;
        // the start when the top is reached without either.
        EXPECT_EQ(GUI_FindBelowAncestorWithId(&c.b.w, 20, 20), &c.b.w);
        EXPECT_EQ(GUI_FindBelowAncestorWithId(&c.b.w, 1, 1), &c.a.w);
        EXPECT_EQ(GUI_FindBelowAncestorWithId(&c.b.w, 77, 78), nullptr);
        // With the idle node renumbered, no window of the chain has node 1 any more. The same
        // search that just gave null now runs up to the root, which has no record, and returns its
        // start.
        c.idle.r.node_id = 2;
        EXPECT_EQ(GUI_FindBelowAncestorWithId(&c.b.w, 77, 78), &c.b.w);
        // The walk over the chain stops when the function says so.
        std::vector<std::pair<uint32_t, int>> seen;
        // The lambda captures nothing and gets its vector through the data pointer. Returning 1 at
        // node 20 ends the walk; only the focused window, visited first, is passed as active.
        GUI_ForEachOnActiveChain(&seen, [](void* data, Pw_Window* w, int active) {
            auto* v = static_cast<std::vector<std::pair<uint32_t, int>>*>(data);
            v->emplace_back(GUI_GetWindowRecord(w)->node_id, active);
            return GUI_GetWindowRecord(w)->node_id == 20 ? 1 : 0;
        });
        EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int>>{{30, 1}, {20, 0}}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RadioChoice, ANodeWithoutRadioRecordChangesNothingAndAnswersZero) {
    const auto r = OnDisplay([] {
        uint8_t msg[40] = {};
        // The first halfword carries the message's own length, big-endian, so it has to follow the
        // size of the array.
        be::Put16(msg, sizeof(msg));
        msg[10] = 9;  // no record for node 9
        msg[12] = 2;
        EXPECT_EQ(GUI_LoadRadioChoiceTable(msg), 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace gui_widgets_test
