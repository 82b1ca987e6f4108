// Text lookup: programmed texts are returned bounded by the caller's buffer;
// empty or missing texts fall back to the built-in texts or an "Err"
// placeholder with one report naming the id; label fonts follow the label id;
// data-driven menu rows of menus 117, 246 and 299 show fixed short labels.
#include "mmi_screens/uitext_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/gui_engine_services.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"

namespace uitext_lookup_test {

namespace {

// The displayed record's position (first or not) and the setup screen's flag.
inline void SetTextView(bool at_first, int setup) {
    UIMMI_SetRecordPosition(0, at_first ? 0 : 1);
    UIMMI_SetRecordPosition(1, at_first ? 0 : 1);
    GUI_StoreSetupOptions(0, setup != 0 ? 0x80 : 0);
}

using codeplug::FieldSpec;

using drvtest::ReportsOf;

class TextLookup : public dbtest::DbFixture {
protected:
    // Texts 0..9 (3 "Channel", 5 nine characters, 6 longer than any
    // buffer below, 424 and 94 beyond the table), labels, short labels and
    // four menu rows: row 1 function 206 (menu 117), row 2 function 106
    // (menu 246), row 3 function 194 (menu 299), row 4 function 2 (menu 68).
    void LoadUi() {
        codeplug::ImageBuilder b(2);
        b.AddIdentity();
        auto& texts = b.AddTable(0x5A, 10, dbtest::Fields({{0x00, FieldSpec{8, 80, 1}}}));
        texts.SetBytes(0x00, 3, "Channel");
        texts.SetBytes(0x00, 5, "ABCDEFGHI");
        texts.SetBytes(0x00, 6, "A text far longer than the buffers of these cases");
        auto& labels = b.AddTable(0x52, 30, dbtest::Fields({{0x00, FieldSpec{8, 8, 1}}}));
        labels.SetBytes(0x00, 1, "Menu");
        labels.SetBytes(0x00, 5, "Back");
        labels.SetBytes(0x00, 12, "OK");
        auto& shorts = b.AddTable(0x51, 200, dbtest::Fields({{0x00, FieldSpec{8, 20, 1}}}));
        shorts.SetBytes(0x00, 157, "Fixed157");
        shorts.SetBytes(0x00, 179, "Setup179");
        shorts.SetBytes(0x00, 193, "First193");
        shorts.SetBytes(0x00, 40, "Zones");
        auto& rows = b.AddTable(0x05, 5, dbtest::Fields({{0x00, FieldSpec{16, 1}}, {0x05, FieldSpec{8, 20, 1}}}));
        const uint32_t functions[] = {0, 206, 106, 194, 2};
        for (uint32_t row = 0; row < 5; ++row) {
            rows.Set(0x00, row, 0, functions[row]);
            rows.SetBytes(0x05, row, "Row" + std::to_string(row));
        }
        ASSERT_TRUE(Load(b));
    }
};

TEST_F(TextLookup, TextsAndFallbacks) {
    LoadUi();
    const dbtest::Stop s = dbtest::RunForStop([] {
        struct Case {
            uint32_t id;
            uint32_t size;
            const char* text;
            bool reported;
        };
        const Case cases[] = {
            {3, 40, "Channel", false},
            {0x10003, 40, "Channel", false},  // the id is cut to 16 bits
            {5, 10, "ABCDEFGHI", false},      // exactly size - 1: whole
            {6, 10, "A text fa", false},      // cut to size - 1
            {424, 40, "Prog Mode", false},    // beyond the table: empty
            {94, 40, "Prog Mode", false},
            {4, 40, "Err3", true},            // in the table but empty
            {500, 40, "Err3", true},
            {253, 10, "FW mismat", false},    // the fall-back is bounded too
            {3, 1, "", true},                 // reads 0 bytes: falls back, empty
        };
        for (const Case& c : cases) {
            SYSERR_ResetForTest();
            char buffer[64];
            std::memset(buffer, 'x', sizeof buffer);
            EXPECT_EQ(UIMMI_GetText(c.id, buffer, c.size), buffer);
            EXPECT_STREQ(buffer, c.text) << c.id << " size " << c.size;
            EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer for " << c.id;
            EXPECT_EQ(ReportsOf(117, c.id & 0xFFFF), c.reported ? 1u : 0u) << c.id;
        }
        char buffer[16] = "old";
        EXPECT_STREQ(UIMMI_GetText491(buffer, sizeof buffer), "Err3");
    });
    EXPECT_FALSE(s.stopped);
}

// Without database 2 the built-in texts still show; short labels fall back.
TEST_F(TextLookup, NoDatabase) {
    const dbtest::Stop s = dbtest::RunForStop([] {
        SYSERR_ResetForTest();
        char buffer[40];
        EXPECT_STREQ(UIMMI_GetText(181, buffer, sizeof buffer), "Test mode");
        EXPECT_STREQ(UIMMI_GetText(3, buffer, sizeof buffer), "Err3");
        EXPECT_STREQ(UIMMI_GetShortLabel(12, buffer, sizeof buffer), "Err2 ");
        EXPECT_STREQ(UIMMI_GetMenuEntryLabel(1, buffer, sizeof buffer), "");
        EXPECT_EQ(ReportsOf(117, 3), 1u);
        EXPECT_EQ(ReportsOf(274, 12), 1u);
    });
    EXPECT_FALSE(s.stopped);
}

TEST_F(TextLookup, LabelsAndTheirFonts) {
    LoadUi();
    const dbtest::Stop s = dbtest::RunForStop([] {
        struct Case {
            uint32_t id;
            const char* text;
            uint32_t style;
            bool reported;
        };
        const Case cases[] = {
            {1, "Menu", 11, false}, {5, "Back", 13, false}, {12, "OK", 12, false},
            {26, "Err4", 12, true},  // missing: placeholder, still its own font
            {0, "", 11, false},      // no label
            {8, "Err4", 13, true},   {64, "Err4", 12, true},
        };
        for (const Case& c : cases) {
            SYSERR_ResetForTest();
            UIMMI_Label label{};
            std::strcpy(label.text, "stale");
            UIMMI_GetLabelText(c.id, &label);
            EXPECT_STREQ(label.text, c.text) << c.id;
            EXPECT_EQ(label.font, UIMMI_GetFontForStyle(c.style)) << c.id;
            EXPECT_EQ(ReportsOf(173, c.id), c.reported ? 1u : 0u) << c.id;
        }
        UIMMI_Label back{};
        std::strcpy(back.text, "Back");
        EXPECT_EQ(UIMMI_LabelTextEquals(5, &back), 1);
        EXPECT_EQ(UIMMI_LabelTextEquals(1, &back), 0);
    });
    EXPECT_FALSE(s.stopped);
}

TEST_F(TextLookup, ShortLabels) {
    LoadUi();
    const dbtest::Stop s = dbtest::RunForStop([] {
        SYSERR_ResetForTest();
        char buffer[8];
        EXPECT_STREQ(UIMMI_GetShortLabel(0, buffer, sizeof buffer), "");
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        EXPECT_STREQ(UIMMI_GetShortLabel(12, buffer, sizeof buffer), "Err2 ");
        EXPECT_EQ(ReportsOf(274, 12), 1u);
        EXPECT_STREQ(UIMMI_GetShortLabel(157, buffer, sizeof buffer), "Fixed15");
        char two[3];
        EXPECT_STREQ(UIMMI_GetShortLabel(99, two, sizeof two), "Er");
    });
    EXPECT_FALSE(s.stopped);
}

// Rows of menus 117, 246 and 299 show fixed short labels under their
// conditions; every other row (and a failed condition) shows its own label.
TEST_F(TextLookup, MenuRowLabels) {
    LoadUi();
    const dbtest::Stop s = dbtest::RunForStop([] {
        struct Case {
            const char* what;
            uint32_t row;
            bool at_first;
            uint32_t mode;
            int setup;
            const char* text;
        };
        const Case cases[] = {
            {"menu 117 always", 1, false, 0, 0, "Fixed157"},
            {"menu 246, first position, mode 2", 2, true, 2, 0, "First193"},
            {"menu 246, mode 1", 2, true, 1, 0, "Row2"},
            {"menu 246, not at first position", 2, false, 2, 0, "Row2"},
            {"menu 299, setup flag set", 3, true, 0, 1, "Setup179"},
            {"menu 299, setup flag clear", 3, true, 0, 0, "Row3"},
            {"other menu", 4, true, 2, 1, "Row4"},
            {"row beyond the table", 9, true, 0, 0, ""},
        };
        for (const Case& c : cases) {
            SetTextView(c.at_first, c.setup);
            UIMMI_RecordModeSetForTest(c.mode);
            char buffer[20] = "stale";
            EXPECT_STREQ(UIMMI_GetMenuEntryLabel(c.row, buffer, sizeof buffer), c.text) << c.what;
        }
        SetTextView(true, 0);
        UIMMI_RecordModeSetForTest(0);
    });
    EXPECT_FALSE(s.stopped);
}

// A buffer without room for the terminator: nothing is read or written and
// nothing is reported, whatever the id.
TEST_F(TextLookup, SizeZeroTouchesNothing) {
    LoadUi();
    const dbtest::Stop s = dbtest::RunForStop([] {
        SYSERR_ResetForTest();
        char buffer[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(UIMMI_GetText(500, buffer, 0), buffer);  // would fall back with a report
        EXPECT_EQ(UIMMI_GetText(3, buffer, 0), buffer);
        EXPECT_EQ(UIMMI_GetShortLabel(12, buffer, 0), buffer);  // would be "Err2 " with a report
        EXPECT_EQ(UIMMI_GetMenuEntryLabel(1, buffer, 0), buffer);
        EXPECT_EQ(UIMMI_GetMenuEntryLabel(4, buffer, 0), buffer);
        EXPECT_EQ(UIMMI_GetText491(buffer, 0), buffer);
        for (char c : buffer) EXPECT_EQ(c, 'x');
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(s.stopped);
}

}  // namespace

}  // namespace uitext_lookup_test
