// The window library's graphics context and the table of device drawing
// operations that the display driver fills, in their least form: the paint
// passes hand a context to every operation, and the operations read its
// colour (a pointer to one of the palette's colour objects).
#pragma once

#include <cstdint>

struct Pw_Colour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The 15 colour objects of the palette; a context's colour points to one of
// them (compared by identity).
inline constexpr uint32_t Pw_PALETTE_SIZE = 15;
extern const Pw_Colour Pw_Palette[Pw_PALETTE_SIZE];
enum Pw_ColourIndex : uint32_t {
    Pw_WHITE = 0, Pw_BLACK, Pw_GREY, Pw_BLUE, Pw_RED, Pw_ORANGE, Pw_GREEN, Pw_LIGHT_BLUE,
    Pw_DARK_BLUE, Pw_LIGHT_GREEN, Pw_DARK_GREEN, Pw_DARK_RED, Pw_LIGHT_GREY, Pw_DARK_GREY, Pw_ORANGE_RED,
};

struct Pw_Window;
struct Pw_Font;
struct Pw_Glyph;
struct Pw_DrawOps;

struct Pw_GC {
    uint32_t zero;
    Pw_Window* window;
    const Pw_DrawOps* ops;
    int32_t origin_x;
    int32_t origin_y;
    const Pw_Colour* colour;  // foreground
    const Pw_Font* font;
};

// Six operations; the drawing ones take absolute, already clipped
// coordinates.
struct Pw_DrawOps {
    void (*set_pixel)(Pw_GC* gc, int32_t x, int32_t y);
    void (*draw_byte)(Pw_GC* gc, int32_t x, int32_t y, uint8_t bits);
    void (*hline)(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2);
    void (*vline)(Pw_GC* gc, int32_t x, int32_t y1, int32_t y2);
    void (*fill_rect)(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height);
    const Pw_Glyph* (*glyph)(Pw_Window* window, const Pw_Font* font, uint32_t character);
};
