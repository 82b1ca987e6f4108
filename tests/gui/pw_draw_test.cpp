// Clipped drawing on graphics contexts: device calls per clip rectangle,
// the dots of lines, ellipses and text, and the built-in 1-bit operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "PicoWindows-1.3/src/pw_draw.h"
#include "PicoWindows-1.3/src/pw_region.h"
#include "gui/gui_screen_manager.h"
#include "system/syserr.h"
#include "tests/gui/pw_support.h"

namespace pw_draw_test {

namespace {

using pwtest::Call;
using pwtest::Context;
using Dots = std::set<std::pair<int, int>>;

Dots Drawn() {
    Dots d;
    for (const auto& [xy, w] : pwtest::g_dots) d.insert(xy);
    return d;
}

Dots RectDots(int x, int y, int w, int h) {
    Dots d;
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) d.insert({i, j});
    }
    return d;
}

Dots Within(const Dots& dots, const std::vector<Pw_Rect>& clip) {
    Dots out;
    for (const auto& [x, y] : dots) {
        for (const Pw_Rect& r : clip) {
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
                out.insert({x, y});
                break;
            }
        }
    }
    return out;
}

class Drawing : public ::testing::Test {
protected:
    void SetUp() override {
        SYSERR_ResetForTest();
        pwtest::ClearRecords();
        Pw_RegionResetForTest();
        Pw_RegionPoolInit();
    }
    void TearDown() override { EXPECT_EQ(pwtest::g_outside, 0) << "drawing outside the clip rectangles"; }
};

TEST_F(Drawing, RectangleFillOneDeviceCallPerClipPiece) {
    struct Case {
        std::vector<Pw_Rect> clip;
        int x, y, w, h;
        size_t calls;
    };
    const std::vector<Pw_Rect> two = {{10, 0, 10, 20}, {20, 0, 10, 20}};
    const Case cases[] = {
        {two, 5, 5, 10, 5, 2},   // across both clip rectangles: one fill per piece
        {two, 1, 1, 3, 3, 1},    // inside the first: the second is not visited
        {two, 12, 1, 3, 3, 1},   // inside the second
        {{{0, 0, 10, 10}}, -20, -20, 25, 25, 1},  // limited to the clip bounds
        {{{0, 0, 10, 10}}, 50, 0, 5, 5, 0},       // missing the clip bounds
        {{{0, 0, 10, 10}}, 1, 1, 0, 5, 0},        // empty
        {{{0, 0, 10, 10}}, 1, 1, 5, -1, 0},
    };
    for (const Case& c : cases) {
        pwtest::ClearRecords();
        Context ctx(c.clip, 10, 2);  // window at (10, 2)
        Pw_GCFillRect(&ctx.gc, c.x, c.y, c.w, c.h);
        EXPECT_EQ(pwtest::g_calls.size(), c.calls) << c.x << "," << c.y;
        for (const Call& call : pwtest::g_calls) EXPECT_EQ(call.op, 'f');
        const Dots want = c.w > 0 && c.h > 0 ? Within(RectDots(c.x + 10, c.y + 2, c.w, c.h), c.clip) : Dots{};
        EXPECT_EQ(Drawn(), want);
    }
}

// An outline partly under a window in front: only its visible edge pieces,
// never the edges of the clip pieces.
TEST_F(Drawing, OutlineUnderACoveringWindowDrawsOnlyVisibleEdges) {
    Pw_Region region{Pw_RegionRectAlloc(), 1};
    region.first->rect = Pw_Rect{0, 0, 60, 40};
    const Pw_Rect cover{20, 10, 60, 15};  // across the right edge
    ASSERT_EQ(IPw_RectExcludeFromRegionList(&cover, &region), 1);
    std::vector<Pw_Rect> clip;
    for (const Pw_RegionRect* e = region.first; e != nullptr; e = e->next) clip.push_back(e->rect);
    Context ctx(clip);
    Pw_GCDrawRect(&ctx.gc, 5, 5, 50, 30);
    Dots outline;
    for (int x = 5; x < 55; ++x) outline.insert({x, 5}), outline.insert({x, 34});
    for (int y = 5; y < 35; ++y) outline.insert({5, y}), outline.insert({54, y});
    Dots visible;
    for (const auto& d : outline) {
        if (!(d.first >= 20 && d.second >= 10 && d.second < 25)) visible.insert(d);
    }
    EXPECT_EQ(Drawn(), visible);
    for (const Call& c : pwtest::g_calls) EXPECT_TRUE(c.op == 'h' || c.op == 'v');

    // Wholly inside one clip rectangle: exactly four lines.
    pwtest::ClearRecords();
    Context whole({{0, 0, 60, 40}});
    Pw_GCDrawRect(&whole.gc, 5, 5, 50, 30);
    EXPECT_EQ(pwtest::g_calls.size(), 4u);
    EXPECT_EQ(Drawn(), outline);
    Pw_RegionFreeList(region.first);
}

// Reference Bresenham dots of the stepping rule.
Dots LineDots(int x1, int y1, int x2, int y2) {
    Dots d;
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    int x = x1, y = y1;
    d.insert({x, y});
    if (dx > dy) {
        int err = 2 * dy - dx;
        while (x != x2) {
            const bool up = err >= 0;
            x += sx;
            if (up) y += sy;
            d.insert({x, y});
            err += 2 * dy - (up ? 2 * dx : 0);
        }
    } else {
        int err = 2 * dx - dy;
        while (y != y2) {
            const bool side = err >= 0;
            if (side) x += sx;
            y += sy;
            d.insert({x, y});
            err += 2 * dx - (side ? 2 * dy : 0);
        }
    }
    return d;
}

TEST_F(Drawing, LinesDrawBothEndsAndClip) {
    struct Case {
        int x1, y1, x2, y2;
        Dots dots;  // empty: the reference stepping, clipped
    };
    const std::vector<Pw_Rect> clip = {{0, 0, 20, 10}, {0, 10, 10, 10}};
    const Case cases[] = {
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {3, 0, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {5, 5, 5, 5, {{5, 5}}},
        {-10, 0, -5, 15, {}},              // wholly left of the clip bounds
        {2, 0, 2, 19, {}},                 // vertical across both rectangles
        {15, 5, 15, 15, {}},               // vertical leaving the clip region
        {-5, 12, 30, 12, {}},              // horizontal, clipped at both ends
        {0, 19, 19, 0, {}},                // diagonal through both rectangles
        {18, 1, 1, 17, {}},
        {-3, -2, 25, 6, {}},               // x-major, starting outside
    };
    for (const Case& c : cases) {
        pwtest::ClearRecords();
        Context ctx(clip);
        Pw_GCDrawLine(&ctx.gc, c.x1, c.y1, c.x2, c.y2);
        const Dots want = c.dots.empty() ? Within(LineDots(c.x1, c.y1, c.x2, c.y2), clip) : c.dots;
        EXPECT_EQ(Drawn(), want) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
    // A vertical line inside one rectangle: a single device call.
    pwtest::ClearRecords();
    Context ctx(clip);
    Pw_GCDrawLine(&ctx.gc, 3, 1, 3, 8);
    EXPECT_EQ(pwtest::g_calls, (std::vector<Call>{{'v', 3, 1, 8, 0}}));
}

// A filled ellipse clipped to any region shows exactly the unclipped
// ellipse's dots inside it; rows are symmetric about the centre.
TEST_F(Drawing, FilledEllipsesClipToTheirRegion) {
    const std::vector<Pw_Rect> full = {{-100, -100, 300, 300}};
    const std::vector<Pw_Rect> split = {{0, 0, 24, 13}, {24, 0, 30, 40}, {0, 13, 12, 30}};
    const int radii[][2] = {{0, 0}, {1, 1}, {3, 2}, {10, 10}, {15, 4}, {2, 12}, {0, 5}, {7, 0}};
    for (const auto& r : radii) {
        pwtest::ClearRecords();
        Context whole(full);
        Pw_GCFillEllipse(&whole.gc, 20, 15, r[0], r[1]);
        const Dots all = Drawn();
        int width_at_centre = 0;
        for (const auto& [x, y] : all) {
            EXPECT_TRUE(all.count({40 - x, y}) && all.count({x, 30 - y})) << "asymmetric at " << x << "," << y;
            EXPECT_LE(std::abs(x - 20), r[0]);
            EXPECT_LE(std::abs(y - 15), r[1]);
            if (y == 15) ++width_at_centre;
        }
        EXPECT_EQ(width_at_centre, 2 * r[0] + 1) << r[0] << "," << r[1];
        pwtest::ClearRecords();
        Context parts(split);
        Pw_GCFillEllipse(&parts.gc, 20, 15, r[0], r[1]);
        EXPECT_EQ(Drawn(), Within(all, split)) << r[0] << "," << r[1];
    }
    // Radius 0: the centre pixel alone.
    pwtest::ClearRecords();
    Context ctx(full);
    Pw_GCFillCircle(&ctx.gc, 4, 4, 0);
    EXPECT_EQ(Drawn(), (Dots{{4, 4}}));
}

TEST_F(Drawing, TextGlyphsClippedAtTheRegionEdge) {
    // "IgW" at pen 2, baseline 10: I at 2..4 rows 4..9, g at 6..8 rows 4..11,
    // W at 10..19 rows 4..9.
    Dots all = RectDots(2, 4, 3, 6);
    for (const auto& d : RectDots(6, 4, 3, 8)) all.insert(d);
    for (const auto& d : RectDots(10, 4, 10, 6)) all.insert(d);

    Context inside({{0, 0, 40, 20}});
    EXPECT_EQ(Pw_TextWidth(pwtest::MeasureWindow(), &pwtest::kTestFont, "IgW"), 19);
    Pw_GCDrawText(&inside.gc, 2, 10, "IgW");
    EXPECT_EQ(Drawn(), all);  // the descender hangs two rows below the baseline
    for (const Call& c : pwtest::g_calls) EXPECT_EQ(c.op, 'b');  // a byte at a time

    const std::vector<std::vector<Pw_Rect>> clips = {
        {{0, 0, 14, 20}},                       // cuts through W
        {{0, 0, 40, 7}, {0, 7, 7, 13}},         // cuts I's and g's lower rows
        {{5, 0, 3, 20}, {12, 5, 3, 3}},         // a sliver of g and a patch of W
    };
    for (const auto& clip : clips) {
        pwtest::ClearRecords();
        Context ctx(clip);
        Pw_GCDrawText(&ctx.gc, 2, 10, "IgW");
        EXPECT_EQ(Drawn(), Within(all, clip));
    }
}

// Any primitive drawn through any clip region shows exactly the dots of the
// same primitive drawn without clipping that lie inside the region, and
// nothing outside it: random regions (a window less up to four covering
// rectangles), origins and primitives from a fixed seed.
TEST_F(Drawing, EveryPrimitiveThroughAnyRegionShowsTheUnclippedDotsInside) {
    uint32_t seed = 12345;
    const auto next = [&seed](int lo, int hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    const char* const texts[] = {"IgW", "W I g", "gggg", "WIWIW", "I"};
    for (int round = 0; round < 400; ++round) {
        Pw_Region region{Pw_RegionRectAlloc(), 1};
        region.first->rect = Pw_Rect{static_cast<int16_t>(next(0, 10)), static_cast<int16_t>(next(0, 10)),
                                     static_cast<int16_t>(next(20, 60)), static_cast<int16_t>(next(15, 40))};
        for (int covers = next(0, 4); covers > 0; --covers) {
            const Pw_Rect c{static_cast<int16_t>(next(-5, 60)), static_cast<int16_t>(next(-5, 45)),
                            static_cast<int16_t>(next(1, 30)), static_cast<int16_t>(next(1, 20))};
            ASSERT_EQ(IPw_RectExcludeFromRegionList(&c, &region), 1);
        }
        std::vector<Pw_Rect> clip;
        for (const Pw_RegionRect* e = region.first; e != nullptr; e = e->next) clip.push_back(e->rect);
        const int ox = next(-5, 15), oy = next(-5, 15);
        const int kind = next(0, 4);
        const int a = next(-15, 60), b = next(-15, 50), c = next(-5, 40), d = next(-5, 30);
        const char* text = texts[next(0, 4)];
        const auto draw = [&](Pw_GC* gc) {
            switch (kind) {
                case 0: Pw_GCFillRect(gc, a, b, c, d); break;
                case 1: Pw_GCDrawRect(gc, a, b, c, d); break;
                case 2: Pw_GCDrawLine(gc, a, b, c, d); break;
                case 3: Pw_GCFillEllipse(gc, a, b, std::abs(c) / 3, std::abs(d) / 3); break;
                default: Pw_GCDrawText(gc, a, b, text); break;
            }
        };
        pwtest::ClearRecords();
        Context whole({{-200, -200, 500, 500}}, ox, oy);
        draw(&whole.gc);
        const Dots all = Drawn();
        pwtest::ClearRecords();
        Context parts(clip, ox, oy);
        draw(&parts.gc);
        ASSERT_EQ(Drawn(), Within(all, clip)) << "round " << round << " kind " << kind;
        ASSERT_EQ(pwtest::g_outside, 0) << "round " << round << " kind " << kind;
        Pw_RegionFreeList(region.first);
    }
    EXPECT_EQ(Pw_RegionFreeCount(), 128);
}

TEST_F(Drawing, EmptyTextAndMissingFont) {
    Context ctx({{0, 0, 40, 20}});
    Pw_GCDrawText(&ctx.gc, 2, 10, "");
    EXPECT_TRUE(pwtest::g_calls.empty());
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
    ctx.gc.font = nullptr;
    Pw_GCDrawText(&ctx.gc, 2, 10, "I");
    EXPECT_TRUE(pwtest::g_calls.empty());
    EXPECT_EQ(SYSERR_RecentCount(), 1u);
    Pw_GCFillRect(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(SYSERR_RecentCount(), 2u);
}

// The built-in 1-bit operations set exactly the dots the contract gives,
// with partial first and last bytes, and clear them in the default colour.
TEST_F(Drawing, MonoOperationsMatchTheContract) {
    Pw_InstallMonoDrawOps();
    uint8_t pixels[4 * 10] = {};
    Pw_MonoBitmap bm{0, 10, 4, pixels};
    const auto dots = [&] {
        Dots d;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 32; ++x) {
                if ((pixels[y * 4 + x / 8] & (0x80 >> (x % 8))) != 0) d.insert({x, y});
            }
        }
        return d;
    };
    Pw_GC gc{};
    gc.window = reinterpret_cast<Pw_Window*>(&bm);
    gc.ops = Pw_GetMonoDrawOps();
    gc.colour = &Pw_Palette[Pw_BLACK];
    const Pw_DrawOps* ops = Pw_GetMonoDrawOps();

    struct Span {
        int x1, x2;
    };
    const Span spans[] = {{0, 0}, {3, 5}, {7, 8}, {0, 7}, {8, 15}, {5, 26}, {0, 31}, {9, 9}, {1, 30}};
    for (const Span& s : spans) {
        std::fill(std::begin(pixels), std::end(pixels), 0);
        ops->hline(&gc, s.x1, 2, s.x2);
        EXPECT_EQ(dots(), RectDots(s.x1, 2, s.x2 - s.x1 + 1, 1)) << s.x1 << ".." << s.x2;
        ops->fill_rect(&gc, s.x1, 4, s.x2 - s.x1 + 1, 3);
        Dots both = RectDots(s.x1, 2, s.x2 - s.x1 + 1, 1);
        for (const auto& d : RectDots(s.x1, 4, s.x2 - s.x1 + 1, 3)) both.insert(d);
        EXPECT_EQ(dots(), both);
        // The default colour clears the same dots.
        gc.colour = Pw_DefaultColour();
        ops->fill_rect(&gc, s.x1, 2, s.x2 - s.x1 + 1, 5);
        gc.colour = &Pw_Palette[Pw_BLACK];
        EXPECT_TRUE(dots().empty());
    }
    for (int x : {0, 3, 8, 13, 24}) {
        std::fill(std::begin(pixels), std::end(pixels), 0);
        ops->draw_byte(&gc, x, 1, 0xA5);
        Dots want;
        for (int i = 0; i < 8; ++i) {
            if ((0xA5 & (0x80 >> i)) != 0) want.insert({x + i, 1});
        }
        EXPECT_EQ(dots(), want) << x;
    }
    std::fill(std::begin(pixels), std::end(pixels), 0);
    ops->vline(&gc, 9, 2, 6);
    ops->set_pixel(&gc, 31, 9);
    Dots want = RectDots(9, 2, 1, 5);
    want.insert({31, 9});
    EXPECT_EQ(dots(), want);
    EXPECT_EQ(SYSERR_RecentCount(), 0u);

    // A byte whose second half would land past the last pixel byte: reported,
    // the first half drawn, nothing written past the end.
    ops->draw_byte(&gc, 28, 9, 0xFF);
    EXPECT_EQ(SYSERR_RecentCount(), 1u);
    EXPECT_EQ(pixels[39], 0x0F | 0x01);
    ops->draw_byte(&gc, 28, 9, 0xF0);  // its set bits all fit: no report
    EXPECT_EQ(SYSERR_RecentCount(), 1u);
}

}  // namespace

}  // namespace pw_draw_test
