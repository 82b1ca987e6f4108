// Display contrast and the MMI's display wrappers.
#include "drivers/panel_display.h"

#include "drivers/board_ctrl.h"
#include "drivers/io_lines.h"
#include "drivers/lcdctl.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Turns a contrast level and single up or down steps into the panel controller's contrast value,
// and passes start, sleep, refresh and wake on to that controller. Set-up and steps share one
// stored value, which is clamped to the controller's bounds before it is sent. Each step posts its
// outcome to the UIMMI_ENGINE task. After DISP_Start the display stays asleep until DISP_Wake, and
// a refresh does nothing until a frame buffer is set.
constexpr int8_t kContrastStart = 31;
constexpr uint8_t kLevelFallback = 50;
constexpr uint32_t kDisplayLightPin = 255;  // the optional display light is not fitted on this board

struct State {
    int8_t reg;
    uint8_t level;
    bool suspended;
    const uint8_t* frame;
};
State g{kContrastStart, DISP_LEVEL_DEFAULT, false, nullptr};

void Apply() {
    if (g.suspended) return;
    const int8_t lo = LCDCTL_GetLowerBound(), hi = LCDCTL_GetUpperBound();
    // Only the value sent is clamped; a saved value outside the bounds stays in g.reg until the
    // next step.
    const int8_t v = g.reg < lo ? lo : g.reg > hi ? hi : g.reg;
    LCDCTL_SetContrast(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

void SendResult(uint8_t changed) {
    struct {
        OS_Message header;
        uint8_t changed;
        uint8_t unused[3];
    } m{{12, DISP_MSG_CONTRAST_RESULT, OS_MSG_KIND_QUEUED}, changed, {0, 0, 0}};
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, &m.header);
}

void Step(int delta) {
    const int8_t lo = LCDCTL_GetLowerBound(), hi = LCDCTL_GetUpperBound();
    // An int, so a step from 127 or -128 cannot overflow. Beyond a bound, g.reg takes the bound,
    // nothing is sent to the panel and the result is 0.
    const int next = g.reg + delta;
    if (next > hi || next < lo) {
        g.reg = next > hi ? hi : lo;
        SendResult(0);
        return;
    }
    g.reg = static_cast<int8_t>(next);
    Apply();
    SendResult(1);
}

}  // namespace

extern "C" {

// ---- contrast

void DISP_ContrastSetUp(uint8_t level) {
    int8_t stored = 0;
    // A saved value wins over the level and leaves g.level as it was.
    if (NV_ReadItem(DISP_SETTINGS_ITEM_CONTRAST, &stored, sizeof stored)) {
        g.reg = stored;
        return;
    }
    if (level == DISP_LEVEL_DEFAULT) {
        level = DB_IsLoaded(2) ? static_cast<uint8_t>(DB_ReadParam(nullptr, DISP_CONTRAST_PARAM, 0, 0, 32, 0, 0))
                               : kLevelFallback;
    }
    // Kept with the default already resolved, for use by a later reload.
    g.level = level;
    const int32_t l = level > 100 ? 100 : level;
    const int32_t lo = LCDCTL_GetLowerBound(), hi = LCDCTL_GetUpperBound();
    // Two straight lines meet at level 50 = 31. With bounds 0 and 63, level 75 gives 25 * 32 / 50
    // + 31 = 47 and level 25 gives 25 * 31 / 50 = 15, rounded down.
    const int32_t v = l > 50 ? (l - 50) * (hi - 31) / 50 + 31 : l * (31 - lo) / 50 + lo;
    g.reg = static_cast<int8_t>(v);
}

void DISP_ContrastCommand(uint32_t command) {
    switch (command) {
        case DISP_CONTRAST_UP: Step(1); break;
        case DISP_CONTRAST_DOWN: Step(-1); break;
        case DISP_CONTRAST_SAVE:
            if (NV_Begin()) {
                NV_WriteItem(DISP_SETTINGS_ITEM_CONTRAST, &g.reg, sizeof g.reg);
                NV_Commit(nullptr);
            }
            break;
        case DISP_CONTRAST_RELOAD:
            // Steps made since the last save are lost here.
            DISP_ContrastSetUp(g.level);
            Apply();
            break;
        default: break;
    }
}

void DISP_ContrastMin(void) {
    LCDCTL_SetContrast(static_cast<uint32_t>(static_cast<int32_t>(LCDCTL_GetLowerBound())));
    // From now on Apply sends nothing: steps still change g.reg and post results, but only
    // DISP_WriteContrast reaches the panel.
    g.suspended = true;
}

void DISP_Info(DISP_Description* out) {
    *out = DISP_Description{0, 0, 0, 0, 1};
    if (BOARD_GetOptionFlag() == 0) return;
    out->word0 = 0x80003C;
    out->word1 = 0xFC00FC;
    out->present = 1;
    out->contrast_span = static_cast<uint8_t>(LCDCTL_GetUpperBound() - LCDCTL_GetLowerBound());
}

int8_t DISP_GetContrastRegister(void) { return g.reg; }
uint8_t DISP_GetContrastLevel(void) { return g.level; }

// ---- display wrappers

void DISP_Start(void) {
    LCDCTL_Init();
    LCDCTL_Start();
    LCDCTL_Sleep();
}

void DISP_SetFrameBuffer(const uint8_t* frame) {
    if (frame == nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    // Only the pointer is kept, so the buffer must stay valid until DISP_Release or the next
    // buffer.
    g.frame = frame;
}

void DISP_Release(void) {
    g.frame = nullptr;
    LCDCTL_Sleep();
}

void DISP_Refresh(void) {
    if (g.frame != nullptr) LCDCTL_WritePages(0, 8, g.frame);
}

void DISP_Wake(uint8_t level) {
    LCDCTL_Start();
    DISP_ContrastSetUp(level);
    Apply();
}

void DISP_SetWriteDisable(uint8_t flag) { LCDCTL_SetWriteDisable(flag); }

void DISP_WriteContrast(int32_t value) { LCDCTL_SetContrast(static_cast<uint32_t>(value)); }

uint32_t DISP_GetContrastSteps(void) { return LCDCTL_GetContrastSteps(); }

void DISP_SetDisplayLight(uint32_t on) {
    if (on != 0) {
        IO_SetPinHigh(kDisplayLightPin);
    } else {
        IO_SetPinLow(kDisplayLightPin);
    }
}

void DISP_ResetForTest(void) { g = State{kContrastStart, DISP_LEVEL_DEFAULT, false, nullptr}; }

}  // extern "C"
