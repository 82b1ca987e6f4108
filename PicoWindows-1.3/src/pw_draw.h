// Drawing on graphics contexts: the table of device drawing operations, the
// graphics context a paint pass hands to paint functions, fonts and glyphs,
// the clipped drawing calls (rectangles, lines, filled ellipses, text), text
// measurement, and the library's own operations for a 1-bit bitmap.
// Every drawing call takes window-relative coordinates, adds the context's
// origin, clips to the context's clip rectangles and calls the device
// operations only with absolute coordinates inside one clip rectangle.
// Runs in the "UIMMI_ENGINE task" (paint functions).
#pragma once

#include <cstdint>

#include "PicoWindows-1.3/src/pw_region.h"

// A constant colour value; contexts point to one, and colours are compared
// by the pointer.
struct Pw_Colour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The 15 colour objects of the palette (the GUI's only colours); the
// library's default colour is White.
inline constexpr uint32_t Pw_PALETTE_SIZE = 15;
extern const Pw_Colour Pw_Palette[Pw_PALETTE_SIZE];
enum Pw_ColourIndex : uint32_t {
    Pw_WHITE = 0, Pw_BLACK, Pw_GREY, Pw_BLUE, Pw_RED, Pw_ORANGE, Pw_GREEN, Pw_LIGHT_BLUE,
    Pw_DARK_BLUE, Pw_LIGHT_GREEN, Pw_DARK_GREEN, Pw_DARK_RED, Pw_LIGHT_GREY, Pw_DARK_GREY, Pw_ORANGE_RED,
};

struct Pw_Window;
struct Pw_DrawOps;

// One glyph: its bitmap has height rows of (width + 7) / 8 bytes, most
// significant bit leftmost, bits past the width 0.
struct Pw_Glyph {
    uint16_t code;
    int8_t x_offset;  // pen position to the bitmap's left column
    int8_t bottom;    // bitmap's bottom edge this many rows above the baseline
    int8_t width;
    int8_t height;
    int8_t advance;   // pen movement
    uint32_t offset;  // of the bitmap in the font's bitmap bytes
};
static_assert(sizeof(Pw_Glyph) == 12);

// The fields the library reads of a font; the glyph table is sorted by code.
struct Pw_Font {
    int32_t ascent;
    int32_t descent;
    uint32_t glyph_count;
    const Pw_Glyph* glyphs;
    const uint8_t* bits;
};

// Built on the stack by the paint pass for one window and one paint.
struct Pw_GC {
    uint32_t zero;
    Pw_Window* window;  // the built-in 1-bit operations read a Pw_MonoBitmap here
    const Pw_DrawOps* ops;
    int32_t origin_x;   // the window's absolute position
    int32_t origin_y;
    Pw_RegionRect* clip;  // where drawing may touch the display (absolute)
    int32_t clip_count;
    Pw_Rect clip_bounds;
    const Pw_Colour* colour;
    const Pw_Font* font;  // NULL until a paint function sets one
};

// Six operations; slots 1..5 draw in the context's colour with absolute,
// already clipped coordinates (they never clip).
struct Pw_DrawOps {
    void (*set_pixel)(Pw_GC* gc, int32_t x, int32_t y);
    // Pixels x .. x+7 of row y from the byte, MSB leftmost; clear bits leave
    // the pixel as it is.
    void (*draw_byte)(Pw_GC* gc, int32_t x, int32_t y, uint8_t bits);
    // Pixels x1 .. x2, both included, x1 <= x2.
    void (*hline)(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2);
    // Rows y1 .. y2, both included, y1 <= y2.
    void (*vline)(Pw_GC* gc, int32_t x, int32_t y1, int32_t y2);
    void (*fill_rect)(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height);
    const Pw_Glyph* (*glyph)(Pw_Window* window, const Pw_Font* font, uint32_t character);
};

// The target of the built-in 1-bit operations: rows top to bottom, MSB
// leftmost.
struct Pw_MonoBitmap {
    uint32_t word;
    uint32_t rows;
    uint32_t bytes_per_row;
    uint8_t* pixels;
};

extern "C" {
// ---- drawing calls (window-relative coordinates)
void Pw_GCFillRect(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height);
void Pw_GCDrawRect(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height);
void Pw_GCDrawLine(Pw_GC* gc, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void Pw_GCFillEllipse(Pw_GC* gc, int32_t cx, int32_t cy, int32_t rx, int32_t ry);
void Pw_GCFillCircle(Pw_GC* gc, int32_t cx, int32_t cy, int32_t r);
// x is the pen start, y the baseline.
void Pw_GCDrawText(Pw_GC* gc, int32_t x, int32_t y, const char* text);

// ---- measurement
int32_t Pw_TextWidth(Pw_Window* window, const Pw_Font* font, const char* text);
const Pw_Glyph* Pw_GetGlyph(Pw_Window* window, const Pw_Font* font, uint32_t character);

// ---- internal operations (named for the other parts of the library)
int IPw_HLineInRect(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2, const Pw_Rect* rect);
int IPw_PixelInRect(Pw_GC* gc, int32_t x, int32_t y, const Pw_Rect* rect);
void IPw_BlitBits(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bits);
// Only the part inside rect, which callers limit to the bitmap's own box
// (rows outside rect are skipped, so the bitmap's height is not needed).
void IPw_BlitBitsInRect(Pw_GC* gc, int32_t x, int32_t y, int32_t width, const uint8_t* bits, const Pw_Rect* rect);
void IPw_EllipseSpans(Pw_GC* gc, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int fill);
void IPw_EllipseSpansInRect(Pw_GC* gc, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int fill,
                            const Pw_Rect* rect);

// ---- the built-in 1-bit operations (default colour clears, others set)
void Pw_InstallMonoDrawOps(void);
const Pw_DrawOps* Pw_GetMonoDrawOps(void);
void Pw_MonoSetPixel(Pw_GC* gc, int32_t x, int32_t y);
void Pw_MonoDrawByte(Pw_GC* gc, int32_t x, int32_t y, uint8_t bits);
void Pw_MonoHLine(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2);
void Pw_MonoVLine(Pw_GC* gc, int32_t x, int32_t y1, int32_t y2);
void Pw_MonoFillRect(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height);

// The library's default colour (the palette's White).
const Pw_Colour* Pw_DefaultColour(void);
}
