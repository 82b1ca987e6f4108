// The MMI's frame buffer and display mirroring (see the header).
#include "mmi/uimmi_framebuffer.h"

#include <cstring>

#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_display.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_rle.h"

namespace {

// Keeps a copy of the drawn display and mirrors it as compressed differences. Drawn frames are
// copied in and, in the error display state only, XORed with a shadow of the last frame,
// run-length packed and sent in numbered pieces. The receiving side gathers the pieces, unpacks
// them, XORs them with its own shadow and redraws the LCD, so both shadows must stay equal. A
// periodic timer asks for a full frame, which restarts both from zero. UIMMI_FrameBufferInit must
// run before anything is sent or received.
UIMMI_FrameBuffer g_fb = {};
OS_Timer* g_timer = nullptr;
// Makes the next update a full one. The timer sets it, and sending or receiving a full frame
// clears it.
bool g_full_frame = false;
bool g_received = false;
uint16_t g_gathered = 0;  // bytes of a screen update gathered in the packed buffer

bool Exists() { return g_fb.frame != nullptr; }

void MirrorExpired(void* /*payload*/) {
    g_full_frame = true;
    // Restarts the timer for the next period. The null test matters because an expiry already
    // posted can run after the timer has been deleted. Nothing is sent here: the full frame goes
    // out with the next drawn frame.
    if (g_timer != nullptr) OS_TimerStart(g_timer, UIMMI_MIRROR_PERIOD_MS);
}

// Alarm context: only posts.
void MirrorAlarm() { OS_PostCall(OS_TASK_UIMMI_ENGINE, MirrorExpired); }

// The message has a fixed size, so length must not exceed UIMMI_SCREEN_UPDATE_MAX_PAYLOAD. The
// index counts from 1, and the real payload length travels big-endian at byte 16.
void SendPiece(bool full, uint8_t count, uint8_t index, const uint8_t* data, uint32_t length) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* m = PERS_NewHeapRequest(UIMMI_SCREEN_UPDATE_BYTES, UIMMI_MSG_SCREEN_UPDATE,
                                     PERS_NodeAddress{own, 0, own, OS_GetLocalSubAddress()});
    m[12] = full ? 1 : 0;
    m[13] = count;
    m[14] = index;
    be::Put16(m + 16, static_cast<uint16_t>(length));
    std::memcpy(m + UIMMI_SCREEN_UPDATE_PAYLOAD_AT, data, length);
    OS_ForwardMessage(OS_TASK_PERS, UIMMI_MSG_SCREEN_UPDATE, reinterpret_cast<OS_Message*>(m));
}

// A piece that cannot be gathered drops the whole update.
void DropUpdate(uint32_t length) {
    SYSERR_Report(481, SYSERR_HERE(), length, g_gathered);
    g_gathered = 0;
}

}  // namespace

extern "C" {

void UIMMI_FrameBufferInit(void) {
    // A second call without a reset is fatal, as it would lose the buffers already allocated.
    if (g_fb.frame != nullptr || g_fb.row != nullptr || g_fb.shadow != nullptr || g_fb.diff != nullptr ||
        g_fb.packed != nullptr) {
        SYSERR_Fatal(0, 0, SYSERR_CALLER());
    }
    const uint32_t width = UIMMI_GetDisplayWidth();
    const uint32_t rows = UIMMI_GetDisplayHeightBytes();
    g_fb.width = width;
    g_fb.rows = rows;
    g_fb.size = width * rows;
    // Leaves room for packed data that grows: one extra byte per 256, plus one. A frame of 1024
    // bytes gets 1029.
    g_fb.work_size = (g_fb.size * 257u) / 256u + 1u;
    // Asks for at least one byte even for an empty display, since a non-null frame pointer is what
    // marks the buffers as existing.
    const uint32_t size = g_fb.size != 0 ? g_fb.size : 1;
    g_fb.frame = static_cast<uint8_t*>(OS_Calloc(1, size));
    g_fb.row = static_cast<uint8_t**>(OS_Calloc(rows != 0 ? rows : 1, sizeof(uint8_t*)));
    for (uint32_t r = 0; r < rows; ++r) g_fb.row[r] = g_fb.frame + r * width;
    g_fb.shadow = static_cast<uint8_t*>(OS_Calloc(1, size));
    g_fb.diff = static_cast<uint8_t*>(OS_Calloc(1, g_fb.work_size));
    g_fb.packed = static_cast<uint8_t*>(OS_Calloc(1, g_fb.work_size));
    g_full_frame = false;
    g_gathered = 0;
    g_timer = OS_TimerCreateCall(MirrorAlarm);
    OS_TimerStart(g_timer, UIMMI_MIRROR_PERIOD_MS);
    // Registered last, when all the buffers a drawn frame needs are in place.
    HAL_RegisterFrameObserver(UIMMI_OnFrameDrawn);
}

void UIMMI_FrameBufferClearShadow(void) {
    if (!Exists()) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    std::memset(g_fb.shadow, 0, g_fb.size);
    UIMMI_CopyFrameToLcd(g_fb.row, g_fb.rows, g_fb.width);
}

void UIMMI_DeleteMirrorTimer(void) {
    if (OS_TimerIsValid(g_timer)) OS_TimerDelete(&g_timer);
}

void UIMMI_OnFrameDrawn(const HAL_DrawnFrame* frame) {
    if (!Exists() || frame == nullptr || frame->data == nullptr) return;
    const uint32_t width = frame->width < g_fb.width ? frame->width : g_fb.width;
    const uint32_t rows = frame->rows < g_fb.rows ? frame->rows : g_fb.rows;
    // Copies only the part common to both sizes but steps through the source by its own width. A
    // 160-byte row drawn into a 128-byte buffer gives its first 128 bytes, and the next row starts
    // at 160.
    for (uint32_t r = 0; r < rows; ++r) std::memcpy(g_fb.row[r], frame->data + r * frame->width, width);
    UIMMI_SendFrameUpdate();
}

void UIMMI_SendFrameUpdate(void) {
    if (UIMMI_GetEngineState() != UIMMI_ENGINE_ERROR_DISPLAY) return;
    if (!Exists()) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    const bool full = g_full_frame;
    if (full) {
        g_full_frame = false;
        // With a zero shadow the difference is the frame itself. The receiver clears its shadow on
        // the full flag, so it recovers even from lost updates.
        std::memset(g_fb.shadow, 0, g_fb.size);
    }
    bool changed = false;
    for (uint32_t i = 0; i < g_fb.size; ++i) {
        // Example: frame 0x3C over shadow 0x0F gives 0x33, and the receiver gets 0x3C back from
        // 0x33 XOR 0x0F.
        g_fb.diff[i] = static_cast<uint8_t>(g_fb.frame[i] ^ g_fb.shadow[i]);
        g_fb.shadow[i] = g_fb.frame[i];
        changed = changed || g_fb.diff[i] != 0;
    }
    if (!changed) return;
    const uint32_t packed = UTIL_RleCompress(g_fb.diff, g_fb.packed, g_fb.size);
    // A frame larger than the panel's can compress to more than one
    // message holds: it goes in pieces, which the receiver gathers.
    const uint32_t count = (packed + UIMMI_SCREEN_UPDATE_MAX_PAYLOAD - 1) / UIMMI_SCREEN_UPDATE_MAX_PAYLOAD;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = i * UIMMI_SCREEN_UPDATE_MAX_PAYLOAD;
        const uint32_t length = packed - at < UIMMI_SCREEN_UPDATE_MAX_PAYLOAD ? packed - at : UIMMI_SCREEN_UPDATE_MAX_PAYLOAD;
        SendPiece(full, static_cast<uint8_t>(count), static_cast<uint8_t>(i + 1), g_fb.packed + at, length);
    }
}

void UIMMI_ReceiveFrameUpdate(const OS_Message* msg) {
    if (!Exists()) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    // Checked before any of the fields below are read from the message.
    if (msg->length < UIMMI_SCREEN_UPDATE_PAYLOAD_AT) {
        DropUpdate(0);
        return;
    }
    const bool full = b[12] != 0;
    const uint8_t count = b[13], index = b[14];
    const uint32_t length = be::Get16(b + 16);
    // The payload must lie inside its message and the gathered update
    // inside the work buffer.
    if (length > UIMMI_SCREEN_UPDATE_MAX_PAYLOAD || UIMMI_SCREEN_UPDATE_PAYLOAD_AT + length > msg->length ||
        count == 0 || index == 0 || index > count) {
        DropUpdate(length);
        return;
    }
    // Piece 1 restarts the gathering and overwrites anything left from an unfinished update. Later
    // pieces are appended in order of arrival.
    const uint32_t at = index == 1 ? 0 : g_gathered;
    if (at + length > g_fb.work_size) {
        DropUpdate(length);
        return;
    }
    std::memcpy(g_fb.packed + at, b + UIMMI_SCREEN_UPDATE_PAYLOAD_AT, length);
    g_gathered = static_cast<uint16_t>(at + length);
    // The update is applied only once the last piece is in; until then the frame and shadow stay
    // unchanged.
    if (index != count) return;
    const uint32_t total = g_gathered;
    g_gathered = 0;

    // Goes in as the room in the difference buffer and comes back as the number of bytes produced.
    uint32_t produced = g_fb.size;
    const uint32_t consumed = UTIL_RleDecompress(g_fb.packed, g_fb.diff, total, &produced);
    if (consumed != total) SYSERR_Report(481, SYSERR_HERE(), consumed, total);
    if (produced != g_fb.size) SYSERR_Report(482, SYSERR_HERE(), produced, g_fb.size);
    if (produced < g_fb.size) std::memset(g_fb.diff + produced, 0, g_fb.size - produced);  // nothing stale applied

    if (full) std::memset(g_fb.shadow, 0, g_fb.size);
    for (uint32_t i = 0; i < g_fb.size; ++i) {
        const uint8_t now = static_cast<uint8_t>(g_fb.diff[i] ^ g_fb.shadow[i]);
        g_fb.frame[i] = now;
        g_fb.shadow[i] = now;
    }
    UIMMI_CopyFrameToLcd(g_fb.row, g_fb.rows, g_fb.width);
    // A full frame from the other side replaces a pending one here and restarts the period.
    if (full) {
        g_full_frame = false;
        if (g_timer != nullptr) OS_TimerStart(g_timer, UIMMI_MIRROR_PERIOD_MS);
    }
    g_received = true;
}

uint32_t UIMMI_FrameReceived(void) { return g_received ? 1 : 0; }

const UIMMI_FrameBuffer* UIMMI_GetFrameBufferForTest(void) { return &g_fb; }
uint32_t UIMMI_IsFullFramePendingForTest(void) { return g_full_frame ? 1 : 0; }
void UIMMI_MirrorTimerStepForTest(void) { MirrorExpired(nullptr); }

void UIMMI_FrameBufferResetForTest(void) {
    g_fb = {};
    g_timer = nullptr;
    g_full_frame = false;
    g_received = false;
    g_gathered = 0;
}

}  // extern "C"
