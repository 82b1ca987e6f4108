// The MMI's LED calls mapped onto the panel indicator rows.
#include "drivers/panel_leds.h"

#include "drivers/panel_ind.h"

namespace {

// All bits set stands for none selected, which leaves pattern 0 free as a real choice.
constexpr uint32_t kNoPattern = 0xFFFFFFFF;

IO_LedMarks g_marks{kNoPattern, 0, 0};

}  // namespace

extern "C" {

// IND_List fills a and b through its pointers: a becomes the dual mark, b the pattern number. The
// list gets 7 and 8, or just 7 when capacity is 1.
uint32_t IO_LedGetFitted(uint8_t* dual, uint32_t capacity, uint32_t* list, uint32_t* pattern) {
    uint32_t a = 0;
    uint32_t b = 0;
    const uint32_t n = IND_List(&a, capacity, list, &b);
    *dual = a != 0 ? 1 : 0;
    *pattern = b;
    return n;
}

void IO_LedSet(uint32_t led, uint32_t on, uint32_t on_ms, uint32_t off_ms, uint32_t duration_ms) {
    IND_SetPattern(led, on, on_ms, off_ms, duration_ms);
}

void IO_LedOn(uint32_t led) { IND_On(led); }
void IO_LedOff(uint32_t led) { IND_Off(led); }
uint8_t IO_LedIsOn(uint32_t led) { return IND_IsOn(led); }

void IO_LedSelectPattern(uint32_t pattern) { g_marks.pattern = pattern; }

void IO_LedRefreshOff(void) { IND_ClearFlag(); }
void IO_LedRefreshOn(void) { IND_SetFlag(); }
uint8_t IO_LedRefreshFlag(void) { return IND_GetFlag(); }

// Holds do not nest: two holds and one release leave the flag set, with the counts at 2 and 1.
void IO_LedOutputHold(void) {
    IND_ClearFlag();
    ++g_marks.holds;
}

void IO_LedOutputRelease(void) {
    ++g_marks.releases;
    IND_SetFlag();
}

const IO_LedMarks* IO_LedGetMarks(void) { return &g_marks; }

void IO_LedResetForTest(void) { g_marks = IO_LedMarks{kNoPattern, 0, 0}; }
}
