// Window library figures: a full repaint of a 128 x 60 scene (a filled bar,
// six rows of text and a framed window on top), one Pw_GCDrawText of 20
// characters, and one clip-region computation of a window with 4 overlapping
// siblings in front of it. Drawing goes through the library's own 1-bit
// operations into a bitmap of the panel's size, with a 6 x 10 font of the
// system's shape (ascent 8, descent 2). "instructions_per_call" counts the
// instructions of the calling thread (absent where the host does not allow
// the counter; `valgrind --tool=callgrind --toggle-collect=Pw_DisplayRepaint`
// and the like count them there); "us_per_call" is wall time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "PicoWindows-1.3/src/pw_draw.h"
#include "PicoWindows-1.3/src/pw_region.h"
#include "PicoWindows-1.3/src/pw_window.h"
#include "bench/bench_run.h"

namespace {

// ---- a 6 x 10 font over the printable ASCII range, bitmaps of varied bits

constexpr int kGlyphs = 95;
uint8_t g_font_bits[kGlyphs * 10];
Pw_Glyph g_glyphs[kGlyphs];
Pw_Font g_font = {8, 2, kGlyphs, g_glyphs, g_font_bits};

void BuildFont() {
    uint32_t x = 0x2468ACE1u;
    for (int i = 0; i < kGlyphs; ++i) {
        g_glyphs[i] = Pw_Glyph{static_cast<uint16_t>(32 + i), 0, -2, 6, 10, 6, static_cast<uint32_t>(i * 10)};
        for (int r = 0; r < 10; ++r) {
            x = x * 1664525u + 1013904223u;
            g_font_bits[i * 10 + r] = static_cast<uint8_t>((x >> 24) & 0xFC);  // bits past the width 0
        }
    }
}

const Pw_Glyph* Glyph(Pw_Window* /*window*/, const Pw_Font* font, uint32_t c) {
    return c >= 32 && c < 32 + kGlyphs ? &font->glyphs[c - 32] : &font->glyphs[0];
}

// ---- the device: the built-in 1-bit operations on a 128 x 60 bitmap (they
// read the bitmap from the context's second word)

uint8_t g_pixels[16 * 60];
Pw_MonoBitmap g_bitmap = {0, 60, 16, g_pixels};

template <typename F, typename... A>
void OnBitmap(F f, Pw_GC* gc, A... a) {
    Pw_GC mono = *gc;
    mono.window = reinterpret_cast<Pw_Window*>(&g_bitmap);
    f(&mono, a...);
}
void Pixel(Pw_GC* gc, int32_t x, int32_t y) { OnBitmap(Pw_MonoSetPixel, gc, x, y); }
void Byte(Pw_GC* gc, int32_t x, int32_t y, uint8_t b) { OnBitmap(Pw_MonoDrawByte, gc, x, y, b); }
void HLine(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2) { OnBitmap(Pw_MonoHLine, gc, x1, y, x2); }
void VLine(Pw_GC* gc, int32_t x, int32_t y1, int32_t y2) { OnBitmap(Pw_MonoVLine, gc, x, y1, y2); }
void Fill(Pw_GC* gc, int32_t x, int32_t y, int32_t w, int32_t h) { OnBitmap(Pw_MonoFillRect, gc, x, y, w, h); }

Pw_Display g_display;
Pw_Device g_device;
Pw_Window g_bar, g_list, g_frame;
Pw_Window g_covers[4];
Pw_Window g_covered;

const char* const kRows[6] = {"Zone 1  Channel 12", "Group  Dispatch A", "Last call 1234567",
                              "Scan list  Fleet 3", "Status  Available", "Battery  84 %  GPS"};

void PaintRoot(Pw_GC* gc) { Pw_GCFillRect(gc, 0, 0, gc->window->width, gc->window->height); }

void PaintBar(Pw_GC* gc) {
    gc->colour = &Pw_Palette[Pw_BLACK];
    Pw_GCFillRect(gc, 0, 0, gc->window->width, gc->window->height);
}

void PaintList(Pw_GC* gc) {
    Pw_GCFillRect(gc, 0, 0, gc->window->width, gc->window->height);
    gc->colour = &Pw_Palette[Pw_BLACK];
    gc->font = &g_font;
    for (int i = 0; i < 6; ++i) Pw_GCDrawText(gc, 1, 8 + 8 * i, kRows[i]);
}

void PaintFrame(Pw_GC* gc) {
    Pw_GCFillRect(gc, 0, 0, gc->window->width, gc->window->height);
    gc->colour = &Pw_Palette[Pw_BLACK];
    Pw_GCDrawRect(gc, 0, 0, gc->window->width, gc->window->height);
    gc->font = &g_font;
    Pw_GCDrawText(gc, 4, 12, "Call ended");
}

void Scene() {
    // Each benchmark builds the scene again on cleared records.
    for (Pw_Window* w : {&g_bar, &g_list, &g_frame, &g_covered}) *w = Pw_Window{};
    for (auto& w : g_covers) w = Pw_Window{};
    Pw_Init();
    BuildFont();
    g_display.ops = Pw_DrawOps{Pixel, Byte, HLine, VLine, Fill, Glyph};
    g_device = Pw_Device{&g_display.ops, nullptr, nullptr, nullptr};
    Pw_DisplayInit(128, 60, &g_device, &g_display);
    g_display.root.paint = PaintRoot;
    Pw_WindowInit(&g_display.root, 0, 10, 128, 50, &g_list);
    g_list.paint = PaintList;
    Pw_WindowInit(&g_display.root, 0, 0, 128, 10, &g_bar);
    g_bar.paint = PaintBar;
    Pw_WindowInit(&g_display.root, 24, 18, 80, 24, &g_frame);
    g_frame.paint = PaintFrame;
    Pw_WindowMap(&g_list);
    Pw_WindowMap(&g_bar);
    Pw_WindowMap(&g_frame);
}

void Report(benchmark::State& state, long calls, const bench::CallCost& cost) {
    state.SetItemsProcessed(calls);
    state.counters["us_per_call"] = cost.seconds * 1e6 / static_cast<double>(calls);
    if (cost.instructions >= 0) {
        state.counters["instructions_per_call"] = static_cast<double>(cost.instructions) / static_cast<double>(calls);
    }
}

void BM_FullRepaint(benchmark::State& state) {
    Scene();
    const long calls = bench::Scaled(2000);
    for (auto _ : state) Report(state, calls, bench::TimeCalls(calls, [] { Pw_DisplayRepaint(&g_display); }));
    if (g_list.clip.count == 0 || g_frame.clip.count != 1) bench::Fail(state, "the scene's regions are wrong");
}
BENCHMARK(BM_FullRepaint)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawText20(benchmark::State& state) {
    Scene();
    static Pw_RegionRect clip{{0, 0, 128, 60}, nullptr};
    static Pw_GC gc;
    gc = Pw_GC{};
    gc.window = &g_display.root;
    gc.ops = &g_display.ops;
    gc.clip = &clip;
    gc.clip_count = 1;
    gc.clip_bounds = clip.rect;
    gc.colour = &Pw_Palette[Pw_BLACK];
    gc.font = &g_font;
    const long calls = bench::Scaled(20000);
    for (auto _ : state) {
        Report(state, calls, bench::TimeCalls(calls, [] { Pw_GCDrawText(&gc, 3, 20, "Dispatch 12 ABCDEFGH"); }));
    }
}
BENCHMARK(BM_DrawText20)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The clip region of a window under 4 mapped siblings that each overlap it
// (one cuts a hole, the others its edges and corners).
void BM_ClipRegionFourSiblings(benchmark::State& state) {
    Scene();
    Pw_WindowInit(&g_display.root, 10, 10, 100, 40, &g_covered);
    static const Pw_Rect kCovers[4] = {{40, 20, 20, 10}, {0, 0, 30, 20}, {90, 30, 30, 30}, {50, 45, 30, 10}};
    for (int i = 0; i < 4; ++i) {
        Pw_WindowInit(&g_display.root, kCovers[i].x, kCovers[i].y, kCovers[i].width, kCovers[i].height,
                      &g_covers[i]);
    }
    g_covered.mapped = 1;  // mapped without a paint: the figure is the region alone
    for (auto& w : g_covers) w.mapped = 1;
    const long calls = bench::Scaled(20000);
    for (auto _ : state) {
        Report(state, calls, bench::TimeCalls(calls, [] { _WindowUpdateClipRegion(&g_covered); }));
    }
    if (g_covered.clip.count < 5) bench::Fail(state, "the siblings did not cut the region");
}
BENCHMARK(BM_ClipRegionFourSiblings)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RADIO_BENCHMARK_MAIN();
