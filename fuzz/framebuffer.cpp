// Screen updates (0x1CB3) from a remote display unit as the mirror's frame
// buffer receives them: any header, piece numbering and length field, any
// compressed payload, pieces gathered across messages.
//
// Input: steps of an op byte (low 2 bits the op, the rest n):
//   0, 2  an update message: count, index, a 16-bit length field, then a
//         16-bit size (low 11 bits) of the payload the message carries, taken
//         from the input; bit 1 of the op is the full-frame flag
//   1     a message of n % 18 bytes, shorter than an update's header
//   3     a frame of up to 1024 input bytes, compressed as a full-frame
//         update and sent in pieces of n x 40 bytes (1282 for n = 0)
// Findings: a fatal stop, a read or write outside a message or the frame
// buffer's blocks (AddressSanitizer), and a well-formed full-frame update
// (op 3) whose frame the mirror does not show afterwards.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board_run.h"
#include "drivers/lcdctl.h"
#include "drivers/mono_lcd.h"
#include "drivers/hal_display.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_display.h"
#include "mmi/uimmi_framebuffer.h"
#include "system/be_bytes.h"
#include "system/util_rle.h"

namespace {

const uint8_t* g_data;
size_t g_size;

// A message of exactly `size` bytes (at least its 12-byte head), so that a
// read past it is seen; addressed from the remote unit to this radio.
uint8_t* NewMessage(size_t size) {
    const size_t room = std::max<size_t>(size, 12);
    auto* m = new uint8_t[room]();
    const OS_Message head{static_cast<uint16_t>(size), UIMMI_MSG_SCREEN_UPDATE, OS_MSG_KIND_HEAP_BUILT};
    std::memcpy(m, &head, sizeof head);
    m[8] = OS_GetLocalNodeId();
    m[10] = 5;
    m[11] = 2;
    return m;
}

void Receive(uint8_t* m) {
    UIMMI_ReceiveFrameUpdate(reinterpret_cast<const OS_Message*>(m));
    delete[] m;
}

void Update(bool full, uint8_t count, uint8_t index, uint16_t length_field, const uint8_t* payload, size_t n) {
    uint8_t* m = NewMessage(UIMMI_SCREEN_UPDATE_PAYLOAD_AT + n);
    m[12] = full ? 1 : 0;
    m[13] = count;
    m[14] = index;
    be::Put16(m + 16, length_field);
    if (n > 0) std::memcpy(m + UIMMI_SCREEN_UPDATE_PAYLOAD_AT, payload, n);
    Receive(m);
}

// A whole frame, compressed and sent as the sender does; afterwards the
// mirror must show it.
void SendFrame(fuzz::Input& in, uint32_t n) {
    const UIMMI_FrameBuffer* fb = UIMMI_GetFrameBufferForTest();
    std::vector<uint8_t> frame(fb->size, 0);
    const size_t k = std::min<size_t>(frame.size(), in.left());
    if (k > 0) std::memcpy(frame.data(), in.rest(), k);
    in.Skip(k);
    std::vector<uint8_t> packed(UTIL_RleMaxCompressedSize(fb->size));
    packed.resize(UTIL_RleCompress(frame.data(), packed.data(), fb->size));
    const size_t piece = n == 0 ? UIMMI_SCREEN_UPDATE_MAX_PAYLOAD : std::min<size_t>(n * 40, UIMMI_SCREEN_UPDATE_MAX_PAYLOAD);
    const size_t count = (packed.size() + piece - 1) / piece;
    if (count == 0 || count > 255) return;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = i * piece;
        const size_t length = std::min(piece, packed.size() - at);
        Update(true, static_cast<uint8_t>(count), static_cast<uint8_t>(i + 1), static_cast<uint16_t>(length),
               packed.data() + at, length);
    }
    if (std::memcmp(fb->frame, frame.data(), fb->size) != 0) {
        fuzz::Finding("a well-formed full-frame update is not what the mirror shows");
    }
}

void Body() {
    LCDCTL_ResetForTest();
    HAL_MonoLcdResetForTest();
    HAL_DisplayResetForTest();
    UIMMI_DisplayResetForTest();
    UIMMI_FrameBufferResetForTest();
    UIMMI_StartDisplay();
    UIMMI_FrameBufferInit();
    UIMMI_SetEngineStateForTest(0);
    fuzz::Input in(g_data, g_size);
    while (in.left() > 0) {
        const uint8_t op = in.U8();
        const uint32_t n = op >> 2;
        switch (op & 3) {
            case 1: Receive(NewMessage(n % UIMMI_SCREEN_UPDATE_PAYLOAD_AT)); break;
            case 3: SendFrame(in, n); break;
            default: {
                const uint8_t count = in.U8();
                const uint8_t index = in.U8();
                const uint16_t length_field = in.U16();
                const size_t k = std::min<size_t>(in.U16() & 0x7FF, in.left());
                Update((op & 2) != 0, count, index, length_field, in.rest(), k);
                in.Skip(k);
                break;
            }
        }
        // The mirroring timer's calls, and whatever went to the "PERS task".
        fuzz::RunCalls(OS_TASK_UIMMI_ENGINE);
        fuzz::RunCalls(OS_TASK_PERS);
    }
    UIMMI_DeleteMirrorTimer();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    spine::MapRam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunOnBoard(Body);
    return 0;
}
