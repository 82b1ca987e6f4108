// Rectangles and regions of the window library: a region is a singly linked
// list of non-overlapping rectangles whose elements all come from one fixed
// pool of 128. Every window's visible part and every paint area is a region;
// subtracting a rectangle from a region is the heart of the clipping.
// Runs in the "UIMMI_ENGINE task" only, without locks.
#pragma once

#include <cstdint>

// Columns x .. x+width-1, rows y .. y+height-1; empty when width or height
// is 0 or negative.
struct Pw_Rect {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
};
static_assert(sizeof(Pw_Rect) == 8);

// One region element.
struct Pw_RegionRect {
    Pw_Rect rect;
    Pw_RegionRect* next;  // NULL ends the list
};

// A region where it lives (inside a window record, a graphics context).
struct Pw_Region {
    Pw_RegionRect* first;
    int32_t count;
};

inline constexpr int32_t Pw_REGION_POOL_SIZE = 128;

// Outcode bits of a point against a rectangle.
inline constexpr uint32_t Pw_OUT_LEFT = 1;
inline constexpr uint32_t Pw_OUT_RIGHT = 2;
inline constexpr uint32_t Pw_OUT_ABOVE = 4;
inline constexpr uint32_t Pw_OUT_BELOW = 8;

extern "C" {
// ---- rectangles (pure, on caller storage)
// rect becomes rect & other (written in both cases); 1 when not empty.
int Pw_RectIntersect(Pw_Rect* rect, const Pw_Rect* other);
// rect becomes the bounding box of both; empty rectangles do not count.
void Pw_RectUnion(Pw_Rect* rect, const Pw_Rect* other);
uint32_t Pw_PointOutcode(const Pw_Rect* rect, int32_t x, int32_t y);
// Removes cut from target: -1 target covered (set to all 0); 0 no overlap
// or the rest fits in target; 1..3 target keeps one piece and that many
// further pieces went to slots[0..].
int Pw_RectSubtract(const Pw_Rect* cut, Pw_Rect* target, Pw_Rect slots[3]);

// ---- the element pool
void Pw_RegionPoolInit(void);
Pw_RegionRect* Pw_RegionRectAlloc(void);
void Pw_RegionRectFree(Pw_RegionRect* element);
void Pw_RegionFreeList(Pw_RegionRect* first);
// Places min(*count, free) elements filled from rects in front of head
// (rects[0] first); *count becomes the number placed. Returns the new head.
Pw_RegionRect* Pw_RegionPrependRects(const Pw_Rect* rects, int32_t* count, Pw_RegionRect* head);
// Copies the first *count rectangles of source in front of head (in reverse
// order), as many as are free; *count becomes the number copied.
Pw_RegionRect* Pw_RegionCopy(const Pw_Region* source, int32_t* count, Pw_RegionRect* head);
// Removes rect from every element of the region: 1, or 0 when the pool ran
// out while splitting (the pieces placed so far stay).
int IPw_RectExcludeFromRegionList(const Pw_Rect* rect, Pw_Region* region);

// ---- inspection and tests
int32_t Pw_RegionFreeCount(void);
// Back to the state before Pw_RegionPoolInit.
void Pw_RegionResetForTest(void);
}
