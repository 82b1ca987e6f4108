// The window library on a recording device: every drawing operation is
// kept with its arguments, the dots it set, and which window it painted; a
// check that each call stays inside one of the context's clip rectangles;
// and a small test font.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PicoWindows-1.3/src/pw_draw.h"
#include "PicoWindows-1.3/src/pw_window.h"

namespace pwtest {

struct Call {
    char op;  // p pixel, b byte, h hline, v vline, f fill
    int a, b, c, d;
    bool operator==(const Call&) const = default;
};

inline std::vector<Call> g_calls;
// Dot -> the window of the context that last drew it.
inline std::map<std::pair<int, int>, const Pw_Window*> g_dots;
inline int g_outside = 0;  // dots drawn outside every clip rectangle of their context

inline bool InClip(const Pw_GC* gc, int x, int y) {
    for (const Pw_RegionRect* e = gc->clip; e != nullptr; e = e->next) {
        const Pw_Rect& r = e->rect;
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    }
    return false;
}

inline void Dot(Pw_GC* gc, int x, int y) {
    if (!InClip(gc, x, y)) ++g_outside;
    g_dots[{x, y}] = gc->window;
}

inline void RecPixel(Pw_GC* gc, int32_t x, int32_t y) {
    g_calls.push_back({'p', x, y, 0, 0});
    Dot(gc, x, y);
}
inline void RecByte(Pw_GC* gc, int32_t x, int32_t y, uint8_t bits) {
    g_calls.push_back({'b', x, y, bits, 0});
    for (int i = 0; i < 8; ++i) {
        if ((bits & (0x80 >> i)) != 0) Dot(gc, x + i, y);
    }
}
inline void RecHLine(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2) {
    g_calls.push_back({'h', x1, y, x2, 0});
    EXPECT_LE(x1, x2);
    for (int x = x1; x <= x2; ++x) Dot(gc, x, y);
}
inline void RecVLine(Pw_GC* gc, int32_t x, int32_t y1, int32_t y2) {
    g_calls.push_back({'v', x, y1, y2, 0});
    EXPECT_LE(y1, y2);
    for (int y = y1; y <= y2; ++y) Dot(gc, x, y);
}
inline void RecFill(Pw_GC* gc, int32_t x, int32_t y, int32_t w, int32_t h) {
    g_calls.push_back({'f', x, y, w, h});
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) Dot(gc, i, j);
    }
}

// ---- the test font: ascent 6, descent 2
// ' ' nothing, advance 3; 'I' a 3 x 6 block on the baseline, advance 4;
// 'g' a 3 x 8 block hanging 2 rows below the baseline; 'W' a 10 x 6 block
// (two bytes a row), advance 11. Any other character: the first glyph.
inline const uint8_t kTestBits[] = {
    0xE0, 0xE0, 0xE0, 0xE0, 0xE0, 0xE0,                                      // I at 0
    0xE0, 0xE0, 0xE0, 0xE0, 0xE0, 0xE0, 0xE0, 0xE0,                          // g at 6
    0xFF, 0xC0, 0xFF, 0xC0, 0xFF, 0xC0, 0xFF, 0xC0, 0xFF, 0xC0, 0xFF, 0xC0,  // W at 14
};
inline const Pw_Glyph kTestGlyphs[] = {
    {' ', 0, 0, 0, 0, 3, 0},
    {'I', 0, 0, 3, 6, 4, 0},
    {'W', 0, 0, 10, 6, 11, 14},
    {'g', 0, -2, 3, 8, 4, 6},
};
inline const Pw_Font kTestFont = {6, 2, 4, kTestGlyphs, kTestBits};

inline const Pw_Glyph* TestGlyph(Pw_Window* /*window*/, const Pw_Font* font, uint32_t character) {
    for (uint32_t i = 0; i < font->glyph_count; ++i) {
        if (font->glyphs[i].code == character) return &font->glyphs[i];
    }
    return &font->glyphs[0];
}

inline const Pw_DrawOps kRecordingOps = {RecPixel, RecByte, RecHLine, RecVLine, RecFill, TestGlyph};

// A window of a display whose device looks glyphs up in the test font.
inline Pw_Window* MeasureWindow() {
    static Pw_Device device{&kRecordingOps, nullptr, nullptr, nullptr};
    static Pw_Display display{};
    display.device = &device;
    display.root.display = &display;
    return &display.root;
}

inline void ClearRecords() {
    g_calls.clear();
    g_dots.clear();
    g_outside = 0;
}

// A context over the given clip rectangles (absolute) at an origin.
struct Context {
    std::vector<Pw_RegionRect> rects;
    Pw_GC gc{};
    Context(std::vector<Pw_Rect> clip, int ox = 0, int oy = 0, const Pw_DrawOps* ops = &kRecordingOps) {
        rects.resize(clip.size());
        Pw_Rect bounds{0, 0, 0, 0};
        for (size_t i = 0; i < clip.size(); ++i) {
            rects[i].rect = clip[i];
            rects[i].next = i + 1 < clip.size() ? &rects[i + 1] : nullptr;
            Pw_RectUnion(&bounds, &clip[i]);
        }
        gc.ops = ops;
        gc.origin_x = ox;
        gc.origin_y = oy;
        gc.clip = rects.empty() ? nullptr : rects.data();
        gc.clip_count = static_cast<int32_t>(rects.size());
        gc.clip_bounds = bounds;
        gc.colour = &Pw_Palette[Pw_BLACK];
        gc.font = &kTestFont;
    }
};

}  // namespace pwtest
