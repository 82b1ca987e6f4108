// The monochrome panel controller's operations and the display test
// commands.
#include "drivers/mono_lcd.h"

#include <cstring>

#include "drivers/lcdctl.h"
#include "drivers/spibus.h"
#include "system/os_callafter.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Both tables go out whole through Send. HAL_MonoLcdWritePages repeats the init sequence before
// every push that is not skipped, so a change here affects each frame as well as the start.
constexpr uint8_t kInitSequence[] = {0xE2, 0x40, 0xB0, 0x10, 0x00, 0xA1, 0xC0,
                                     0xA2, 0x2F, 0x24, 0x81, 0x27, 0xAF, 0xE3};
constexpr uint8_t kSleepSequence[] = {0xAE, 0xAE};
constexpr uint8_t kWakeSequence[] = {0xA4, 0xE3};
constexpr uint32_t kResetPulseUs = 1000;
constexpr uint32_t kAfterResetUs = 5000;

// The initialiser is positional and must follow the slot order of LCDCTL_Device. The accepted
// contrast range is 23 to 53.
const LCDCTL_Device kController = {53, 23, HAL_MonoLcdInit, HAL_MonoLcdSleep, HAL_MonoLcdWake,
                                   HAL_MonoLcdWritePages, HAL_MonoLcdSetContrast,
                                   HAL_MonoLcdSendCommands};

uint8_t g_contrast = MONO_LCD_DEFAULT_CONTRAST;

// What the panel's display memory holds since the last page write: the
// pages written (one bit each), their bytes and the contrast sent with
// them. A write of the same bytes to pages already shown changes nothing
// on the panel and is left out; any other command to the panel (reset,
// sleep, wake, contrast, a raw command) forgets it, so the next write goes
// out whole.
uint32_t g_shown_pages = 0;
uint8_t g_shown_contrast = 0;
// A page's bytes mean something only while its bit in g_shown_pages is set, so clearing that mask
// is enough to forget the whole copy.
uint8_t g_shown[MONO_LCD_FRAME_BYTES];

// The range is half open: first 2 and end 5 give 0x1C, and an empty range gives 0.
uint32_t PageBits(uint32_t first, uint32_t end) {
    uint32_t bits = 0;
    for (uint32_t page = first; page < end; ++page) bits |= 1u << page;
    return bits;
}

bool AlreadyShown(uint32_t first, uint32_t end, const uint8_t* data) {
    const uint32_t bits = PageBits(first, end);
    // The contrast test matters when a level was set while writes were disabled:
    // HAL_MonoLcdSendCommands then returns before it clears g_shown_pages, and only this
    // comparison makes the next write go out. An empty range also ends here, before end - first
    // could wrap below zero.
    if (bits == 0 || (g_shown_pages & bits) != bits || g_shown_contrast != g_contrast) return false;
    const uint32_t at = MONO_LCD_WIDTH * first;
    return std::memcmp(g_shown + at, data + at, MONO_LCD_WIDTH * (end - first)) == 0;
}

// data is the start of the whole frame, not of page first, as in HAL_MonoLcdWritePages.
void Remember(uint32_t first, uint32_t end, const uint8_t* data) {
    const uint32_t at = MONO_LCD_WIDTH * first;
    std::memcpy(g_shown + at, data + at, MONO_LCD_WIDTH * (end - first));
    // The push starts with the controller's reset: only the pages it wrote
    // are known afterwards.
    g_shown_pages = PageBits(first, end);
    g_shown_contrast = g_contrast;
}

// Display test state.
uint8_t g_picture[MONO_LCD_FRAME_BYTES];
// Checked by HAL_MonoLcdTestStep, so that a step already posted when the movement stops draws
// nothing.
bool g_moving = false;
uint32_t g_step = 0;
OS_Timer* g_test_timer = nullptr;

void Send(uint32_t length, const uint8_t* bytes) { HAL_MonoLcdSendCommands(length, bytes); }

// The fixed test image: a one-dot frame round the panel, both diagonals of
// the 128 x 64 area and a solid 16 x 16 block in the middle.
struct TestImage {
    uint8_t bytes[MONO_LCD_FRAME_BYTES] = {};
    constexpr void Dot(uint32_t x, uint32_t y) {
        // Each byte holds eight rows of one column with bit 0 on top: Dot(56, 24) sets bit 0 in
        // page 3.
        bytes[(y / 8) * MONO_LCD_WIDTH + x] |= static_cast<uint8_t>(1u << (y & 7));
    }
    constexpr TestImage() {
        for (uint32_t x = 0; x < MONO_LCD_WIDTH; ++x) {
            Dot(x, 0);
            Dot(x, 63);
            // Halving x fits the 128 columns to 64 rows: x = 127 gives row 63 here and row 0 on
            // the other diagonal.
            Dot(x, x / 2);
            Dot(x, 63 - x / 2);
        }
        for (uint32_t y = 0; y < 64; ++y) {
            Dot(0, y);
            Dot(127, y);
        }
        for (uint32_t y = 24; y < 40; ++y) {
            for (uint32_t x = 56; x < 72; ++x) Dot(x, y);
        }
    }
};
constexpr TestImage kTestImage;

void StopMoving() {
    g_moving = false;
    if (g_test_timer != nullptr) OS_TimerDelete(&g_test_timer);
}

// Only posts, because the step takes the controller mutex, which must not be taken in alarm
// context.
void TestTimerExpired() { OS_PostCall(OS_TASK_PERS, HAL_MonoLcdTestStep); }

void FillColumns(uint8_t even, uint8_t odd) {
    // Parity of the byte index equals parity of the column because a page is an even number of
    // bytes wide. 0xAA with 0x55 therefore gives a one-dot checkerboard.
    for (uint32_t i = 0; i < MONO_LCD_FRAME_BYTES; ++i) g_picture[i] = (i & 1) == 0 ? even : odd;
}

void ShowPicture(int32_t n) {
    if (n == 1) {
        // A repeated request for picture 1 leaves the running movement alone. g_moving has to be
        // set before the direct call, or the step would return without drawing the first image.
        if (g_test_timer == nullptr) {
            g_moving = true;
            HAL_MonoLcdTestStep(nullptr);
            g_test_timer = OS_TimerCreate(TestTimerExpired);
            OS_TimerStartPeriodic(g_test_timer, MONO_LCD_TEST_STEP_MS);
        }
        return;
    }
    // The movement shares g_picture with the still pictures, so it is stopped before the buffer is
    // filled.
    StopMoving();
    switch (n) {
        case 3: FillColumns(0xFF, 0xFF); break;
        case 4: FillColumns(0xFF, 0x00); break;
        case 5: FillColumns(0x00, 0xFF); break;
        case 6: FillColumns(0x55, 0x55); break;
        case 7: FillColumns(0xAA, 0xAA); break;
        case 8: FillColumns(0xAA, 0x55); break;
        case 9: FillColumns(0x55, 0xAA); break;
        case 10: std::memcpy(g_picture, kTestImage.bytes, sizeof g_picture); break;
        default: FillColumns(0x00, 0x00); break;  // 0 and 2
    }
    LCDCTL_WritePages(0, MONO_LCD_PAGES, g_picture);
}

// A console request of one integer within [0, max]; a missing request or
// reply is reported with its code and refused.
bool OneInt(const SICCTM_Request* request, SICCTM_ReplyBody* reply, int32_t max, uint32_t no_request,
            uint32_t no_reply, int32_t* value) {
    if (request == nullptr) {
        SYSERR_Report(no_request, SYSERR_HERE(), 0, 0);
        return false;
    }
    if (reply == nullptr) {
        SYSERR_Report(no_reply, SYSERR_HERE(), 0, 0);
        return false;
    }
    // The flavour and count are tested before the value is looked at; *value is written only when
    // the result is true.
    if (!sidata_IsFlavour(&request->params, sidata_FLAVOUR_INT_32S) ||
        sidata_GetInt32sCount(&request->params) != 1 || !sidata_IsInt32sInRange(&request->params, 0, 0, max)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return false;
    }
    *value = sidata_GetInt32s(&request->params, 0);
    return true;
}

}  // namespace

extern "C" {

void HAL_MonoLcdSendCommands(uint32_t length, const uint8_t* bytes) {
    // Nothing reaches the panel on this path, so the record of shown pages stays valid.
    if (LCDCTL_GetWriteDisable() != 0) return;
    // The caller holds the controller lock. It is not taken here because LCDCTL_Command1 and the
    // functions below already own it, and an eCos mutex does not nest.
    g_shown_pages = 0;
    SPIBUS_Transfer(bytes, nullptr, length, SPIBUS_DEV_PANEL_CMD);
}

void HAL_MonoLcdSendContrast(void) {
    // The mask limits the level to six bits: 70 would go out as 6, while g_contrast keeps 70.
    const uint8_t bytes[2] = {0x81, static_cast<uint8_t>(g_contrast & 0x3F)};
    Send(sizeof bytes, bytes);
}

void HAL_MonoLcdSetContrast(uint32_t value) {
    // Signed, to match the int8_t bounds: 0xFFFFFFFF becomes -1 and is reported as too low. A
    // level out of bounds is reported, not clamped.
    const int32_t v = static_cast<int32_t>(value);
    if (v < LCDCTL_GetLowerBound()) SYSERR_Report(114, SYSERR_HERE(), value, 0);
    if (v > LCDCTL_GetUpperBound()) SYSERR_Report(115, SYSERR_HERE(), value, 0);
    g_contrast = static_cast<uint8_t>(value);
    LCDCTL_Lock();
    HAL_MonoLcdSendContrast();
    LCDCTL_Unlock();
}

uint32_t HAL_MonoLcdWritePages(uint32_t first, uint32_t count, const uint8_t* data) {
    // The result is the page after the last one handled, so returning first means no progress.
    if (LCDCTL_GetWriteDisable() != 0) return first;
    const uint32_t end = first + count < MONO_LCD_PAGES ? first + count : MONO_LCD_PAGES;
    LCDCTL_Lock();
    if (AlreadyShown(first, end, data)) {
        LCDCTL_Unlock();
        // A skipped push returns the same page number as a completed one, so the caller sees no
        // difference.
        return end;
    }
    Send(sizeof kInitSequence, kInitSequence);
    // Sent after the init sequence so that g_contrast is the last level the controller receives
    // before the pages.
    HAL_MonoLcdSendContrast();
    uint32_t page = first;
    for (; page < end; ++page) {
        // The page number goes into the low bits of the third byte, page 3 giving 0xB3. The header
        // must precede its data, which travels through the other bus device.
        const uint8_t header[4] = {0x10, 0x00, static_cast<uint8_t>(0xB0 | page), 0x40};
        Send(sizeof header, header);
        SPIBUS_Transfer(data + MONO_LCD_WIDTH * page, nullptr, MONO_LCD_WIDTH, SPIBUS_DEV_PANEL_DATA);
    }
    // Must come after the last Send, since each one clears g_shown_pages.
    if (first < end) Remember(first, end, data);
    LCDCTL_Unlock();
    return page;
}

void HAL_MonoLcdSleep(void) {
    LCDCTL_Lock();
    Send(sizeof kSleepSequence, kSleepSequence);
    LCDCTL_Unlock();
}

void HAL_MonoLcdWake(void) {
    LCDCTL_Lock();
    Send(sizeof kWakeSequence, kWakeSequence);
    LCDCTL_Unlock();
}

void HAL_MonoLcdInit(void) {
    LCDCTL_Lock();
    // Selecting the reset line bypasses HAL_MonoLcdSendCommands, so the write-disable flag needs
    // its own test here. The lock is held through both waits, 6 ms in all, which keeps other
    // threads' commands out of the reset.
    if (LCDCTL_GetWriteDisable() == 0) {
        // The reset line is a bus select without data: no prefix goes out.
        SPIBUS_Select(SPIBUS_DEV_PANEL_RESET);
        OS_BusyWaitUs(kResetPulseUs);
        SPIBUS_Deselect(SPIBUS_DEV_PANEL_RESET);
        OS_BusyWaitUs(kAfterResetUs);
    }
    Send(sizeof kWakeSequence, kWakeSequence);
    Send(sizeof kInitSequence, kInitSequence);
    LCDCTL_Unlock();
}

void HAL_MonoLcdGetOps(const LCDCTL_Device** out) { *out = &kController; }

uint8_t HAL_MonoLcdGetContrast(void) { return g_contrast; }

void HAL_MonoLcdCmdRaw1(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    int32_t v = 0;
    if (!OneInt(request, reply, 255, 57, 59, &v)) return;
    LCDCTL_Command1(static_cast<uint8_t>(v));
    reply->status = SICCTM_STATUS_REPLY;
}

void HAL_MonoLcdCmdRaw2(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (request == nullptr) {
        SYSERR_Report(82, SYSERR_HERE(), 0, 0);
        return;
    }
    if (reply == nullptr) {
        SYSERR_Report(84, SYSERR_HERE(), 0, 0);
        return;
    }
    const sidata_ParamList* p = &request->params;
    // Both values are checked before anything is sent, so a bad second byte does not leave the
    // first one on the panel.
    if (!sidata_IsFlavour(p, sidata_FLAVOUR_INT_32S) || sidata_GetInt32sCount(p) != 2 ||
        !sidata_IsInt32sInRange(p, 0, 0, 255) || !sidata_IsInt32sInRange(p, 1, 0, 255)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    LCDCTL_Command2(static_cast<uint8_t>(sidata_GetInt32s(p, 0)), static_cast<uint8_t>(sidata_GetInt32s(p, 1)));
    reply->status = SICCTM_STATUS_REPLY;
}

void HAL_MonoLcdCmdContrast(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    int32_t v = 0;
    // The console accepts 0 to 63, wider than the controller's bounds; once the controller is
    // installed, 10 is passed on and reported with code 114.
    if (!OneInt(request, reply, 63, 102, 104, &v)) return;
    LCDCTL_SetContrast(static_cast<uint32_t>(v));
    reply->status = SICCTM_STATUS_REPLY;
}

void HAL_MonoLcdCmdPicture(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    int32_t v = 0;
    if (!OneInt(request, reply, 10, 191, 193, &v)) return;
    ShowPicture(v);
    reply->status = SICCTM_STATUS_REPLY;
}

void HAL_MonoLcdTestStep(void* /*unused*/) {
    if (!g_moving) return;
    for (uint32_t p = 0; p < MONO_LCD_PAGES; ++p) {
        // Bands are two pages, 16 rows, high and alternate in phase. At step 0, columns 0 to 15
        // are clear in pages 0 and 1 but filled in pages 2 and 3, which makes a checkerboard of 16
        // x 16 blocks.
        const bool even_band = ((p / 2) & 1) == 0;
        for (uint32_t c = 0; c < MONO_LCD_WIDTH; ++c) {
            const bool bit4 = ((g_step + c) & 0x10) != 0;
            g_picture[p * MONO_LCD_WIDTH + c] = bit4 == even_band ? 0xFF : 0x00;
        }
    }
    // Each step moves the pattern one column to the left. Bit 4 of the sum repeats every 32, so
    // wrapping from 31 to 0 shows no jump.
    g_step = (g_step + 1) & 0x1F;
    LCDCTL_WritePages(0, MONO_LCD_PAGES, g_picture);
}

bool HAL_MonoLcdTestTimerRunning(void) { return g_test_timer != nullptr; }
// This is the live buffer, which the next step or picture command overwrites.
const uint8_t* HAL_MonoLcdTestPicture(void) { return g_picture; }

void HAL_MonoLcdResetForTest(void) {
    g_contrast = MONO_LCD_DEFAULT_CONTRAST;
    g_shown_pages = 0;
    std::memset(g_picture, 0, sizeof g_picture);
    g_moving = false;
    g_step = 0;
    g_test_timer = nullptr;
}

}  // extern "C"
