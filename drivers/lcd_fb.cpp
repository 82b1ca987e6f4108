// The frame buffer, its drawing operations, rotation and display type.
#include "drivers/lcd_fb.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <cyg/kernel/kapi.h>

#include "gui/gui_display.h"
#include "mmi/uimmi_display.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint16_t kDisplayUpdateEvent = 0x8013;
constexpr uint32_t kRecordBytes = 8;

HAL_DisplayDescriptor g_desc = {};
uint32_t g_stride = 0;
uint32_t g_size = 0;
uint32_t g_row_offset = 0;
uint8_t g_colour_mirrored = 1;
uint8_t g_mono_mirrored = 0;
uint32_t g_rotation = 0;
uint32_t g_saved_type = 0;
bool g_started = false;
bool g_type3_override = false;
OS_Timer* g_timer = nullptr;
HAL_FrameCallback* g_frame_callback = nullptr;

bool Colour() { return g_desc.panel_type == HAL_PANEL_COLOUR; }

uint8_t PaletteIndex(const Pw_GC* gc) {
    const Pw_Colour* c = gc->colour;
    if (c >= Pw_Palette && c < Pw_Palette + Pw_PALETTE_SIZE) return static_cast<uint8_t>(c - Pw_Palette);
    return 0;
}

bool Black(const Pw_GC* gc) { return gc->colour == &Pw_Palette[Pw_BLACK]; }

// ---- colour set: two pixels a byte, even x in the high nibble

void ColourPut(int32_t x, int32_t y, uint8_t index) {
    const uint32_t offset = static_cast<uint32_t>(y) * g_stride + static_cast<uint32_t>(x) / 2;
    bool high = (x & 1) == 0;
    uint8_t* byte = g_desc.frame + offset;
    if (g_colour_mirrored != 0) {
        byte = g_desc.frame + (g_size - 1) - offset;
        high = !high;
    }
    *byte = high ? static_cast<uint8_t>((*byte & 0x0F) | (index << 4)) : static_cast<uint8_t>((*byte & 0xF0) | index);
}

void ColourPixel(Pw_GC* gc, int32_t x, int32_t y) {
    if (g_desc.frame != nullptr) ColourPut(x, y, PaletteIndex(gc));
}

void ColourByte(Pw_GC* gc, int32_t x, int32_t y, uint8_t bits) {
    if (g_desc.frame == nullptr) return;
    const uint8_t index = PaletteIndex(gc);
    for (int32_t i = 0; i < 8; ++i) {
        if ((bits & (0x80u >> i)) != 0) ColourPut(x + i, y, index);
    }
}

void ColourHLine(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2) {
    if (g_desc.frame == nullptr) return;
    const uint8_t index = PaletteIndex(gc);
    for (int32_t x = x1; x <= x2; ++x) ColourPut(x, y, index);
}

void ColourVLine(Pw_GC* gc, int32_t x, int32_t y1, int32_t y2) {
    if (g_desc.frame == nullptr) return;
    const uint8_t index = PaletteIndex(gc);
    for (int32_t y = y1; y <= y2; ++y) ColourPut(x, y, index);
}

void ColourFill(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height) {
    for (int32_t row = y; row < y + height; ++row) ColourHLine(gc, x, row, x + width - 1);
}

// ---- monochrome set: eight-row pages, bit 0 the top row, set = dark

// Byte and bit of a dot; the mirrored form counts from the buffer's end.
uint8_t* MonoAt(int32_t x, int32_t y, uint8_t* mask) {
    const uint32_t width = g_desc.width;
    if (g_mono_mirrored == 0) {
        *mask = static_cast<uint8_t>(1u << (y & 7));
        return g_desc.frame + (static_cast<uint32_t>(y) / 8) * width + static_cast<uint32_t>(x);
    }
    const uint32_t r = static_cast<uint32_t>(y) + g_row_offset;
    *mask = static_cast<uint8_t>(1u << (7 - (r & 7)));
    return g_desc.frame + (g_size - 1) - static_cast<uint32_t>(x) - (r / 8) * width;
}

void MonoPut(int32_t x, int32_t y, bool dark) {
    uint8_t mask = 0;
    uint8_t* byte = MonoAt(x, y, &mask);
    *byte = dark ? static_cast<uint8_t>(*byte | mask) : static_cast<uint8_t>(*byte & ~mask);
}

void MonoPixel(Pw_GC* gc, int32_t x, int32_t y) {
    if (g_desc.frame != nullptr) MonoPut(x, y, Black(gc));
}

// The eight dots share one bit of eight neighbouring bytes: the next dot's
// byte is the next one up, or down on a mirrored panel.
void MonoByte(Pw_GC* gc, int32_t x, int32_t y, uint8_t bits) {
    if (g_desc.frame == nullptr || bits == 0) return;
    const bool dark = Black(gc);
    uint8_t mask = 0;
    uint8_t* byte = MonoAt(x, y, &mask);
    const ptrdiff_t step = g_mono_mirrored != 0 ? -1 : 1;
    for (int32_t i = 0; i < 8; ++i, byte += step) {
        if ((bits & (0x80u >> i)) == 0) continue;
        *byte = dark ? static_cast<uint8_t>(*byte | mask) : static_cast<uint8_t>(*byte & ~mask);
    }
}

// x1 up to x2, x2 itself excluded.
void MonoHLine(Pw_GC* gc, int32_t x1, int32_t y, int32_t x2) {
    if (g_desc.frame == nullptr) return;
    const bool dark = Black(gc);
    for (int32_t x = x1; x < x2; ++x) MonoPut(x, y, dark);
}

void MonoVLine(Pw_GC* gc, int32_t x, int32_t y1, int32_t y2) {
    if (g_desc.frame == nullptr) return;
    const bool dark = Black(gc);
    for (int32_t y = y1; y <= y2; ++y) MonoPut(x, y, dark);
}

// Page by page: the rows of the rectangle inside one page are bits of the
// same width bytes, so each page is one run of width bytes (a memset when
// it covers the whole page, else the rows' bits set or cleared in each).
void MonoFill(Pw_GC* gc, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (g_desc.frame == nullptr || width <= 0) return;
    const bool dark = Black(gc);
    const int32_t shift = g_mono_mirrored != 0 ? static_cast<int32_t>(g_row_offset) : 0;
    const int32_t end = y + height;
    // The run's lowest address: column x unmirrored, x + width - 1 mirrored.
    const int32_t low_column = g_mono_mirrored != 0 ? x + width - 1 : x;
    int32_t row = y;
    while (row < end) {
        const int32_t page_end = std::min(end, row + 8 - ((row + shift) & 7));
        uint8_t mask = 0;
        uint8_t* start = MonoAt(low_column, row, &mask);
        if (page_end - row == 8) {
            std::memset(start, dark ? 0xFF : 0x00, static_cast<size_t>(width));
        } else {
            for (int32_t r = row + 1; r < page_end; ++r) {
                uint8_t bit = 0;
                (void)MonoAt(low_column, r, &bit);
                mask = static_cast<uint8_t>(mask | bit);
            }
            for (int32_t i = 0; i < width; ++i) {
                start[i] = dark ? static_cast<uint8_t>(start[i] | mask) : static_cast<uint8_t>(start[i] & ~mask);
            }
        }
        row = page_end;
    }
}

// ---- settings item 104: u32 rotation flag, u32 display type (big-endian)

void PersistSettings() {
    if (!NV_Begin()) return;
    uint8_t record[kRecordBytes];
    be::Put32(record, g_rotation);
    be::Put32(record + 4, g_desc.display_type);
    NV_WriteItem(HAL_SETTINGS_ITEM_DISPLAY, record, kRecordBytes);
    NV_Commit(nullptr);
}

// The colour driver's mirrored flag is the rotation's complement (an
// unrotated colour panel is mounted upside down); the monochrome one equals it.
void ApplyRotation() {
    if (Colour()) {
        g_colour_mirrored = g_rotation == 0 ? 1 : 0;
    } else {
        g_mono_mirrored = g_rotation != 0 ? 1 : 0;
    }
}

// Rotation for a forced lock of the rotation setting: 0 forced on, 1 forced off.
bool ForcedRotation(uint32_t lock, uint32_t* rotation) {
    if (lock == 0) *rotation = 1;
    if (lock == 1) *rotation = 0;
    return lock == 0 || lock == 1;
}

}  // namespace

extern "C" {

void HAL_InitDisplay(void) {
    if (g_timer == nullptr) g_timer = OS_TimerCreateEventForTask(kDisplayUpdateEvent, OS_TASK_UIMMI_ENGINE);
    g_type3_override = false;
    g_started = true;

    uint32_t type = 0;
    uint16_t width = 0, height = 0, height_bytes = 0;
    UIMMI_GetDisplayGeometry(&type, &width, &height, &height_bytes);
    const bool reported = type != HAL_PANEL_NONE;
    if (!reported) {
        UIMMI_InstallDefaultDisplayDescriptor();
        UIMMI_GetDisplayGeometry(&type, &width, &height, &height_bytes);
        if (type == HAL_PANEL_NONE) SYSERR_Report(176, SYSERR_HERE(), 0, 0);
        type = HAL_PANEL_NONE;  // monochrome drivers for the fall-back
    }
    UIMMI_SelectIndicationTable(reported ? 1 : 0);
    if (width == 0) SYSERR_Report(181, SYSERR_HERE(), 0, 0);
    if (height_bytes == 0) SYSERR_Report(182, SYSERR_HERE(), 0, 0);
    if (height == 0) SYSERR_Report(183, SYSERR_HERE(), 0, 0);
    if (g_desc.frame != nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());

    g_desc.panel_type = type;
    g_desc.width = width;
    g_desc.height = height;
    g_desc.height_bytes = height_bytes;
    if (type == HAL_PANEL_COLOUR) {
        g_stride = width / 2u;
        g_size = uint32_t{height} * g_stride;
        g_colour_mirrored = 1;
    } else {
        g_stride = width;
        g_size = uint32_t{height_bytes} * width;
        // Rows the last page holds beyond the panel's height: the mirrored
        // picture starts that far into the buffer's last page, so that row
        // height - 1 lands in the first row of the first page.
        g_row_offset = (0u - uint32_t{height}) & 7u;
        g_mono_mirrored = 0;
    }
    if (g_size == 0) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    g_desc.frame = static_cast<uint8_t*>(OS_Malloc(g_size));
    HAL_ClearFrame(false);
    UIMMI_TakeFrameBuffer(g_desc.frame);
}

void HAL_StopDisplay(void) {
    if (!g_started) return;
    UIMMI_SetDisplayIllumination(0);
    HAL_ClearFrame(false);
    UIMMI_SendFrame();
    // The display module lets go of the buffer before it is freed.
    UIMMI_StopDisplay();
    if (g_timer != nullptr) OS_TimerDelete(&g_timer);
    if (g_desc.frame == nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    OS_Free(g_desc.frame);
    g_desc.frame = nullptr;
    g_started = false;
}

void HAL_StartDisplayTimer(void) {
    if (g_timer != nullptr) OS_TimerStart(g_timer, HAL_DISPLAY_TIMER_MS);
}

uint32_t HAL_GetDriverDrawOps(Pw_DrawOps* ops) {
    if (Colour()) {
        *ops = {ColourPixel, ColourByte, ColourHLine, ColourVLine, ColourFill, UIMMI_GetGlyph};
    } else {
        *ops = {MonoPixel, MonoByte, MonoHLine, MonoVLine, MonoFill, UIMMI_GetGlyph};
    }
    return g_desc.width;
}

void HAL_ClearFrame(bool dark) {
    if (g_desc.frame == nullptr) return;
    const uint8_t fill = Colour() ? (dark ? 0x11 : 0x00) : (dark ? 0xFF : 0x00);
    std::memset(g_desc.frame, fill, g_size);
}

bool HAL_IsColourDisplay(void) { return Colour(); }
bool HAL_HasDisplay(void) { return g_desc.panel_type != HAL_PANEL_NONE; }

void HAL_SetDisplayFlip(uint32_t on) {
    const uint32_t flag = on != 0 ? 1 : 0;
    if (flag == g_rotation) return;
    g_rotation = flag;
    ApplyRotation();
    PersistSettings();
}

void HAL_ToggleDisplayFlip(void) {
    HAL_SetDisplayFlip(g_rotation == 0 ? 1 : 0);
    UIMMI_SetRotationFlag(g_rotation);
}

uint32_t HAL_GetDisplayFlip(void) { return g_rotation; }

void HAL_SetDisplayType(uint32_t type) {
    if (type == 0) type = Colour() ? 4 : 1;
    if (!Colour() && type >= 3 && type <= 5) SYSERR_Report(352, SYSERR_HERE(), type, 0);
    g_desc.display_type = type;
    g_saved_type = type;
    PersistSettings();
}

void HAL_SetDisplayTypeTemporary(uint32_t type) { g_desc.display_type = type; }
void HAL_RestoreDisplayType(void) { g_desc.display_type = g_saved_type; }
uint32_t UIMMI_GetDisplayType(void) { return g_type3_override ? 3 : g_desc.display_type; }

bool HAL_IsDisplayType3or4(void) {
    if (g_type3_override) return true;
    return g_desc.display_type == 3 || g_desc.display_type == 4;
}

void HAL_SetType3Override(bool flag) {
    if (Colour()) g_type3_override = flag;
}

void HAL_LoadDisplaySettings(void) {
    uint8_t record[kRecordBytes] = {};
    uint32_t rotation = 0, type = 0;
    if (NV_ReadItem(HAL_SETTINGS_ITEM_DISPLAY, record, kRecordBytes)) {
        rotation = be::Get32(record) != 0 ? 1 : 0;
        type = be::Get32(record + 4);
    }
    if (UIMMI_GetEngineModeFlag() != 1 &&
        !ForcedRotation(UIMMI_GetSettingLock(UIMMI_SETTING_ROTATION, 2), &rotation)) {
        ForcedRotation(UIMMI_GetSettingLockAlt(UIMMI_SETTING_ROTATION, 2), &rotation);
    }
    g_rotation = rotation;
    ApplyRotation();
    UIMMI_SetRotationFlag(rotation);
    HAL_SetDisplayType(type);
}

void HAL_ForwardDisplayService(void) { UIMMI_SendFrame(); }
void HAL_ForwardDisplayUpdate(uint32_t full) { GUI_ServiceDisplayUpdate(full); }

void HAL_SetFrameCallback(HAL_FrameCallback* callback) {
    cyg_scheduler_lock();
    g_frame_callback = callback;
    cyg_scheduler_unlock();
}

void HAL_FrameComplete(void) {
    if (g_frame_callback != nullptr) g_frame_callback(&g_desc);
}

const HAL_DisplayDescriptor* HAL_GetFrameDescriptor(void) { return &g_desc; }
uint32_t HAL_GetFrameBytes(void) { return g_size; }
uint8_t HAL_GetMirrored(void) { return Colour() ? g_colour_mirrored : g_mono_mirrored; }

void HAL_DisplayResetForTest(void) {
    g_desc = {};
    g_stride = g_size = g_row_offset = 0;
    g_colour_mirrored = 1;
    g_mono_mirrored = 0;
    g_rotation = 0;
    g_saved_type = 0;
    g_started = false;
    g_type3_override = false;
    g_timer = nullptr;
    g_frame_callback = nullptr;
}

}  // extern "C"
