// The list-provider range base: the cursor stays within its range, the
// position lookup refuses what lies outside, the base item gives the bound
// flags and nothing on entry 0, slot 11 frees it, and the list-label options.
#include "mmi_screens/lists/uilist_provider.h"

#include <gtest/gtest.h>

#include <string>

#include "system/os_heap.h"
#include "tests/drivers/driver_support.h"

namespace uilist_provider_test {

namespace {

// Live bytes of the board's heap. Comparing the figure before a provider is created and after it
// is destroyed shows whether it was freed.
uint32_t HeapInUse() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_bytes;
}

TEST(UilistProvider, CursorStaysWithinTheRange) {
    const drvtest::Result r = drvtest::OnBoard([] {
        // Has to be read before the provider is created, or its own block would be part of the
        // baseline.
        const uint32_t before = HeapInUse();
        ListProvider* p = UILIST_CreateProvider();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->ops, &UILIST_BaseProviderOps);
        EXPECT_TRUE(p->ops->is_empty(p));
        // Both ends belong to the range and the cursor goes to the first, so 5 to 7 allows two
        // steps forward. The refused third step leaves the cursor on 7.
        UILIST_SetProviderRange(p, 5, 7);
        EXPECT_FALSE(p->ops->is_empty(p));
        EXPECT_EQ(UILIST_GetProviderPosition(p), 5);
        EXPECT_FALSE(p->ops->go_prev(p));
        EXPECT_TRUE(p->ops->go_next(p));
        EXPECT_TRUE(p->ops->go_next(p));
        EXPECT_FALSE(p->ops->go_next(p));
        EXPECT_EQ(p->ops->get_position(p), 7u);
        p->ops->go_first(p);
        EXPECT_EQ(UILIST_GetProviderPosition(p), 5);
        p->ops->go_last(p);
        EXPECT_EQ(UILIST_GetProviderPosition(p), 7);

        struct Case {
            uint32_t position;
            bool found;
            uint16_t current;  // afterwards
        };
        // The rows depend on their order, as a refused lookup keeps the cursor of the row before.
        // 0x10005 would become 5 if it were cut to 16 bits and would then be found, so the range
        // check has to use the full 32-bit position.
        const Case cases[] = {{6, true, 6}, {4, false, 6}, {8, false, 6}, {0x10005, false, 6}, {5, true, 5}};
        for (const Case& c : cases) {
            EXPECT_EQ(UILIST_FindProviderPosition(p, c.position), c.found) << c.position;
            EXPECT_EQ(UILIST_GetProviderPosition(p), c.current) << c.position;
        }
        // Going through the operation table gives no result to test; an outside position simply
        // leaves the cursor on 5.
        p->ops->set_position(p, 9);
        EXPECT_EQ(UILIST_GetProviderPosition(p), 5);

        // A last position before the first is the single entry first.
        UILIST_SetProviderRange(p, 9, 3);
        EXPECT_EQ(p->last, 9);
        EXPECT_FALSE(p->ops->go_next(p));
        UILIST_DestroyProvider(p);
        EXPECT_EQ(HeapInUse(), before);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(UilistProvider, BaseItemAndLabels) {
    const drvtest::Result r = drvtest::OnBoard([] {
        UILIST_ProviderResetForTest();
        ListProvider* p = UILIST_CreateProvider();
        UILIST_SetProviderRange(p, 0, 2);
        struct Case {
            uint16_t position;
            bool filled;
            uint8_t first, last;
            uint32_t value;
        };
        // The range starts at 0, so position 1 isn't its first entry and no filled row has the
        // first flag. Position 2 is the end and has the last flag.
        const Case cases[] = {{0, false, 0, 0, 0}, {1, true, 0, 0, 1}, {2, true, 0, 1, 2}};
        for (const Case& c : cases) {
            ASSERT_TRUE(UILIST_FindProviderPosition(p, c.position));
            // The outputs start with junk so that the checks prove get_item writes them, even on
            // entry 0 where it answers false.
            char text[8] = "zzzzzzz";
            uint8_t length = 9, type = 9, first = 9, last = 9;
            uint32_t value = 99;
            EXPECT_EQ(p->ops->get_item(p, text, sizeof text, &length, &type, &first, &last, &value), c.filled);
            EXPECT_STREQ(text, "");
            EXPECT_EQ(length + type, 0);
            EXPECT_EQ(first, c.first) << c.position;
            EXPECT_EQ(last, c.last) << c.position;
            EXPECT_EQ(value, c.value) << c.position;
        }
        // These two slots are empty in the base table, so a caller must test them before calling
        // through them.
        EXPECT_EQ(p->ops->on_message, nullptr);
        EXPECT_EQ(p->ops->get_item_aux, nullptr);
        p->ops->destroy(p);  // slot 11 frees it

        EXPECT_FALSE(UI_ShowListNames());
        UI_SetShowListNames(true);
        EXPECT_TRUE(UI_ShowListNames());
        EXPECT_EQ(UI_GetListLabelWidth(), 0);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace uilist_provider_test
