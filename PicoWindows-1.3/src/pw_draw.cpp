// Clipped drawing on graphics contexts, text measurement and the built-in
// operations for a 1-bit bitmap.
#include "PicoWindows-1.3/src/pw_draw.h"

#include <algorithm>

#include "PicoWindows-1.3/src/pw_diag.h"
#include "PicoWindows-1.3/src/pw_window.h"

namespace {

// Rectangles in absolute 32-bit coordinates (a drawing call's arguments may
// lie far outside the 16-bit range of the regions).
struct Box {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    // Right and Bottom are exclusive: x 10 with width 5 gives 15, while the last column is 14. The
    // line operations take inclusive ends, hence the many "- 1" below.
    int32_t Right() const { return x + w; }
    int32_t Bottom() const { return y + h; }
    bool Empty() const { return w <= 0 || h <= 0; }
    // Comparing a clipped piece with the full shape tells the drawing calls that nothing was cut
    // off and the remaining clip rectangles can be skipped.
    bool operator==(const Box&) const = default;
};

Box FromRect(const Pw_Rect& r) { return Box{r.x, r.y, r.width, r.height}; }

Pw_Rect ToRect(const Box& b) {
    // The narrowing to 16 bits loses nothing as long as the box was first cut to a clip rectangle,
    // whose fields are 16 bits themselves; both callers do that and drop empty pieces.
    return Pw_Rect{static_cast<int16_t>(b.x), static_cast<int16_t>(b.y), static_cast<int16_t>(b.w),
                   static_cast<int16_t>(b.h)};
}

Box Intersect(const Box& a, const Box& b) {
    const int32_t x = std::max(a.x, b.x);
    const int32_t y = std::max(a.y, b.y);
    // Boxes that do not meet give a width or height of zero or less, not a special value: columns
    // 0 to 9 against 20 to 24 give width -10. Callers must therefore test Empty before drawing.
    return Box{x, y, std::min(a.Right(), b.Right()) - x, std::min(a.Bottom(), b.Bottom()) - y};
}

bool Overlaps(const Box& a, const Box& b) { return !a.Empty() && !b.Empty() && !Intersect(a, b).Empty(); }

bool Contains(const Box& outer, const Box& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.Right() <= outer.Right() &&
           inner.Bottom() <= outer.Bottom();
}

uint32_t Outcode(const Box& r, int32_t x, int32_t y) {
    // The result is 0 inside, else up to one horizontal and one vertical bit. If two points share
    // a bit, both lie beyond the same edge, and so does the whole line between them.
    uint32_t code = 0;
    if (x < r.x) code |= Pw_OUT_LEFT;
    else if (x >= r.Right()) code |= Pw_OUT_RIGHT;
    if (y < r.y) code |= Pw_OUT_ABOVE;
    else if (y >= r.Bottom()) code |= Pw_OUT_BELOW;
    return code;
}

bool BadContext(const Pw_GC* gc, uint32_t caller) {
    // True means the fault has been reported and the caller must return at once, before it touches
    // the operations table.
    if (gc != nullptr && gc->ops != nullptr) return false;
    SYSERR_Report(pw::kReportDrawArg, caller, 1, 0);
    return true;
}

// Left mask of n bits (n = 0..8): the n most significant bits set.
uint8_t LeftMask(int32_t n) { return static_cast<uint8_t>(0xFF00u >> n); }
// Right mask for a start offset s (1..7): the 8 - s least significant bits.
uint8_t RightMask(int32_t s) { return static_cast<uint8_t>(0xFFu >> s); }

// Bresenham stepping from (x1, y1) to (x2, y2), the start point first.
template <typename Plot>
void Step(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Plot plot) {
    const int32_t dx = x2 > x1 ? x2 - x1 : x1 - x2;
    const int32_t dy = y2 > y1 ? y2 - y1 : y1 - y2;
    const int32_t sx = x2 > x1 ? 1 : -1;
    const int32_t sy = y2 > y1 ? 1 : -1;
    int32_t x = x1;
    int32_t y = y1;
    plot(x, y);
    // The longer axis moves on every step, and err decides whether the other one follows. From
    // (0,0) to (4,2) err starts at 0 and the points are (0,0), (1,1), (2,1), (3,2), (4,2). Equal
    // distances take the second branch.
    if (2 * dy < 2 * dx) {
        int32_t err = 2 * dy - dx;
        for (;;) {
            // Kept in a variable because the same decision drives both the move and the later
            // correction of err, which has changed by then.
            const bool up = err >= 0;
            x += sx;
            if (up) y += sy;
            plot(x, y);
            if (x == x2) break;
            err += 2 * dy;
            if (up) err -= 2 * dx;
        }
    } else {
        // A single point is already plotted; without this return the loop would step away from y2
        // and miss its end condition.
        if (y == y2) return;
        int32_t err = 2 * dx - dy;
        for (;;) {
            const bool side = err >= 0;
            if (side) x += sx;
            y += sy;
            plot(x, y);
            if (y == y2) break;
            err += 2 * dx;
            if (side) err -= 2 * dy;
        }
    }
}

// The midpoint ellipse walk; span (cx - x .. cx + x) for each point on rows
// cy + y and cy - y. A filled ellipse draws each row once (later points of a
// row lie inside its first span).
template <typename Span>
void EllipseWalk(int32_t rx, int32_t ry, Span span) {
    // The terms grow with the third power of the radius, so 64 bits are needed: with both radii
    // 1100, 2 * rx * b is about 2.66 billion, beyond a signed 32-bit value.
    const int64_t a = int64_t{rx} * rx;
    const int64_t b = int64_t{ry} * ry;
    int64_t x = rx;
    int64_t y = 0;
    int64_t h = 0;
    const int64_t g = 4 * b;
    int64_t f = 2 * rx * b;
    int64_t d1 = 2 * a + (b >> 1) - f;
    int64_t d2 = (a >> 1) + 2 * b - 2 * f;
    f = 2 * f;
    // The steep part of the curve: y grows on every pass and x shrinks only when d1 says so,
    // giving one point per row. With both radii 1 this loop gives (1,0) and the next one (0,1),
    // which mirrored make a plus of five pixels.
    while (d2 < 0) {
        const int64_t o = 6 * b - f;
        span(static_cast<int32_t>(x), static_cast<int32_t>(y));
        const int64_t u = 4 * a + h;
        y += 1;
        if (d1 < 0) {
            d1 += h + 6 * a;
            h = u;
            d2 += u;
        } else {
            d1 += h + 6 * a + g - f;
            h = u;
            f -= g;
            x -= 1;
            d2 += u + o;
        }
    }
    int64_t o = 6 * b - f;
    // The flat part: x shrinks on every pass, which ends the loop, and y grows only while d2 is
    // negative. Several points can therefore share a row, the widest first.
    while (x >= 0) {
        span(static_cast<int32_t>(x), static_cast<int32_t>(y));
        if (d2 < 0) {
            y += 1;
            d2 += 4 * a + 6 * b + h - f;
            h += 4 * a;
        } else {
            d2 += o;
        }
        x -= 1;
        f -= g;
        o += g;
    }
}

void DrawGlyph(Pw_GC* gc, const Pw_Font* font, const Pw_Glyph* g, int32_t pen, int32_t baseline,
               const Box& bounds) {
    // A glyph without pixels, such as a blank, draws nothing; the caller still moves the pen.
    if (g->width <= 0 || g->height <= 0) return;
    // The glyph's bottom is measured upwards from the baseline. With baseline 20, bottom -2 and
    // height 10 the box starts at row 12 and ends with row 21.
    const Box box{pen + g->x_offset, baseline - g->bottom - g->height, g->width, g->height};
    if (!Overlaps(box, bounds)) return;
    const uint8_t* bits = font->bits + g->offset;
    for (const Pw_RegionRect* e = gc->clip; e != nullptr; e = e->next) {
        const Box r = FromRect(e->rect);
        if (Contains(r, box)) {
            IPw_BlitBits(gc, box.x, box.y, box.w, box.h, bits);
            return;
        }
        // Each clip rectangle gets its own piece, but the blit keeps the full box's origin,
        // because the bit rows are addressed from there.
        const Box piece = Intersect(box, r);
        if (!piece.Empty()) {
            const Pw_Rect pr = ToRect(piece);
            IPw_BlitBitsInRect(gc, box.x, box.y, box.w, bits, &pr);
        }
    }
}

// ---- the built-in 1-bit operations

Pw_DrawOps g_mono_ops = {};

// The bitmap named by the context's second word.
Pw_MonoBitmap* Bitmap(Pw_GC* gc) { return reinterpret_cast<Pw_MonoBitmap*>(gc->window); }

// The colour is compared by address: the palette's white entry clears pixels and any other pointer
// sets them, even one to an equal colour value.
bool Ink(const Pw_GC* gc) { return gc->colour != &Pw_Palette[Pw_WHITE]; }

void PutMasked(uint8_t* byte, uint8_t mask, bool ink) {
    *byte = ink ? static_cast<uint8_t>(*byte | mask) : static_cast<uint8_t>(*byte & ~mask);
}

// The byte at (x / 8, y) when it lies inside the pixel bytes.
uint8_t* MonoByteAt(Pw_MonoBitmap* bm, int32_t x, int32_t y) {
    if (bm == nullptr || bm->pixels == nullptr || x < 0 || y < 0) return nullptr;
    // Worked out in 64 bits so that a large y cannot wrap round to an index inside the bitmap.
    const uint64_t index = uint64_t(uint32_t(y)) * bm->bytes_per_row + uint32_t(x) / 8;
    if (index >= uint64_t{bm->rows} * bm->bytes_per_row) return nullptr;
    return bm->pixels + index;
}

void MonoRow(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2) {
    Pw_MonoBitmap* bm = Bitmap(gc);
    // A row that does not fit is reported and refused as a whole, not shortened; clipping belongs
    // to the drawing calls above.
    if (bm == nullptr || x1 > x2 || x1 < 0 || y < 0 || uint32_t(y) >= bm->rows ||
        uint32_t(x2) / 8 >= bm->bytes_per_row) {
        SYSERR_Report(pw::kReportBitmapEnd, SYSERR_CALLER(), uint32_t(x1), uint32_t(y));
        return;
    }
    const bool ink = Ink(gc);
    uint8_t* row = bm->pixels + uint32_t(y) * bm->bytes_per_row;
    const int32_t first = x1 / 8;
    const int32_t last = x2 / 8;
    const int32_t s = x1 % 8;
    // Columns 3 to 12 touch two bytes: the first is masked with 0x1F for columns 3 to 7, the last
    // with 0xF8 for columns 8 to 12.
    const uint8_t tail = LeftMask(x2 % 8 + 1);
    // With both ends in one byte the masks are combined: columns 2 to 5 give 0x3F & 0xFC = 0x3C.
    // Writing them one after the other would touch pixels outside the row's range.
    if (first == last) {
        PutMasked(row + first, static_cast<uint8_t>(RightMask(s) & tail), ink);
        return;
    }
    int32_t b = first;
    // A start on a byte boundary needs no mask, so that byte is left to the whole-byte loop.
    if (s != 0) PutMasked(row + b++, RightMask(s), ink);
    for (; b < last; ++b) row[b] = ink ? 0xFF : 0x00;
    PutMasked(row + last, tail, ink);
}

}  // namespace

extern "C" {

const Pw_Colour* Pw_DefaultColour(void) { return &Pw_Palette[Pw_WHITE]; }

// ---- drawing calls

void Pw_GCFillRect(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (BadContext(gc, SYSERR_CALLER())) return;
    if (width <= 0 || height <= 0) return;
    const Box bounds = FromRect(gc->clip_bounds);
    const Box whole{x + gc->origin_x, y + gc->origin_y, width, height};
    if (!Overlaps(whole, bounds)) return;
    // Cutting to the clip bounds first makes the equality test below succeed as soon as one
    // rectangle holds everything that can be visible.
    const Box r = Intersect(whole, bounds);
    for (const Pw_RegionRect* e = gc->clip; e != nullptr; e = e->next) {
        const Box p = Intersect(r, FromRect(e->rect));
        if (p.Empty()) continue;
        gc->ops->fill_rect(gc, p.x, p.y, p.w, p.h);
        if (p == r) return;
    }
}

void Pw_GCDrawRect(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (BadContext(gc, SYSERR_CALLER())) return;
    if (width <= 0 || height <= 0) return;
    const Box r{x + gc->origin_x, y + gc->origin_y, width, height};
    if (!Overlaps(r, FromRect(gc->clip_bounds))) return;
    const int32_t right = r.Right() - 1;
    const int32_t bottom = r.Bottom() - 1;
    const Pw_DrawOps* ops = gc->ops;
    for (const Pw_RegionRect* e = gc->clip; e != nullptr; e = e->next) {
        const Box p = Intersect(r, FromRect(e->rect));
        if (p.Empty()) continue;
        if (p == r) {
            ops->vline(gc, r.x, r.y, bottom);
            ops->vline(gc, right, r.y, bottom);
            ops->hline(gc, r.x, r.y, right);
            ops->hline(gc, r.x, bottom, right);
            return;
        }
        const int32_t pr = p.Right() - 1;
        const int32_t pb = p.Bottom() - 1;
        // An edge is drawn only where the piece reaches the real edge of the frame. A frame over
        // columns 0 to 9 clipped to 0 to 4 gets no right side; a line at column 4 would make the
        // clip border look like part of the frame.
        if (p.x == r.x) ops->vline(gc, r.x, p.y, pb);
        if (pr == right) ops->vline(gc, right, p.y, pb);
        if (p.y == r.y) ops->hline(gc, p.x, r.y, pr);
        if (pb == bottom) ops->hline(gc, p.x, bottom, pr);
    }
}

void Pw_GCDrawLine(Pw_GC* gc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (BadContext(gc, SYSERR_CALLER())) return;
    x1 += gc->origin_x;
    x2 += gc->origin_x;
    y1 += gc->origin_y;
    y2 += gc->origin_y;
    const Box bounds = FromRect(gc->clip_bounds);
    // Both ends beyond the same side of the clip bounds: no rectangle can show any of the line.
    if ((Outcode(bounds, x1, y1) & Outcode(bounds, x2, y2)) != 0) return;
    const Pw_DrawOps* ops = gc->ops;
    // A line of one point has equal x values and so ends up here, as a vertical line of one pixel.
    if (x1 == x2) {
        const int32_t lo = std::min(y1, y2);
        const int32_t hi = std::max(y1, y2);
        for (const Pw_RegionRect* e = gc->clip; e != nullptr; e = e->next) {
            const Box r = FromRect(e->rect);
            if (x1 < r.x || x1 >= r.Right()) continue;
            const int32_t a = std::max(lo, r.y);
            const int32_t b = std::min(hi, r.Bottom() - 1);
            // The whole line lay in this rectangle, so there is nothing left for the others.
            if (a == lo && b == hi) {
                ops->vline(gc, x1, lo, hi);
                return;
            }
            if (a <= b) ops->vline(gc, x1, a, b);
        }
        return;
    }
    if (y1 == y2) {
        for (const Pw_RegionRect* e = gc->clip; e != nullptr; e = e->next) {
            if (IPw_HLineInRect(gc, x1, y1, x2, &e->rect) != 0) return;
        }
        return;
    }
    for (const Pw_RegionRect* e = gc->clip; e != nullptr; e = e->next) {
        const Box r = FromRect(e->rect);
        const uint32_t c1 = Outcode(r, x1, y1);
        const uint32_t c2 = Outcode(r, x2, y2);
        // A rectangle that holds both ends holds the whole line, so the pixels need no test of
        // their own.
        if (c1 == 0 && c2 == 0) {
            Step(x1, y1, x2, y2, [gc, ops](int32_t x, int32_t y) { ops->set_pixel(gc, x, y); });
            return;
        }
        if ((c1 & c2) != 0) continue;
        // The walk starts from the true ends for each rectangle and tests every pixel. Cutting the
        // line at the border first would restart the rounding there, and the parts in neighbouring
        // rectangles might not meet.
        Step(x1, y1, x2, y2, [gc, e](int32_t x, int32_t y) { IPw_PixelInRect(gc, x, y, &e->rect); });
    }
}

void Pw_GCFillEllipse(Pw_GC* gc, int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
    if (BadContext(gc, SYSERR_CALLER())) return;
    if (rx < 0 || ry < 0) return;
    cx += gc->origin_x;
    cy += gc->origin_y;
    const Box bounds = FromRect(gc->clip_bounds);
    // The centre column and row count as well: radius 3 covers cx - 3 to cx + 3, seven columns.
    // Radius 0 is allowed and still has a box one pixel wide.
    const Box box{cx - rx, cy - ry, 2 * rx + 1, 2 * ry + 1};
    if (!Overlaps(box, bounds)) return;
    for (const Pw_RegionRect* e = gc->clip; e != nullptr; e = e->next) {
        const Box p = Intersect(Intersect(box, bounds), FromRect(e->rect));
        // Equality means that neither the bounds nor this rectangle cut anything, so the spans can
        // be drawn without clipping.
        if (p == box) {
            IPw_EllipseSpans(gc, cx, cy, rx, ry, 1);
            return;
        }
        if (p.Empty()) continue;
        const Pw_Rect pr = ToRect(p);
        IPw_EllipseSpansInRect(gc, cx, cy, rx, ry, 1, &pr);
    }
}

void Pw_GCFillCircle(Pw_GC* gc, int32_t cx, int32_t cy, int32_t r) { Pw_GCFillEllipse(gc, cx, cy, r, r); }

void Pw_GCDrawText(Pw_GC* gc, int32_t x, int32_t y, const char* text) {
    if (BadContext(gc, SYSERR_CALLER())) return;
    const Pw_Font* font = gc->font;
    // The built-in 1-bit table is installed with a null glyph operation, so text on a context that
    // uses it ends here with a report.
    if (font == nullptr || text == nullptr || gc->ops->glyph == nullptr) {
        SYSERR_Report(pw::kReportDrawArg, SYSERR_CALLER(), 2, 0);
        return;
    }
    const Box bounds = FromRect(gc->clip_bounds);
    const int32_t baseline = y + gc->origin_y;
    int32_t pen = x + gc->origin_x;
    int32_t width = 0;
    // This first pass only measures, so that text wholly outside the bounds is dropped before a
    // pixel is drawn. A missing glyph adds no width here and no pen movement in the drawing pass.
    for (const char* c = text; *c != '\0'; ++c) {
        // The cast keeps character codes above 127 positive; where char is signed, they would
        // otherwise widen to huge numbers.
        const Pw_Glyph* g = gc->ops->glyph(gc->window, font, static_cast<uint8_t>(*c));
        if (g != nullptr) width += g->advance;
    }
    const Box box{pen, baseline - font->ascent, width, font->ascent + font->descent};
    if (!Overlaps(box, bounds)) return;

    // One clip rectangle holding the whole text: glyphs drawn unclipped,
    // unless a glyph reaches out of the text box.
    const Pw_RegionRect* holder = nullptr;
    for (const Pw_RegionRect* e = gc->clip; e != nullptr; e = e->next) {
        if (Contains(FromRect(e->rect), box)) {
            holder = e;
            break;
        }
    }
    for (const char* c = text; *c != '\0'; ++c) {
        const Pw_Glyph* g = gc->ops->glyph(gc->window, font, static_cast<uint8_t>(*c));
        if (g == nullptr) continue;
        const Box gbox{pen + g->x_offset, baseline - g->bottom - g->height, g->width, g->height};
        // Offsets can push a glyph out of the text box, so its own box is tested too before the
        // unclipped blit is used.
        if (holder != nullptr && Contains(FromRect(holder->rect), gbox)) {
            if (!gbox.Empty()) IPw_BlitBits(gc, gbox.x, gbox.y, gbox.w, gbox.h, font->bits + g->offset);
        } else {
            DrawGlyph(gc, font, g, pen, baseline, bounds);
        }
        pen += g->advance;
    }
}

// ---- measurement

int32_t Pw_TextWidth(Pw_Window* window, const Pw_Font* font, const char* text) {
    if (window == nullptr || font == nullptr || text == nullptr) {
        SYSERR_Report(pw::kReportDrawArg, SYSERR_CALLER(), 3, 0);
        return 0;
    }
    int32_t width = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        // Adds up the same advances as Pw_GCDrawText, but takes the glyph operation from the
        // window's device, not from a graphics context.
        const Pw_Glyph* g = Pw_GetGlyph(window, font, static_cast<uint8_t>(*c));
        if (g != nullptr) width += g->advance;
    }
    return width;
}

const Pw_Glyph* Pw_GetGlyph(Pw_Window* window, const Pw_Font* font, uint32_t character) {
    // Each pointer on the way to the glyph operation is tested before the next is read; a gap
    // gives a report and null, which Pw_TextWidth counts as no width.
    if (window == nullptr || font == nullptr || window->display == nullptr || window->display->device == nullptr ||
        window->display->device->ops == nullptr || window->display->device->ops->glyph == nullptr) {
        SYSERR_Report(pw::kReportDrawArg, SYSERR_CALLER(), 4, 0);
        return nullptr;
    }
    return window->display->device->ops->glyph(window, font, character);
}

// ---- internal operations

int IPw_HLineInRect(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2, const Pw_Rect* rect) {
    // The ends may come in either order, as when Pw_GCDrawLine is given a line running right to
    // left.
    if (x2 < x1) std::swap(x1, x2);
    const Box r = FromRect(*rect);
    if (y < r.y || y >= r.Bottom()) return 0;
    const int32_t a = std::max(x1, r.x);
    const int32_t b = std::min(x2, r.Right() - 1);
    if (a > b) return 0;
    gc->ops->hline(gc, a, y, b);
    // 1 means the whole line was drawn, which lets the caller stop going through rectangles; a
    // shortened line gives 0, the same as no line at all.
    return a == x1 && b == x2 ? 1 : 0;
}

int IPw_PixelInRect(Pw_GC* gc, int32_t x, int32_t y, const Pw_Rect* rect) {
    if (Outcode(FromRect(*rect), x, y) != 0) return 0;
    gc->ops->set_pixel(gc, x, y);
    return 1;
}

void IPw_BlitBits(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bits) {
    if (width <= 0 || height <= 0) return;
    // Each bitmap row starts on a new byte: width 10 takes 2 bytes per row, and the last one is
    // masked with 0xC0 to keep its two valid columns.
    const int32_t per_row = (width + 7) / 8;
    // Bits past the width are 0 by the font's rule; masked all the same, so
    // that nothing reaches past the glyph's box.
    const uint8_t last_mask = LeftMask(width - (per_row - 1) * 8);
    auto* const draw_byte = gc->ops->draw_byte;
    const uint8_t* line = bits;
    for (int32_t row = y; row < y + height; ++row, line += per_row) {
        for (int32_t k = 0; k < per_row - 1; ++k) {
            // Zero bytes have nothing to draw. Only set bits are handed on, so the background
            // behind a glyph stays as it is.
            if (line[k] != 0) draw_byte(gc, x + 8 * k, row, line[k]);
        }
        const uint8_t b = static_cast<uint8_t>(line[per_row - 1] & last_mask);
        if (b != 0) draw_byte(gc, x + 8 * (per_row - 1), row, b);
    }
}

void IPw_BlitBitsInRect(Pw_GC* gc, int32_t x, int32_t y, int32_t width, const uint8_t* bits, const Pw_Rect* rect) {
    // Columns limited to the bitmap's width; rows to the rectangle (which the
    // callers keep inside the bitmap's box) and never above the bitmap.
    const Box r = Intersect(FromRect(*rect), Box{x, rect->y, width, rect->height});
    if (r.Empty()) return;
    const int32_t per_row = (width + 7) / 8;
    // Byte positions count from the bitmap's left edge, not from the screen's. A bitmap at x 10 of
    // width 12, clipped to columns 13 to 18, uses bytes 0 and 1 with head 0x1F and tail 0x80.
    const int32_t first = (r.x - x) / 8;
    const int32_t last = (r.Right() - 1 - x) / 8;
    const uint8_t head = RightMask((r.x - x) % 8);
    const uint8_t tail = LeftMask(r.Right() - x - 8 * last);
    // Starting no higher than y keeps row - y from going negative, which would read in front of
    // the bits.
    for (int32_t row = std::max(r.y, y); row < r.Bottom(); ++row) {
        const uint8_t* line = bits + (row - y) * per_row;
        for (int32_t k = first; k <= last; ++k) {
            uint8_t b = line[k];
            // Two separate tests, because a narrow piece can begin and end in the same byte and
            // then needs both masks.
            if (k == first) b &= head;
            if (k == last) b &= tail;
            if (b != 0) gc->ops->draw_byte(gc, x + 8 * k, row, b);
        }
    }
}

void IPw_EllipseSpans(Pw_GC* gc, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int fill) {
    const Pw_DrawOps* ops = gc->ops;
    // The walk begins with row 0, so -1 lets that first row through.
    int32_t last_row = -1;
    EllipseWalk(rx, ry, [&](int32_t x, int32_t y) {
        if (fill != 0) {
            // Later points on a row are no wider than the first, so drawing them again would add
            // nothing.
            if (y == last_row) return;
            last_row = y;
            ops->hline(gc, cx - x, cy + y, cx + x);
            // Row 0 is its own mirror image and has already been drawn.
            if (y != 0) ops->hline(gc, cx - x, cy - y, cx + x);
        } else {
            ops->set_pixel(gc, cx - x, cy + y);
            ops->set_pixel(gc, cx + x, cy + y);
            ops->set_pixel(gc, cx - x, cy - y);
            ops->set_pixel(gc, cx + x, cy - y);
        }
    });
}

void IPw_EllipseSpansInRect(Pw_GC* gc, int32_t cx, int32_t cy, int32_t rx, int32_t ry, int fill,
                            const Pw_Rect* rect) {
    int32_t last_row = -1;
    EllipseWalk(rx, ry, [&](int32_t x, int32_t y) {
        if (fill != 0) {
            if (y == last_row) return;
            last_row = y;
            // The full span is passed with the rectangle and cut there; the return value is not
            // needed, since each row has to be tried anyway.
            IPw_HLineInRect(gc, cx - x, cy + y, cx + x, rect);
            if (y != 0) IPw_HLineInRect(gc, cx - x, cy - y, cx + x, rect);
        } else {
            IPw_PixelInRect(gc, cx - x, cy + y, rect);
            IPw_PixelInRect(gc, cx + x, cy + y, rect);
            IPw_PixelInRect(gc, cx - x, cy - y, rect);
            IPw_PixelInRect(gc, cx + x, cy - y, rect);
        }
    });
}

// ---- the built-in 1-bit operations

void Pw_InstallMonoDrawOps(void) {
    // Until this has run, the table handed out by Pw_GetMonoDrawOps holds null operations, so it
    // must come before any drawing with that table.
    g_mono_ops = Pw_DrawOps{Pw_MonoSetPixel, Pw_MonoDrawByte, Pw_MonoHLine, Pw_MonoVLine, Pw_MonoFillRect, nullptr};
}

const Pw_DrawOps* Pw_GetMonoDrawOps(void) { return &g_mono_ops; }

void Pw_MonoSetPixel(Pw_GC* gc, int32_t x, int32_t y) {
    uint8_t* byte = MonoByteAt(Bitmap(gc), x, y);
    // MonoByteAt checks only the position within the whole bitmap. With 2 bytes per row, column 16
    // of row 0 would give index 2, the start of row 1, so the column is tested separately.
    if (byte == nullptr || uint32_t(x) / 8 >= Bitmap(gc)->bytes_per_row) {
        SYSERR_Report(pw::kReportBitmapEnd, SYSERR_CALLER(), uint32_t(x), uint32_t(y));
        return;
    }
    // The leftmost pixel of a byte is its highest bit: column 10 is bit 0x20 of byte 1.
    PutMasked(byte, static_cast<uint8_t>(0x80u >> (x % 8)), Ink(gc));
}

void Pw_MonoDrawByte(Pw_GC* gc, int32_t x, int32_t y, uint8_t bits) {
    Pw_MonoBitmap* bm = Bitmap(gc);
    // A byte starting left of column 0 (a glyph clipped at the left edge)
    // keeps only its columns from 0 on.
    if (x < 0 && x > -8) {
        // With x at -3 the three leftmost columns are shifted out and the rest starts at column 0.
        bits = static_cast<uint8_t>(bits << -x);
        x = 0;
    }
    const uint32_t size = bm != nullptr ? bm->rows * bm->bytes_per_row : 0;
    const uint32_t index = uint32_t(y) * (bm != nullptr ? bm->bytes_per_row : 0) + uint32_t(x) / 8;
    if (bm == nullptr || bm->pixels == nullptr || x < 0 || y < 0 || uint32_t(y) >= bm->rows || index >= size) {
        // A byte without set bits would have changed nothing, so it is passed over without a
        // report.
        if (bits != 0) SYSERR_Report(pw::kReportBitmapEnd, SYSERR_CALLER(), uint32_t(x), uint32_t(y));
        return;
    }
    uint8_t* byte = bm->pixels + index;
    const bool ink = Ink(gc);
    const int32_t s = x % 8;
    // A byte that does not start on a boundary is split over two: 0xFF at column 13 puts 0x07 into
    // byte 1 and leaves 0xF8 for byte 2.
    PutMasked(byte, static_cast<uint8_t>(bits >> s), ink);
    if (s == 0) return;
    const uint8_t spill = static_cast<uint8_t>(bits << (8 - s));
    if (spill == 0) return;
    // The first part is already written at this point; only the remainder past the last pixel byte
    // is reported and dropped.
    if (index + 1 >= size) {
        SYSERR_Report(pw::kReportBitmapEnd, SYSERR_CALLER(), uint32_t(x), uint32_t(y));
        return;
    }
    PutMasked(byte + 1, spill, ink);
}

void Pw_MonoHLine(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2) { MonoRow(gc, x1, y, x2); }

void Pw_MonoVLine(Pw_GC* gc, int32_t x, int32_t y1, int32_t y2) {
    // Both ends are included, and y2 above y1 draws nothing.
    for (int32_t y = y1; y <= y2; ++y) Pw_MonoSetPixel(gc, x, y);
}

void Pw_MonoFillRect(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Without this test a width of 0 would hand MonoRow an end left of its start, and each row
    // would be reported as an error.
    if (width <= 0) return;
    for (int32_t row = y; row < y + height; ++row) MonoRow(gc, x, row, x + width - 1);
}

}  // extern "C"
