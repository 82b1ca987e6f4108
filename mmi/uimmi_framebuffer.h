// The MMI's 1-bit copy of the screen and its mirroring: every frame the
// display driver draws is copied here; in engine state 11 the difference to
// the last frame sent goes to a remote display as a compressed screen
// update (0x1CB3), and updates received from one are applied here and
// copied to the panel. A complete frame goes out at least every 15 s.
// Runs in the "UIMMI_ENGINE task"; the mirroring timer's expiry only posts.
#pragma once

#include <cstdint>

#include "drivers/hal_display.h"
#include "system/os_msg.h"

inline constexpr uint32_t UIMMI_MIRROR_PERIOD_MS = 15000;
inline constexpr uint32_t UIMMI_SCREEN_UPDATE_PAYLOAD_AT = 18;
inline constexpr uint32_t UIMMI_SCREEN_UPDATE_MAX_PAYLOAD = 1282;

// Byte rows of width bytes, each byte 8 vertical dots.
struct UIMMI_FrameBuffer {
    uint8_t* frame;     // width x rows bytes
    uint8_t** row;      // one pointer per byte row into frame
    uint8_t* shadow;    // the last frame sent or received
    uint8_t* diff;      // work buffer: difference
    uint8_t* packed;    // work buffer: compressed data
    uint32_t width;
    uint32_t rows;
    uint32_t size;      // width x rows
    uint32_t work_size; // (size x 257) / 256 + 1
};

extern "C" {
// Once, at the engine's start: the buffers from the heap, the mirroring
// timer started, and the frame observer registered with the display driver.
// A second call while buffers exist is a fatal stop.
void UIMMI_FrameBufferInit(void);
// Clears the shadow copy (the next update is complete) and copies the frame
// to the panel.
void UIMMI_FrameBufferClearShadow(void);
void UIMMI_DeleteMirrorTimer(void);
// The frame observer: copies the frame in, then sends the update.
void UIMMI_OnFrameDrawn(const HAL_DrawnFrame* frame);
void UIMMI_SendFrameUpdate(void);
void UIMMI_ReceiveFrameUpdate(const OS_Message* msg);  // 0x1CB3
uint32_t UIMMI_FrameReceived(void);

// ---- test hooks
const UIMMI_FrameBuffer* UIMMI_GetFrameBufferForTest(void);
uint32_t UIMMI_IsFullFramePendingForTest(void);
// The mirroring timer's expiry as the engine task runs it.
void UIMMI_MirrorTimerStepForTest(void);
void UIMMI_FrameBufferResetForTest(void);
}
