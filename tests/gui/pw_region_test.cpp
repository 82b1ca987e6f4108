// Rectangles, the region element pool and rectangle exclusion.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "PicoWindows-1.3/src/pw_region.h"
#include "gui/gui_screen_manager.h"
#include "system/syserr.h"

namespace pw_region_test {

namespace {

bool Same(const Pw_Rect& a, const Pw_Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The dots a list of rectangles covers, each counted once per rectangle.
std::multiset<std::pair<int, int>> Dots(const std::vector<Pw_Rect>& rects) {
    std::multiset<std::pair<int, int>> dots;
    for (const Pw_Rect& r : rects) {
        for (int y = r.y; y < r.y + r.height; ++y) {
            for (int x = r.x; x < r.x + r.width; ++x) dots.insert({x, y});
        }
    }
    return dots;
}

std::vector<Pw_Rect> Rects(const Pw_Region& region) {
    std::vector<Pw_Rect> out;
    for (const Pw_RegionRect* e = region.first; e != nullptr; e = e->next) out.push_back(e->rect);
    return out;
}

class Regions : public ::testing::Test {
protected:
    void SetUp() override {
        SYSERR_ResetForTest();
        GUI_DebugPrintResetForTest();
        Pw_RegionResetForTest();
        Pw_RegionPoolInit();
    }
    // A region of the given rectangles, from the pool.
    Pw_Region Make(const std::vector<Pw_Rect>& rects) {
        int32_t n = static_cast<int32_t>(rects.size());
        Pw_Region r{Pw_RegionPrependRects(rects.data(), &n, nullptr), n};
        return r;
    }
};

TEST_F(Regions, IntersectionAndOutcodes) {
    struct Case {
        Pw_Rect a, b, result;
        int meets;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, 1},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, 0},   // touching at the right edge
        {{0, 0, 10, 10}, {0, 10, 5, 5}, {0, 10, 5, 0}, 0},   // touching at the bottom edge
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, -10, -10}, 0},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, 1},
        // Far apart: the width stays non-positive.
        {{-30000, 0, 10, 10}, {30000, 0, 10, 10}, {30000, 0, -32768, 10}, 0},
    };
    for (const Case& c : cases) {
        Pw_Rect r = c.a;
        EXPECT_EQ(Pw_RectIntersect(&r, &c.b), c.meets);
        EXPECT_TRUE(Same(r, c.result)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
    const Pw_Rect r{10, 20, 5, 5};
    const std::tuple<int, int, uint32_t> points[] = {
        {10, 20, 0}, {14, 24, 0}, {9, 20, Pw_OUT_LEFT}, {15, 20, Pw_OUT_RIGHT}, {10, 19, Pw_OUT_ABOVE},
        {10, 25, Pw_OUT_BELOW}, {0, 0, Pw_OUT_LEFT | Pw_OUT_ABOVE}, {99, 99, Pw_OUT_RIGHT | Pw_OUT_BELOW},
    };
    for (const auto& [x, y, code] : points) EXPECT_EQ(Pw_PointOutcode(&r, x, y), code) << x << "," << y;
}

TEST_F(Regions, UnionIgnoresEmptyRectangles) {
    Pw_Rect a{0, 0, 0, 5};
    const Pw_Rect b{3, 4, 2, 2};
    Pw_RectUnion(&a, &b);
    EXPECT_TRUE(Same(a, b));  // empty first: a copy of the second
    const Pw_Rect empty{50, 50, 3, -1};
    Pw_RectUnion(&a, &empty);
    EXPECT_TRUE(Same(a, b));  // empty second: unchanged
    const Pw_Rect c{10, 0, 1, 1};
    Pw_RectUnion(&a, &c);
    EXPECT_TRUE(Same(a, (Pw_Rect{3, 0, 8, 6})));
}

// Every way a cut can meet a target: the pieces never overlap, cover exactly
// the target minus the cut, and come in the order top, left, right, bottom.
TEST_F(Regions, SubtractionPiecesCoverTheRestExactly) {
    const Pw_Rect target{10, 10, 10, 10};
    struct Case {
        Pw_Rect cut;
        int result;
        std::vector<Pw_Rect> pieces;  // target first, then the slots
    };
    const Case cases[] = {
        {{20, 10, 5, 5}, 0, {{10, 10, 10, 10}}},                 // touches only: unchanged
        {{10, 10, 10, 10}, -1, {{0, 0, 0, 0}}},                  // exact cover
        {{0, 0, 30, 30}, -1, {{0, 0, 0, 0}}},                    // larger on every side
        {{12, 12, 4, 4}, 3, {{10, 10, 10, 2}, {10, 12, 2, 4}, {16, 12, 4, 4}, {10, 16, 10, 4}}},
        {{5, 5, 8, 30}, 0, {{13, 10, 7, 10}}},                   // covers the left part, past top and bottom
        {{15, 0, 20, 15}, 1, {{10, 10, 5, 5}, {10, 15, 10, 5}}}, // top-right corner
        {{0, 14, 40, 2}, 1, {{10, 10, 10, 4}, {10, 16, 10, 4}}}, // a band across
    };
    for (const Case& c : cases) {
        Pw_Rect t = target;
        Pw_Rect slots[3] = {};
        ASSERT_EQ(Pw_RectSubtract(&c.cut, &t, slots), c.result) << c.cut.x << "," << c.cut.y;
        std::vector<Pw_Rect> got{t};
        for (int i = 0; i < c.result; ++i) got.push_back(slots[i]);
        ASSERT_EQ(got.size(), c.pieces.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Same(got[i], c.pieces[i])) << "piece " << i;
        if (c.result < 0) continue;
        // The pieces' dots: each once, exactly the target's dots outside the cut.
        auto expected = Dots({target});
        for (const auto& d : Dots({c.cut})) expected.erase(d);
        EXPECT_EQ(Dots(got), expected);
    }
}

TEST_F(Regions, PoolCountsAndOrder) {
    EXPECT_EQ(Pw_RegionFreeCount(), 128);
    std::vector<Pw_RegionRect*> taken;
    for (int i = 0; i < 128; ++i) taken.push_back(Pw_RegionRectAlloc());
    EXPECT_EQ(std::set<Pw_RegionRect*>(taken.begin(), taken.end()).size(), 128u);
    EXPECT_EQ(Pw_RegionRectAlloc(), nullptr);
    EXPECT_EQ(Pw_RegionFreeCount(), 0);
    for (auto* e : taken) Pw_RegionRectFree(e);
    EXPECT_EQ(Pw_RegionFreeCount(), 128);

    // Prepending keeps the array's order at the front of the list.
    const Pw_Rect rs[3] = {{1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}};
    Pw_RegionRect tail{{9, 0, 1, 1}, nullptr};
    int32_t n = 3;
    Pw_RegionRect* head = Pw_RegionPrependRects(rs, &n, &tail);
    EXPECT_EQ(n, 3);
    std::vector<int> xs;
    for (auto* e = head; e != nullptr; e = e->next) xs.push_back(e->rect.x);
    EXPECT_EQ(xs, (std::vector<int>{1, 2, 3, 9}));
    tail.next = nullptr;
    // Free the three pool elements (not the caller's tail).
    head->next->next->next = nullptr;
    Pw_RegionFreeList(head);
    EXPECT_EQ(Pw_RegionFreeCount(), 128);

    // A copy comes out in reverse order and never takes more than is free.
    Pw_Region src = Make({{1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}});
    int32_t want = 2;
    Pw_RegionRect* copy = Pw_RegionCopy(&src, &want, nullptr);
    EXPECT_EQ(want, 2);
    EXPECT_EQ(copy->rect.x, 2);
    EXPECT_EQ(copy->next->rect.x, 1);
    Pw_RegionFreeList(copy);
    Pw_RegionFreeList(src.first);
    EXPECT_EQ(Pw_RegionFreeCount(), 128);
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
}

TEST_F(Regions, BadArgumentsAreReportedAndChangeNothing) {
    Pw_Region src = Make({{1, 0, 1, 1}});
    const Pw_Rect r{0, 0, 1, 1};
    int32_t negative = -1;
    int32_t too_many = 2;
    EXPECT_EQ(Pw_RegionPrependRects(&r, &negative, nullptr), nullptr);
    EXPECT_EQ(Pw_RegionCopy(&src, &too_many, nullptr), nullptr);
    EXPECT_EQ(too_many, 0);
    EXPECT_EQ(SYSERR_RecentCount(), 2u);
    EXPECT_EQ(Pw_RegionFreeCount(), 127);

    // Before the pool's init: reported, nothing handed out.
    Pw_RegionResetForTest();
    EXPECT_EQ(Pw_RegionRectAlloc(), nullptr);
    EXPECT_EQ(SYSERR_RecentCount(), 3u);
}

TEST_F(Regions, ExclusionSplitsRemovesAndCounts) {
    // One element, a hole strictly inside: three more elements.
    Pw_Region region = Make({{0, 0, 20, 20}});
    const Pw_Rect hole{5, 5, 5, 5};
    EXPECT_EQ(IPw_RectExcludeFromRegionList(&hole, &region), 1);
    EXPECT_EQ(region.count, 4);
    auto expected = Dots({{0, 0, 20, 20}});
    for (const auto& d : Dots({hole})) expected.erase(d);
    EXPECT_EQ(Dots(Rects(region)), expected);

    // A cut over the whole region: every element removed, all back in the pool.
    const Pw_Rect all{-5, -5, 40, 40};
    EXPECT_EQ(IPw_RectExcludeFromRegionList(&all, &region), 1);
    EXPECT_EQ(region.count, 0);
    EXPECT_EQ(region.first, nullptr);
    EXPECT_EQ(Pw_RegionFreeCount(), 128);

    // A touching rectangle changes nothing.
    region = Make({{0, 0, 10, 10}, {10, 0, 10, 10}});
    const Pw_Rect beside{20, 0, 5, 10};
    EXPECT_EQ(IPw_RectExcludeFromRegionList(&beside, &region), 1);
    EXPECT_EQ(region.count, 2);

    // Removing the first element while later ones split keeps the list whole.
    const Pw_Rect left_and_hole{0, 0, 14, 3};
    EXPECT_EQ(IPw_RectExcludeFromRegionList(&left_and_hole, &region), 1);
    auto rest = Dots({{0, 0, 10, 10}, {10, 0, 10, 10}});
    for (const auto& d : Dots({left_and_hole})) rest.erase(d);
    EXPECT_EQ(Dots(Rects(region)), rest);
    EXPECT_EQ(region.count, static_cast<int32_t>(Rects(region).size()));
    Pw_RegionFreeList(region.first);
    EXPECT_EQ(Pw_RegionFreeCount(), 128);
}

TEST_F(Regions, ExclusionRunningOutPlacesWhatFitsAndFails) {
    Pw_Region region = Make({{0, 0, 20, 20}});  // 127 free
    std::vector<Pw_RegionRect*> held;
    while (Pw_RegionFreeCount() > 2) held.push_back(Pw_RegionRectAlloc());  // 126 in use
    const Pw_Rect hole{5, 5, 5, 5};
    EXPECT_EQ(IPw_RectExcludeFromRegionList(&hole, &region), 0);
    EXPECT_EQ(region.count, 3);  // the target and the two pieces that fitted
    EXPECT_EQ(Pw_RegionFreeCount(), 0);
    // What is in the region still never overlaps the hole.
    for (const auto& d : Dots(Rects(region))) EXPECT_FALSE(Dots({hole}).count(d));
    for (auto* e : held) Pw_RegionRectFree(e);
    Pw_RegionFreeList(region.first);
    EXPECT_EQ(Pw_RegionFreeCount(), 128);
}

}  // namespace

}  // namespace pw_region_test
