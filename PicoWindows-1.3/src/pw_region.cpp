// Rectangles, the region element pool and the subtraction of a rectangle
// from a region.
#include "PicoWindows-1.3/src/pw_region.h"

#include <algorithm>
#include <cstdint>

#include "PicoWindows-1.3/src/pw_diag.h"

namespace {

// Each region is a list of elements taken from one fixed pool, and a free element is linked
// through the same next field, so it belongs either to a region or to the free list.
// IPw_RectExcludeFromRegionList joins the rectangle arithmetic to the pool: Pw_RectSubtract cuts
// each element in place, extra pieces take new elements and covered elements go back. Until
// Pw_RegionPoolInit has run, the calls that take or return elements report and leave the lists
// alone.
struct Pool {
    Pw_RegionRect elements[Pw_REGION_POOL_SIZE];
    Pw_RegionRect* free;
    // Must change together with free: Pw_RegionPrependRects trusts it and does not test its
    // allocations for NULL.
    int16_t free_count;
    bool ready;
};
Pool g_pool = {};

// One past the last column, in 32 bits because the sum can exceed int16_t: x 32000 with width 1000
// gives 33000.
int32_t Right(const Pw_Rect& r) { return int32_t{r.x} + r.width; }
int32_t Bottom(const Pw_Rect& r) { return int32_t{r.y} + r.height; }
bool Empty(const Pw_Rect& r) { return r.width <= 0 || r.height <= 0; }

// Narrows without a range check, so values have to fit 16 bits beforehand.
Pw_Rect Make(int32_t x, int32_t y, int32_t width, int32_t height) {
    return Pw_Rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(width),
                   static_cast<int16_t>(height)};
}

bool PoolReady(uint32_t caller) {
    if (g_pool.ready) return true;
    SYSERR_Report(pw::kReportPoolNotReady, caller, 0, 0);
    return false;
}

}  // namespace

extern "C" {

int Pw_RectIntersect(Pw_Rect* rect, const Pw_Rect* other) {
    if (rect == nullptr || other == nullptr) {
        SYSERR_Report(pw::kReportRegionArg, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    const int32_t x = std::max(rect->x, other->x);
    const int32_t y = std::max(rect->y, other->y);
    // For columns 10..29 and 25..34, x is 25 and right is 30, so the width is 5. For rectangles
    // apart the difference is negative and can reach -65535, which a bare cast to 16 bits would
    // turn into 1, an apparently non-empty width.
    const int32_t right = std::min(Right(*rect), Right(*other));
    const int32_t bottom = std::min(Bottom(*rect), Bottom(*other));
    // Rectangles far apart give a width or height below the 16-bit range:
    // kept non-positive.
    *rect = Make(x, y, std::max<int32_t>(right - x, INT16_MIN), std::max<int32_t>(bottom - y, INT16_MIN));
    return right - x > 0 && bottom - y > 0 ? 1 : 0;
}

void Pw_RectUnion(Pw_Rect* rect, const Pw_Rect* other) {
    if (rect == nullptr || other == nullptr) {
        SYSERR_Report(pw::kReportRegionArg, SYSERR_CALLER(), 0, 0);
        return;
    }
    // Tested before rect, so two empty rectangles leave rect as it was. Without these tests an
    // empty rectangle at 0,0 would stretch the box to the origin.
    if (Empty(*other)) return;
    if (Empty(*rect)) {
        *rect = *other;
        return;
    }
    const int32_t x = std::min(rect->x, other->x);
    const int32_t y = std::min(rect->y, other->y);
    const int32_t right = std::max(Right(*rect), Right(*other));
    const int32_t bottom = std::max(Bottom(*rect), Bottom(*other));
    *rect = Make(x, y, right - x, bottom - y);
}

// At most one horizontal and one vertical bit are set, and 0 means inside. With x 10 and width 5,
// column 14 is inside and column 15 gives Pw_OUT_RIGHT.
uint32_t Pw_PointOutcode(const Pw_Rect* rect, int32_t x, int32_t y) {
    if (rect == nullptr) {
        SYSERR_Report(pw::kReportRegionArg, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    uint32_t code = 0;
    if (x < rect->x) code |= Pw_OUT_LEFT;
    else if (x >= Right(*rect)) code |= Pw_OUT_RIGHT;
    if (y < rect->y) code |= Pw_OUT_ABOVE;
    else if (y >= Bottom(*rect)) code |= Pw_OUT_BELOW;
    return code;
}

int Pw_RectSubtract(const Pw_Rect* cut, Pw_Rect* target, Pw_Rect slots[3]) {
    if (cut == nullptr || target == nullptr || slots == nullptr) {
        SYSERR_Report(pw::kReportRegionArg, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    const Pw_Rect a = *cut;
    const Pw_Rect b = *target;
    // Strict comparisons, so rectangles that only share an edge do not overlap and target stays
    // unchanged.
    if (!(a.x < Right(b) && a.y < Bottom(b) && b.x < Right(a) && b.y < Bottom(a))) return 0;

    const bool left = b.x < a.x;
    const bool top = b.y < a.y;
    const bool right = Right(a) < Right(b);
    const bool bottom = Bottom(a) < Bottom(b);
    if (!left && !top && !right && !bottom) {
        *target = Pw_Rect{0, 0, 0, 0};
        return -1;
    }
    // Rows of the vertical overlap, for the left and right pieces.
    const int32_t oy = std::max(a.y, b.y);
    const int32_t oh = std::min(Bottom(a), Bottom(b)) - oy;
    Pw_Rect pieces[4];
    int n = 0;
    // Top and bottom pieces take the full width, left and right only the shared rows, so no pieces
    // overlap. Cutting {10,10,10,10} from {0,0,30,30} gives {0,0,30,10}, {0,10,10,10},
    // {20,10,10,10} and {0,20,30,10}, and the result is 3.
    if (top) pieces[n++] = Make(b.x, b.y, b.width, a.y - b.y);
    if (left) pieces[n++] = Make(b.x, oy, a.x - b.x, oh);
    if (right) pieces[n++] = Make(Right(a), oy, Right(b) - Right(a), oh);
    if (bottom) pieces[n++] = Make(b.x, Bottom(a), b.width, Bottom(b) - Bottom(a));
    *target = pieces[0];
    for (int i = 1; i < n; ++i) slots[i - 1] = pieces[i];
    return n - 1;
}

// Relinks all elements, including those still in use, so lists built earlier must not be used
// afterwards.
void Pw_RegionPoolInit(void) {
    for (int32_t i = 0; i < Pw_REGION_POOL_SIZE; ++i) {
        g_pool.elements[i].rect = Pw_Rect{0, 0, 0, 0};
        g_pool.elements[i].next = i + 1 < Pw_REGION_POOL_SIZE ? &g_pool.elements[i + 1] : nullptr;
    }
    g_pool.free = &g_pool.elements[0];
    g_pool.free_count = Pw_REGION_POOL_SIZE;
    g_pool.ready = true;
}

// An exhausted pool gives NULL without a report. The rect still holds old values, so the caller
// must fill it.
Pw_RegionRect* Pw_RegionRectAlloc(void) {
    if (!PoolReady(SYSERR_CALLER())) return nullptr;
    Pw_RegionRect* e = g_pool.free;
    if (e == nullptr) return nullptr;
    g_pool.free = e->next;
    e->next = nullptr;
    --g_pool.free_count;
    return e;
}

// Overwrites next, so the element must already be unlinked from its region.
void Pw_RegionRectFree(Pw_RegionRect* element) {
    if (!PoolReady(SYSERR_CALLER())) return;
    if (element == nullptr) {
        SYSERR_Report(pw::kReportRegionArg, SYSERR_CALLER(), 0, 0);
        return;
    }
    element->next = g_pool.free;
    g_pool.free = element;
    ++g_pool.free_count;
}

void Pw_RegionFreeList(Pw_RegionRect* first) {
    if (!PoolReady(SYSERR_CALLER())) return;
    while (first != nullptr) {
        // Read before next is redirected into the free list, or the rest of the list would be
        // lost.
        Pw_RegionRect* next = first->next;
        first->next = g_pool.free;
        g_pool.free = first;
        ++g_pool.free_count;
        first = next;
    }
}

Pw_RegionRect* Pw_RegionPrependRects(const Pw_Rect* rects, int32_t* count, Pw_RegionRect* head) {
    if (!PoolReady(SYSERR_CALLER())) {
        if (count != nullptr) *count = 0;
        return head;
    }
    if (rects == nullptr || count == nullptr || *count < 0) {
        SYSERR_Report(pw::kReportRegionArg, SYSERR_CALLER(), count != nullptr ? static_cast<uint32_t>(*count) : 0, 0);
        if (count != nullptr) *count = 0;
        return head;
    }
    // With 3 wanted and 2 free, rects[0] and rects[1] are placed and *count becomes 2.
    const int32_t n = std::min<int32_t>(*count, g_pool.free_count);
    // Filled from the last so that the list starts with rects[0].
    for (int32_t i = n - 1; i >= 0; --i) {
        Pw_RegionRect* e = Pw_RegionRectAlloc();
        e->rect = rects[i];
        e->next = head;
        head = e;
    }
    *count = n;
    return head;
}

Pw_RegionRect* Pw_RegionCopy(const Pw_Region* source, int32_t* count, Pw_RegionRect* head) {
    if (!PoolReady(SYSERR_CALLER())) {
        if (count != nullptr) *count = 0;
        return head;
    }
    if (source == nullptr || count == nullptr || *count < 0 || *count > source->count) {
        SYSERR_Report(pw::kReportRegionArg, SYSERR_CALLER(), count != nullptr ? static_cast<uint32_t>(*count) : 0, 0);
        if (count != nullptr) *count = 0;
        return head;
    }
    int32_t copied = 0;
    // Each copy goes in front of the previous one: A, B, C before head H becomes C, B, A, H.
    for (const Pw_RegionRect* s = source->first; s != nullptr && copied < *count; s = s->next) {
        Pw_RegionRect* e = Pw_RegionRectAlloc();
        if (e == nullptr) break;
        e->rect = s->rect;
        e->next = head;
        head = e;
        ++copied;
    }
    *count = copied;
    return head;
}

int IPw_RectExcludeFromRegionList(const Pw_Rect* rect, Pw_Region* region) {
    if (rect == nullptr || region == nullptr) {
        SYSERR_Report(pw::kReportRegionArg, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    Pw_RegionRect* prev = nullptr;
    Pw_RegionRect* e = region->first;
    while (e != nullptr) {
        Pw_Rect slots[3];
        const int r = Pw_RectSubtract(rect, &e->rect, slots);
        if (r == 0) {
            prev = e;
            e = e->next;
        } else if (r >= 1 && r <= 3) {
            int32_t placed = r;
            // New pieces already lie outside rect, so they go to the front, behind the walk, and
            // are not visited again.
            region->first = Pw_RegionPrependRects(slots, &placed, region->first);
            region->count += placed;
            // The pieces that found no element are lost, and the elements after e have not been
            // cut.
            if (placed < r) return 0;
            prev = e;
            e = e->next;
        } else if (r == -1) {
            Pw_RegionRect* next = e->next;
            // A null prev means e is still first, since pieces are only prepended when e stays and
            // becomes prev.
            if (prev != nullptr) {
                prev->next = next;
            } else {
                region->first = next;
            }
            Pw_RegionRectFree(e);
            --region->count;
            e = next;
        } else {
            PW_FAIL("IPw_RectExcludeFromRegionList", SYSERR_CALLER(), "Unexpected new rect cnt = %d!", r);
            return 0;
        }
    }
    return 1;
}

int32_t Pw_RegionFreeCount(void) { return g_pool.free_count; }

void Pw_RegionResetForTest(void) { g_pool = Pool{}; }

}  // extern "C"
