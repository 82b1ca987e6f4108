// List contexts and the chained-list base: the pool of 20 and its fatal
// stops, ordinals, the chain cursor with its extra item over a fixture chain
// of table 0x49, the page item and page request images, and the change
// notification of open lists.
#include <gtest/gtest.h>

#include <string>

#include "tests/callproc/context/channel_support.h"
#include "tests/mmi_screens/lists/list_support.h"
#include "tests/storage/db_test_support.h"

namespace uilist_context_test {

namespace {
using namespace listtest;

// Checks the context pool, handles, wire images, the change notice and the chained list provider.
// Test bodies that need the board run through the local OnBoard, which resets the list state
// first, and a fatal stop comes back in the Result instead of ending the test program. Expected
// stops are therefore asserted after the run, while an ADD_FAILURE placed behind the stopping call
// reports a call that returned. The chain test loads its database image before the board run and
// then walks it through the provider's operations.
const Item kThree[] = {{"One", 2, 11}, {"Two", 2, 12}, {"Three", 2, 13}};

template <typename F>
drvtest::Result OnBoard(F body) {
    return drvtest::OnBoard([body] {
        Begin();
        body();
    });
}

// 20 lists open; the 21st is a fatal stop; a close frees its context for
// the next open.
TEST(UilistContext, TwentyListsAndTheTwentyFirstStops) {
    const drvtest::Result ok = OnBoard([] {
        uint8_t index = 0;
        // Indexes are handed out in ascending order from a fresh pool, so n is both the number of
        // lists already open and the index expected next.
        for (uint32_t n = 0; n < UILIST_CONTEXTS; ++n) {
            EXPECT_EQ(UILIST_AllocContext(0, 3, 1, 0, &index), 1u);
            EXPECT_EQ(index, n);
            UILIST_BindProvider(index, 1, 0, 0, NewArray(kThree, 3), &kArrayOps);
        }
        UILIST_CloseContext(7, 1, 0);
        // A free context answers with tag 255 and value 0xFFFF. Index 20, just past the pool,
        // gives the same tag further down instead of stopping.
        EXPECT_EQ(UILIST_GetContextTag(7), 255u);
        EXPECT_EQ(UILIST_GetContextValue(7), 0xFFFF);
        // The first argument comes back as the context's value and the second as its tag. 9 and 4
        // differ from the 0 and 3 of the closed list, so the checks cannot pass on leftovers.
        UILIST_AllocContext(9, 4, 1, 0, &index);
        EXPECT_EQ(index, 7);
        EXPECT_EQ(UILIST_GetContextTag(7), 4u);
        EXPECT_EQ(UILIST_GetContextValue(7), 9);
        EXPECT_EQ(UILIST_GetContextTag(20), 255u);
    });
    EXPECT_FALSE(ok.fatal);

    const drvtest::Result r = OnBoard([] {
        uint8_t index = 0;
        // The <= makes one call more than the pool holds: n = 20 is the 21st. No provider is bound
        // here, because the allocation alone takes up a context.
        for (uint32_t n = 0; n <= UILIST_CONTEXTS; ++n) UILIST_AllocContext(0, 3, 1, 0, &index);
        ADD_FAILURE() << "a 21st list was opened";
    });
    EXPECT_TRUE(r.fatal);
    // Code 0 tells a full pool apart from the owner mismatch, which stops with code 1 in the next
    // test.
    EXPECT_EQ(r.code, 0u);
}

// Closing with the owner bytes of another node is a fatal stop; so is any
// owner operation on a free context.
TEST(UilistContext, ForeignOrFreeContextsStop) {
    const drvtest::Result foreign = OnBoard([] {
        const uint8_t i = OpenArray(kThree, 3, 0);
        // The request comes from node 2 while OpenArray bound the list to node 1. Byte 12 names
        // the context to close.
        Bytes close = Request(UILIST_MSG_CLOSE, 16, 2);
        close[12] = i;
        Send(close);
        ADD_FAILURE() << "closed by another node";
    });
    EXPECT_TRUE(foreign.fatal);
    EXPECT_EQ(foreign.code, 1u) << "the stored owner";
    EXPECT_EQ(foreign.info, 2u) << "the caller";

    const drvtest::Result free_context = OnBoard([] {
        // Nothing has been allocated since Begin, so context 3 is free and has no owner that node
        // 1 could match.
        UILIST_GetContextPosition(3, 1);
        ADD_FAILURE() << "a free context answered";
    });
    EXPECT_TRUE(free_context.fatal);
}

// The ordinal counts from the first bound; an invalid handle gives 1; a
// handle names its owner pair (the kind is carried, not compared).
TEST(UilistContext, OrdinalsAndHandles) {
    const drvtest::Result r = OnBoard([] {
        // The list opens at position 3 so that its true ordinal differs from the 1 that an invalid
        // handle gives.
        const uint8_t i = OpenArray(kThree, 3, 0, 3);
        UILIST_ListHandle h{};
        ASSERT_TRUE(UILIST_MakeHandle(i, &h));
        EXPECT_EQ(UILIST_GetOrdinal(&h), 3u);
        // OpenArray allocates with kind 3; a handle that says 40 is still accepted.
        h.kind = 40;
        EXPECT_TRUE(UILIST_IsHandleValid(&h));
        UILIST_ListHandle other = h;
        other.sub = 5;
        EXPECT_FALSE(UILIST_IsHandleValid(&other));
        EXPECT_EQ(UILIST_GetOrdinal(&other), 1u);
        other = h;
        // 25 lies past the pool of 20. Like the foreign sub-address above, it yields the fallback
        // ordinal and no fatal stop.
        other.index = 25;
        EXPECT_EQ(UILIST_GetOrdinal(&other), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// The page item's wire image is big-endian; a 0x1C52 prefix of 15 typed
// characters has no terminator and is read by its length byte.
TEST(UilistContext, PageItemAndPageRequestImages) {
    UILIST_PageItem it{};
    it.type = 9;
    it.flags = UILIST_ITEM_FIRST | UILIST_ITEM_ACTIVE;
    it.length = 4;
    // Five bytes take the terminator along, while the length of 4 leaves it out.
    std::memcpy(it.text, "Name", 5);
    // Four different bytes make the byte order visible: 1 has to land at wire[40] and 4 at
    // wire[43], with aux starting at wire[44].
    it.value = 0x01020304;
    it.aux = 0xA0B0C0D0;
    uint8_t wire[UILIST_PAGE_ITEM_BYTES];
    UILIST_PutPageItem(wire, &it);
    EXPECT_EQ(wire[0], 9);
    EXPECT_EQ(wire[1], 5);
    EXPECT_EQ(wire[2], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wire + 3)), "Name");
    EXPECT_EQ(wire[40], 1);
    EXPECT_EQ(wire[43], 4);
    EXPECT_EQ(wire[44], 0xA0);
    UILIST_PageItem back{};
    UILIST_GetPageItem(wire, &back);
    EXPECT_EQ(back.value, it.value);
    EXPECT_EQ(back.aux, it.aux);

    const drvtest::Result r = OnBoard([] {
        // Seventeen characters go in and 15 are kept. The length byte is at 32 and the characters
        // fill 33 to 47, so the 15th, 'O', is at 47.
        Bytes m = Page(4, 2, -3, 1, 5, "ABCDEFGHIJKLMNOPQ", 1);
        EXPECT_EQ(m[32], 15);
        EXPECT_EQ(m[47], 'O');
        EXPECT_EQ(m[48], 1) << "the mode byte follows the 15 bytes";
        // Decoding has to supply the terminator that the image lacks, and the -3 checks that steps
        // keeps its sign.
        UILIST_PageRequest req{};
        UILIST_DecodePageRequest(Msg(m), &req);
        EXPECT_STREQ(req.prefix, "ABCDEFGHIJKLMNO");
        EXPECT_EQ(req.index, 4);
        EXPECT_EQ(req.origin, 2u);
        EXPECT_EQ(req.steps, -3);
        EXPECT_EQ(req.size, 5);
    });
    EXPECT_FALSE(r.fatal);
}

// A context whose provider rebuilt for the message gets up-to-date 0 and a
// 0x1C55 once it is repositioned; the others up-to-date 1.
uint32_t g_rebuilds = 0;
TEST(UilistContext, NotifyAllRepositionsRebuiltListsBeforeTheNotice) {
    const drvtest::Result r = OnBoard([] {
        // Static because the list is not closed in this body, so the table must outlive it.
        static UILIST_ProviderOps rebuilding;
        rebuilding = kArrayOps;
        rebuilding.on_message = [](void*, ListProvider** self) -> uint32_t {
            ++g_rebuilds;
            // Cutting the count from 3 to 2 leaves the list's position 2 valid, now as the last
            // item. The 0 returned below is what marks the context as not up to date.
            A(*self)->count = 2;  // the list lost its last item
            return 0;
        };
        const uint8_t quiet = OpenArray(kThree, 3, 0);
        uint8_t changing = 0;
        UILIST_AllocContext(0, 3, 1, 0, &changing);
        // OpenArray would bind the provider's own table, kArrayOps, so this list is bound by hand
        // with the rebuilding one.
        UILIST_BindProvider(changing, 1, 0, 0, NewArray(kThree, 3, 2), &rebuilding);
        UILIST_SetUpToDate(quiet, 1, 0);
        // The event carries 6 and 4 at bytes 8 and 9. The notice must repeat them there and not
        // name the list's owner, node 1.
        Bytes event = Request(0x2C46, 12, 6);
        event[9] = 4;
        UILIST_NotifyAll(Msg(event));
        EXPECT_EQ(g_rebuilds, 1u);
        EXPECT_EQ(UILIST_IsUpToDate(quiet, 1), 1);
        EXPECT_EQ(UILIST_IsUpToDate(changing, 1), 0);
        const auto out = Pump();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(Number(out[0]), UILIST_MSG_CHANGED);
        EXPECT_EQ(out[0].size(), 16u);
        EXPECT_EQ(out[0][8], 6);
        EXPECT_EQ(out[0][9], 4);
        EXPECT_EQ(out[0][12], changing);
        EXPECT_EQ(UILIST_GetContextPosition(changing, 1), 2u);
        uint32_t first = 0, last = 0;
        UILIST_ContextBoundsForTest(changing, &first, &last);
        EXPECT_EQ(last, 2u);
        EXPECT_EQ(UILIST_ContextFlagsForTest(changing) & 6u, 0u) << "fresh and empty-from-start cleared";
    });
    EXPECT_FALSE(r.fatal);
}

// Chain 20 -> 21 -> 22 -> 20 of table 0x49: names, types 2, 9, 2, records 7..9.
class UilistChain : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        chtest::ConfigEdit c;
        // 23 entries make rows 20 to 22 exist.
        c.Entries(0x49, 23);
        const char* names[] = {"Ch A", "Grp B", "Ch C"};
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t e = 20 + k;
            std::vector<uint32_t> text;
            for (const char* p = names[k]; *p != '\0'; ++p) text.push_back(static_cast<uint8_t>(*p));
            c.Set(0x014900, e, text);
            c.Set(0x014901, e, {k == 1 ? 9u : 2u});
            // The next link: 20 to 21, 21 to 22, and 22 back to 20, which closes the ring.
            c.Set(0x014902, e, {k == 2 ? 20u : e + 1});
            // The previous link runs the other way: 20 to 22, 21 to 20, 22 to 21.
            c.Set(0x014903, e, {k == 0 ? 22u : e - 1});
            c.Set(0x014904, e, {7 + k});
        }
        ASSERT_TRUE(Load(1, c.Build()));
    }
};

std::string ItemText(ListProvider* p, uint8_t* type = nullptr, uint32_t* value = nullptr, uint8_t* first = nullptr,
                     uint8_t* last = nullptr) {
    // Starting from "?" lets an empty result prove that get_item wrote it, which the checks of the
    // extra item need.
    char text[35] = "?";
    uint8_t length = 0, t = 0, f = 0, l = 0;
    uint32_t v = 0;
    p->ops->get_item(p, text, sizeof text, &length, &t, &f, &l, &v);
    if (type != nullptr) *type = t;
    if (value != nullptr) *value = v;
    if (first != nullptr) *first = f;
    if (last != nullptr) *last = l;
    return text;
}

TEST_F(UilistChain, ExtraItemAndCursorOverTheChain) {
    const drvtest::Result r = OnBoard([] {
        const uint32_t before = HeapLive();
        ChainListProvider* c = UILIST_NewChainList(20, 30, 0);
        ListProvider* p = &c->base;
        EXPECT_EQ(p->ops->get_position(p), 22u) << "the start is clamped to the last entry";
        EXPECT_EQ(c->cursor->last, 22);
        uint8_t type = 0, first = 0, last = 0;
        uint32_t value = 0;
        EXPECT_EQ(ItemText(p, &type, &value, &first, &last), "Ch C");
        EXPECT_EQ(type, 2);
        // Entry 22 is the third row written, so its record is 7 + 2 = 9.
        EXPECT_EQ(UILIST_ChainItemValue(p), 9u);
        EXPECT_EQ(last, 1);
        EXPECT_EQ(UILIST_ChainOrdinal(p), 3u);

        // The list now has four items, the extra one followed by 20, 21 and 22, and the extra one
        // takes over the first mark from entry 20.
        UILIST_ChainAddExtra(c, 77);
        p->ops->go_first(p);
        EXPECT_EQ(ItemText(p, &type, &value, &first, &last), "");
        EXPECT_EQ(value, 77u);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(last, 0);
        EXPECT_TRUE(p->ops->go_next(p));
        EXPECT_EQ(ItemText(p, nullptr, nullptr, &first), "Ch A");
        EXPECT_EQ(first, 0) << "the extra item is the first";
        EXPECT_TRUE(p->ops->go_prev(p)) << "from the first entry to the extra item";
        // On the extra item the chain value is 0xFFFF, although get_item hands out the 77 it was
        // added with.
        EXPECT_EQ(UILIST_ChainItemValue(p), 0xFFFFu);
        EXPECT_FALSE(p->ops->go_prev(p));
        EXPECT_TRUE(p->ops->go_next(p));
        EXPECT_EQ(ItemText(p), "Ch A");
        EXPECT_TRUE(p->ops->go_next(p));
        EXPECT_EQ(ItemText(p, &type), "Grp B");
        EXPECT_EQ(type, 9);
        p->ops->go_last(p);
        // Entry 22 links on to 20 in the table, yet the cursor stops here and does not follow the
        // ring round.
        EXPECT_FALSE(p->ops->go_next(p));
        p->ops->destroy(p);

        ChainListProvider* empty = UILIST_NewChainList(0, 0, 0);
        EXPECT_TRUE(empty->base.ops->is_empty(&empty->base));
        UILIST_ChainAddExtra(empty, 5);
        EXPECT_FALSE(empty->base.ops->is_empty(&empty->base));
        empty->base.ops->go_last(&empty->base);
        EXPECT_EQ(ItemText(&empty->base, nullptr, &value, &first, &last), "");
        EXPECT_EQ(last, 1) << "the extra item of an empty list is also the last";
        empty->base.ops->destroy(&empty->base);
        // Both providers, their cursors and extra items must have been given back by destroy for
        // the heap level to match.
        EXPECT_EQ(HeapLive(), before);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace uilist_context_test
