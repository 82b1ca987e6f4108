// The engine over a list context: type-ahead bounds, walks with wrap and
// stop-at-start, page fills in both modes, slices of 51 failing items, and
// work that ends through its completion when the context closes or a
// power-down is pending.
#include <gtest/gtest.h>

#include <string>

#include "callproc/shutdown/cp_shutdown.h"
#include "system/util_codepage.h"
#include "tests/mmi_screens/lists/list_support.h"

namespace uilist_engine_test {

namespace {
using namespace listtest;

// Key digits: Delta 3, Bravo 27, Baker 22, Mike 6, Bz 29.
const Item kNames[] = {{"Delta", 2, 1}, {"Bravo", 2, 2}, {"Baker", 2, 3}, {"Mike", 2, 4}, {"Bz", 2, 5}};

template <typename F>
void OnBoard(F body) {
    const drvtest::Result r = drvtest::OnBoard([body] {
        Begin();
        body();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info << " " << spine::Crash().pc;
}

UILIST_ListHandle Handle(uint8_t index) {
    UILIST_ListHandle h{};
    UILIST_MakeHandle(index, &h);
    return h;
}

void TypeAhead(uint8_t index, const char* prefix, uint8_t mode) {
    Bytes m = Page(index, 0, 0, 0, 0, prefix, mode);
    UILIST_PageRequest req{};
    UILIST_DecodePageRequest(Msg(m), &req);
    const UILIST_ListHandle h = Handle(index);
    UILIST_ApplyTypeAhead(&req, &h, nullptr, 0);
    Pump();
}

uint32_t Current(uint8_t index) { return UILIST_GetContextPosition(index, 1); }

struct Moved {
    bool done = false;
    int32_t moved = 0;
};
Moved g_moved;
void Record(uint32_t, int32_t moved) { g_moved = Moved{true, moved}; }

// A one-digit prefix narrows the bounds; a two-digit prefix that extends it
// searches only within them; a shorter prefix or a change of mode searches
// the whole list again.
TEST(UilistEngine, TypeAheadExtensionsSearchWithinTheBounds) {
    OnBoard([] {
        const uint8_t i = OpenArray(kNames, 5, 0, 1);
        uint32_t first = 0, last = 0;
        TypeAhead(i, "2", 0);  // Bravo, Baker, Bz
        UILIST_ContextBoundsForTest(i, &first, &last);
        EXPECT_EQ(first, 2u);
        EXPECT_EQ(last, 5u);
        EXPECT_EQ(Current(i), 2u) << "the type-ahead lands on the first bound";

        // With the last bound drawn in by hand, an extension keeps the bounds
        // and cannot find Bz beyond them.
        UILIST_ContextForTest(i)->last_bound = 3;
        TypeAhead(i, "29", 0);  // Bz, outside the bounds kept
        EXPECT_NE(UILIST_ContextFlagsForTest(i) & 8u, 0u) << "no match within the bounds";
        TypeAhead(i, "2", 0);  // shorter: the whole list again
        UILIST_ContextBoundsForTest(i, &first, &last);
        EXPECT_EQ(first, 2u);
        EXPECT_EQ(last, 5u);
        UILIST_ContextForTest(i)->last_bound = 3;
        TypeAhead(i, "B", 1);  // letters: another mode, the whole list
        UILIST_ContextBoundsForTest(i, &first, &last);
        EXPECT_EQ(last, 5u);
        TypeAhead(i, "BZ", 1);  // an extension, found within the bounds
        EXPECT_EQ(Current(i), 5u);
        EXPECT_EQ(UILIST_ContextFlagsForTest(i) & 8u, 0u);
    });
}

// No item matches: the cursor stays, the no-match flag is set, the next
// page holds no items.
TEST(UilistEngine, NoMatchKeepsTheCursorAndEmptiesThePage) {
    OnBoard([] {
        const uint8_t i = OpenArray(kNames, 5, 0, 4);
        const auto replies = Send(Page(i, 0, 0, 0, 5, "QQ", 1));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(ReadPage(replies[0]).count, 0u);
        EXPECT_EQ(Current(i), 4u);
        EXPECT_NE(UILIST_ContextFlagsForTest(i) & 8u, 0u);
    });
}

// Walks and pages over a list of 3 passing items.
TEST(UilistEngine, WalksAndPagesByWrapStopAtStartAndMode) {
    OnBoard([] {
        const uint8_t wrapping = OpenArray(kNames, 3, 1, 1);
        EXPECT_EQ(UILIST_ScrollContext(wrapping, 1, UILIST_ORIGIN_CURRENT, 5, 1), 2);
        g_moved = Moved{};
        const UILIST_ListHandle h = Handle(wrapping);
        UILIST_SetContextPosition(wrapping, 1, 1);
        UILIST_WalkAsync(&h, UILIST_ORIGIN_CURRENT, 5, 1, Record, 0);
        Pump();
        EXPECT_TRUE(g_moved.done);
        EXPECT_EQ(g_moved.moved, 2) << "the asynchronous walk stops the same way";

        // Page mode 0 with wrap from the first item: 3 items, ends back there.
        UILIST_SetContextPosition(wrapping, 1, 1);
        PageReply r = ReadPage(Send(Page(wrapping, 0, 0, 0, 5))[0]);
        EXPECT_EQ(r.count, 3u);
        EXPECT_EQ(Texts(r), "Delta Bravo Baker ");
        EXPECT_EQ(r.items[0].flags, UILIST_ITEM_FIRST);
        EXPECT_EQ(r.items[2].flags, UILIST_ITEM_LAST);
        EXPECT_EQ(r.items[1].aux, 20u);
        EXPECT_EQ(Current(wrapping), 1u) << "the start position is restored";

        // Page mode 1 without wrap at the second item: the first and the current.
        const uint8_t flat = OpenArray(kNames, 5, 0, 2);
        r = ReadPage(Send(Page(flat, 0, 0, 1, 5))[0]);
        EXPECT_EQ(Texts(r), "Delta Bravo ");

        // A walk by the page request's steps, from the last bound.
        const Bytes m = Send(Page(flat, UILIST_ORIGIN_LAST, -2, 0, 1))[0];
        r = ReadPage(m);
        EXPECT_EQ(r.moved, -2);
        EXPECT_EQ(Texts(r), "Baker ");
    });
}

// 52 failing items between two passing ones take two slices; the handle is
// looked up at every slice, so a walk for a closed context ends with 0
// moved; a pending power-down ends a slice as not found.
TEST(UilistEngine, SlicesEndAtFailuresClosedContextsAndPowerDown) {
    static Item items[60];
    static char texts[60][4];
    for (uint32_t k = 0; k < 60; ++k) {
        texts[k][0] = k == 0 || k == 53 ? 'B' : 'A';
        texts[k][1] = static_cast<char>('0' + k % 10);
        texts[k][2] = '\0';
        items[k] = Item{texts[k], 2, k};
    }
    OnBoard([] {
        const uint8_t i = OpenArray(items, 60, 0, 1);
        TypeAhead(i, "B", 1);
        uint32_t first = 0, last = 0;
        UILIST_ContextBoundsForTest(i, &first, &last);
        EXPECT_EQ(first, 1u);
        EXPECT_EQ(last, 54u);
        const UILIST_ListHandle h = Handle(i);
        UILIST_ResetSlicesForTest();
        g_moved = Moved{};
        UILIST_WalkAsync(&h, UILIST_ORIGIN_CURRENT, 1, 0, Record, 0);
        Pump();
        EXPECT_EQ(g_moved.moved, 1);
        EXPECT_EQ(UILIST_SlicesForTest(), 2u);
        EXPECT_EQ(Current(i), 54u);

        g_moved = Moved{};
        UILIST_WalkAsync(&h, UILIST_ORIGIN_FIRST, 1, 0, Record, 0);
        UILIST_CloseContext(i, 1, 0);
        Pump();
        EXPECT_TRUE(g_moved.done);
        EXPECT_EQ(g_moved.moved, 0);

        const uint8_t j = OpenArray(kNames, 5, 1, 1);
        const UILIST_ListHandle hj = Handle(j);
        SIG_StartShutdown(SIG_SHUTDOWN_MONITOR_QUIET);  // pending until its steps run
        ASSERT_TRUE(SIG_ShutdownInProgress());
        UILIST_ResetSlicesForTest();
        g_moved = Moved{};
        UILIST_WalkAsync(&hj, UILIST_ORIGIN_CURRENT, 3, 0, Record, 0);
        Pump();
        EXPECT_TRUE(g_moved.done);
        EXPECT_EQ(g_moved.moved, 0);
        EXPECT_EQ(UILIST_SlicesForTest(), 1u);
        EXPECT_EQ(Current(j), 1u);
        SIG_ShutdownResetForTest();
    });
}

// Origins other than 0, 1 and 2 are reported and move nothing.
TEST(UilistEngine, UnknownOriginsAreReported) {
    OnBoard([] {
        const uint8_t i = OpenArray(kNames, 5, 0, 2);
        EXPECT_EQ(UILIST_ScrollContext(i, 1, 3, 2, 0), 0);
        EXPECT_TRUE(drvtest::Reported(566));
        const UILIST_ListHandle h = Handle(i);
        g_moved = Moved{};
        UILIST_WalkAsync(&h, 7, 2, 0, Record, 0);
        Pump();
        EXPECT_TRUE(g_moved.done);
        EXPECT_EQ(g_moved.moved, 0);
        EXPECT_TRUE(drvtest::Reported(732));
        EXPECT_EQ(Current(i), 2u);
    });
}

// Characters to key digits: the ITU keypad for ASCII, the three code-page
// families' tables above 0x7F.
TEST(UilistEngine, CharactersToKeyDigits) {
    struct Case {
        const char* language;
        uint8_t ch;
        char digit;
    };
    const Case cases[] = {
        {"en", 'S', '7'},  {"en", 's', '7'},  {"en", ' ', '0'},  {"en", '!', '1'},  {"en", '5', '5'},
        {"en", 'Z', '9'},  {"en", 0xC0, '2'}, {"en", 0xD1, '6'}, {"en", 0xFF, '9'}, {"en", 0x80, '1'},
        {"ru", 0xC0, '2'}, {"ru", 0xDF, '9'}, {"ru", 0xE0, '2'}, {"pl", 0xA3, '5'}, {"pl", 0x8A, '7'},
        {"pl", 0xFF, '1'},
    };
    for (const Case& c : cases) {
        UTIL_SelectCodePage(c.language);
        EXPECT_EQ(UILIST_CharToKeyDigit(c.ch), c.digit) << c.language << " " << int{c.ch};
    }
    UTIL_SelectCodePage(nullptr);
}

}  // namespace

}  // namespace uilist_engine_test
