// The trunked list providers on the trunked configuration: the selection
// list's dial codes, the dial list's ranges, items, labels and dial strings,
// the number list's range, texts and selectability, the name by id, and the
// fatal stops of a missing configuration.
#include "trunked_app/trkapp_list_providers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mmi_screens/lists/uilist_selector.h"
#include "storage/db_accessors.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_netcache.h"

namespace trkapp_list_providers_test {

namespace {

// Dial list of selection 0: text pool entries 40..43 linked to dial rows
// 10..13 (ids 7, 42, 123, 9). Number list of column 1: first position 2;
// rows 4..6 of table 0x017E (key 200; row 5 names the last position 6).
constexpr const char* kLists = R"(
0x016A01[0] = 40
0x016A02[1] = 2
0x014900[40] = "Alpha"
0x014900[41] = "Bravo"
0x014900[42] = "A name too long"
0x014900[43] = "Delta"
0x014904[40] = 10
0x014904[41] = 11
0x014904[42] = 12
0x014904[43] = 13
0x017F00[10] = 7
0x017F00[11] = 42
0x017F00[12] = 123
0x017F00[13] = 9
0x017F01[10] = "701"
0x017F01[11] = "7042"
0x017F01[12] = "3123"
0x017F01[13] = "9"
0x017E02[4..6] = 1
0x017E00[4] = 200
0x017E01[4] = 0
0x017E00[5] = 200
0x017E01[5] = 6
0x017E00[6] = 7
0x017E03[6] = 1
0x017E05[6] = 1
)";

// Each test loads a configuration with LoadTrunked first and then runs its body through Run or
// Check. This LoadTrunked hides the base one in order to default the overlay to kLists; a test
// that passes its own overlay gets none of the kLists rows.
class ListProviders : public trkapptest::TrunkedDbFixture {
protected:
    // The lists above unless the test gives its own overlay.
    void LoadTrunked(const std::string& overlay = kLists) { TrunkedDbFixture::LoadTrunked(overlay); }
    // Runs a body on the board after resetting the accessors, the net cache, both sets of list
    // provider state and the error log, so nothing set by an earlier body carries over. The result
    // is handed back unchecked, which lets a caller expect a fatal stop.
    static drvtest::Result Run(const std::function<void()>& body) {
        // Static, so the capture-free lambda below can reach the body; each Run overwrites it
        // before the board starts.
        static std::function<void()> b;
        b = body;
        return drvtest::OnBoard([] {
            DB_ResetAccessors();
            TRKAPP_NetCacheResetForTest();
            TRKAPP_ListProvidersResetForTest();
            UILIST_ProviderResetForTest();
            SYSERR_ResetForTest();
            b();
        });
    }
    // For bodies that must finish without a fatal stop. An ASSERT that fails inside a body returns
    // from that lambda only: the rest of the body, including its UILIST_DestroyProvider, is
    // skipped, and the test goes on after Check.
    void Check(const std::function<void()>& body) {
        const drvtest::Result r = Run(body);
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
};

// Holds what one get_item call returns, so a test can check the text, the flags and the value
// together.
struct Item {
    bool filled;
    std::string text;
    uint8_t length, active, first, last;
    uint32_t value;
};

// Calls get_item for the provider's current position. The provider is told size, not the 64 bytes
// really there, so a small size tries its cutting of the text; size must stay within 64.
Item GetItem(ListProvider* p, uint32_t size = 16) {
    char text[64];
    // The fill holds no terminator, so the copy into it.text ends properly only if get_item wrote
    // one, even for an empty text.
    std::memset(text, 'x', sizeof text);
    Item it{};
    it.filled = p->ops->get_item(p, text, size, &it.length, &it.active, &it.first, &it.last, &it.value);
    it.text = text;
    return it;
}

TEST_F(ListProviders, SelectionItemTextIsTheDialCodeOfTheEntry) {
    // Selections 0..3 (entries 0..3), selection 3 current: range 0..3.
    LoadTrunked("0x012219 = 4\n0x016A04[2] = 2\n0x016A04[3] = 3\n0x016A05[2..3] = 0\n0x016A00[0] = 0\n0x016A00[1] = 1\n0x016A00[2] = 2\n0x016A00[3] = 3\n");
    Check([] {
        ListProvider* p = TRKAPP_OpenSelectionList();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->ops, &TRKAPP_SelectionListProvider);
        EXPECT_EQ(p->first, 0);
        EXPECT_EQ(p->last, 3);
        struct Case {
            uint16_t position;
            uint32_t size;
            const char* want;
        };
        // The size counts the terminator: "*703" just fits in 5 bytes, while "*704" with 4 gives
        // an empty string and not a shortened code, since part of a dial code would be a different
        // code.
        const Case cases[] = {{3, 8, "*704"}, {0, 8, "*701"}, {2, 5, "*703"}, {3, 4, ""}};
        for (const Case& c : cases) {
            ASSERT_TRUE(UILIST_FindProviderPosition(p, c.position));
            char out[8] = "zzzzzzz";
            TRKAPP_GetSelectionItemText(p, out, c.size);
            EXPECT_STREQ(out, c.want) << "position " << c.position << " size " << c.size;
        }
        EXPECT_FALSE(p->ops->is_item_active(p));
        UILIST_DestroyProvider(p);
    });
}

// The range starts at entry 40, the value kLists gives selection 0. With the flag set, the default
// id is traced to its entry: id 9 is in dial row 13, which entry 43 links to, so the range becomes
// 40..43. Without the flag, or with an id that leads to no later entry, it stays 40..40.
TEST_F(ListProviders, DialListRangeEndsAtTheDefaultNameOnlyWithTheFlag) {
    LoadTrunked();
    Check([] {
        struct Case {
            uint32_t flag;
            uint16_t default_id;
            uint16_t last;
        };
        // Id 9 is entry 43; id 55 is nobody's; id 7 is entry 40 itself.
        const Case cases[] = {{0, 9, 40}, {1, 9, 43}, {1, 55, 40}, {1, 7, 40}, {1, 0, 40}};
        for (const Case& c : cases) {
            TRKAPP_SetDefaultNameIdForTest(c.default_id);
            ListProvider* p = TRKAPP_OpenDialList(c.flag);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->first, 40);
            EXPECT_EQ(p->last, c.last) << "flag " << c.flag << " id " << c.default_id;
            // The list opens on its first entry, also when the range reaches on to 43.
            EXPECT_EQ(TRKAPP_GetListPosition(p), 40);
            UILIST_DestroyProvider(p);
        }
    });
}

TEST_F(ListProviders, DialListItemsAndLabels) {
    LoadTrunked();
    Check([] {
        TRKAPP_SetDefaultNameIdForTest(9);
        ListProvider* p = TRKAPP_OpenDialList(1);
        ASSERT_NE(p, nullptr);

        // Numbers: the label width is 0, so the number label is empty.
        Item it = GetItem(p);
        // An empty label still counts as filled; the entry itself exists, and its value is the
        // position 40.
        EXPECT_TRUE(it.filled);
        EXPECT_EQ(it.text, "");
        EXPECT_EQ(it.length, 0);
        EXPECT_EQ(it.active, 0);
        EXPECT_EQ(it.first, 1);
        EXPECT_EQ(it.last, 0);
        EXPECT_EQ(it.value, 40u);
        // Preset so that a call which leaves the buffer alone can't pass for one that writes an
        // empty label.
        char label[16] = "zz";
        EXPECT_EQ(TRKAPP_GetDialListLabel(p, label, sizeof label, 0, 0), 0u);
        EXPECT_STREQ(label, "");
        // The number is the id in the linked dial row: entry 40 links to row 10, which holds id 7.
        EXPECT_EQ(TRKAPP_GetDialListNumber(p), 7);

        // Names: at most 14 characters (169 when longer), within the buffer
        // (170 when it does not fit).
        UI_SetShowListNames(true);
        struct Case {
            uint16_t position;
            uint32_t size;
            const char* text;
            uint32_t report;
            uint8_t first, last;
        };
        // "A name too long" has 15 characters and would fit in 16 bytes with its terminator, so
        // its cut to 14 comes from the name limit and reports 169. "Alpha" in 4 bytes keeps three
        // characters and reports 170.
        const Case cases[] = {
            {41, 16, "Bravo", 0, 0, 0},
            {42, 16, "A name too lon", 169, 0, 0},
            {43, 16, "Delta", 0, 0, 1},
            {40, 4, "Alp", 170, 1, 0},
        };
        for (const Case& c : cases) {
            // Cleared for each case, so a report from the case before can't satisfy or spoil this
            // one's check.
            SYSERR_ResetForTest();
            ASSERT_TRUE(UILIST_FindProviderPosition(p, c.position));
            it = GetItem(p, c.size);
            EXPECT_TRUE(it.filled);
            EXPECT_EQ(it.text, c.text) << c.position;
            EXPECT_EQ(it.length, std::string(c.text).size());
            EXPECT_EQ(it.first, c.first);
            EXPECT_EQ(it.last, c.last);
            EXPECT_EQ(it.value, c.position);
            if (c.report != 0) EXPECT_TRUE(drvtest::Reported(c.report)) << c.position;
            else EXPECT_EQ(SYSERR_RecentCount(), 0u) << c.position;
        }
        ASSERT_TRUE(UILIST_FindProviderPosition(p, 41));
        EXPECT_EQ(TRKAPP_GetDialListLabel(p, label, sizeof label, 0, 0), 5u);
        EXPECT_STREQ(label, "Bravo");

        // Entry 0: empty label, every flag false, nothing filled.
        UILIST_SetProviderRange(p, 0, 43);
        it = GetItem(p);
        EXPECT_FALSE(it.filled);
        EXPECT_EQ(it.text, "");
        EXPECT_EQ(it.length, 0);
        // Position 0 is now the start of the range, yet the first flag stays 0: entry 0 is treated
        // as no entry.
        EXPECT_EQ(it.active + it.first + it.last, 0);
        EXPECT_EQ(it.value, 0u);
        EXPECT_FALSE(p->ops->is_item_active(p));
        UILIST_DestroyProvider(p);
    });
}

TEST_F(ListProviders, DialStringOfTheCurrentEntry) {
    LoadTrunked();
    Check([] {
        TRKAPP_SetDefaultNameIdForTest(9);
        ListProvider* p = TRKAPP_OpenDialList(1);
        ASSERT_NE(p, nullptr);
        struct Case {
            uint16_t position;
            uint32_t size;
            const char* want;
            uint16_t row;
        };
        // Entry 41 links to row 11 with "7042". Unlike the selection codes, a dial string is cut
        // to fit: 3 bytes give "70". The row is returned even when the size leaves room for the
        // terminator only.
        const Case cases[] = {{41, 33, "7042", 11}, {41, 3, "70", 11}, {43, 33, "9", 13}, {42, 1, "", 12}};
        for (const Case& c : cases) {
            ASSERT_TRUE(UILIST_FindProviderPosition(p, c.position));
            char out[33];
            std::memset(out, 'x', sizeof out);
            EXPECT_EQ(TRKAPP_GetDialString(p, out, c.size), c.row);
            EXPECT_STREQ(out, c.want) << c.position << " size " << c.size;
        }
        UILIST_DestroyProvider(p);
    });
}

// The first position comes from the group's column, the last from the rows holding the current
// key. For key 200, row 4 names 0 and is passed over, and row 5 names 6. Key 201 is in none of the
// kLists rows, and the list ends where it starts, at 2.
TEST_F(ListProviders, NumberListRangeTextsAndSelectability) {
    LoadTrunked();
    Check([] {
        UILIST_SetGroup(1);
        EXPECT_EQ(TRKAPP_GetSelectionValue(), 2);
        // Key 200: row 4 links nowhere, row 5 gives the last position.
        TRKAPP_SetCurrentNumberKeyForTest(200);
        ListProvider* p = TRKAPP_OpenNumberList();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->first, 2);
        EXPECT_EQ(p->last, 6);
        UILIST_DestroyProvider(p);
        TRKAPP_SetCurrentNumberKeyForTest(201);
        p = TRKAPP_OpenNumberList();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->last, 2);
        // Widened by hand, because the list just opened covers position 2 only and the cases need
        // rows 0, 5 and 6.
        UILIST_SetProviderRange(p, 0, 6);

        struct Case {
            uint16_t position;
            uint32_t size;
            const char* text;
            bool selectable;
        };
        // Row 0 (101) has a type code and is not selectable; row 6 has one
        // and is; rows 4 and 5 have none.
        const Case cases[] = {
            {0, 4, "101", false}, {0, 3, "", false}, {6, 4, "7", true}, {5, 4, "200", true}, {5, 2, "", true},
        };
        // A number that doesn't fit comes out empty, not cut: "101" needs 4 bytes. Selectability
        // doesn't depend on the text, so row 5 stays selectable with a 2-byte buffer.
        for (const Case& c : cases) {
            ASSERT_TRUE(UILIST_FindProviderPosition(p, c.position));
            char out[8] = "zzzzzzz";
            TRKAPP_GetNumberText(p, out, c.size);
            EXPECT_STREQ(out, c.text) << c.position << " size " << c.size;
            EXPECT_EQ(TRKAPP_NumberItemOpsTable.is_selectable(p), c.selectable) << c.position;
        }
        EXPECT_EQ(TRKAPP_NumberItemOpsTable.identity(77), 77u);
        UILIST_DestroyProvider(p);
    });
}

// The answer is the text pool entry, not the dial row: id 123 is in row 12, which entry 42 links
// to. That 42 is unrelated to the id 42 held by row 11.
TEST_F(ListProviders, DialNameResolvesTheDialRow) {
    LoadTrunked();
    Check([] {
        uint16_t entry = 0;
        EXPECT_TRUE(TRKAPP_ResolveDialName(123, 0, 0, &entry));
        EXPECT_EQ(entry, 42);
        EXPECT_FALSE(TRKAPP_ResolveDialName(55, 0, 0, &entry));
    });
}

// A list column that no selection has, and reads without database 1, are
// fatal stops.
TEST_F(ListProviders, MissingConfigurationIsAFatalStop) {
    LoadTrunked();
    const std::function<void()> bodies[] = {
        [] {
            UILIST_SetGroup(9);
            TRKAPP_GetSelectionValue();
        },
        [] {
            UILIST_SetGroup(9);
            TRKAPP_OpenDialList(0);
        },
    };
    // Uses Run and not Check, since the fatal stop is the expected outcome. Each body sets group 9
    // itself, and the configuration is loaded again after each stop, so neither body depends on
    // what the other left.
    for (const auto& body : bodies) {
        EXPECT_TRUE(Run(body).fatal);
        LoadTrunked();
    }
}

}  // namespace

}  // namespace trkapp_list_providers_test
