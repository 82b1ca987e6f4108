// Bytes arriving from a MAP27 data terminal: the receive machine's hunt for
// the frame start, unstuffing, header and data fields and the frame check.
//
// Input: the received bytes. Every frame the machine accepts is encoded
// again and must be accepted by a fresh receiver at its last byte, with the
// same header and data; a frame never holds more than the largest LT data.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "trunked_app/map27/map27_frames.h"

namespace {

MAP27_Receiver g_rx;
MAP27_Receiver g_again;

void CheckRoundTrip(const MAP27_Receiver& rx) {
    if (rx.type == MAP27_TYPE_LT && rx.length > MAP27_MAX_DATA) fuzz::Finding("frame longer than the largest LT");
    const uint32_t length = rx.type == MAP27_TYPE_LT ? rx.length : 0;
    std::vector<uint8_t> wire(MAP27_FrameBytesMax(length));
    const uint32_t n = MAP27_EncodeFrame(rx.type, rx.field1, rx.field2, rx.field3, rx.data, length, wire.data());
    if (n > wire.size()) fuzz::Finding("encoder wrote past its bound");
    MAP27_RxReset(&g_again);
    for (uint32_t i = 0; i < n; ++i) {
        const bool done = MAP27_RxByte(&g_again, wire[i]);
        if (done != (i + 1 == n)) fuzz::Finding("re-encoded frame not accepted at its last byte");
    }
    // Only an LT carries data (the data fields of other frames are stale).
    const bool data_differs =
        rx.type == MAP27_TYPE_LT && (g_again.length != length || std::memcmp(g_again.data, rx.data, length) != 0);
    if (g_again.type != rx.type || g_again.field1 != rx.field1 || g_again.field2 != rx.field2 ||
        g_again.field3 != rx.field3 || data_differs) {
        fuzz::Finding("re-encoded frame differs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return -1;
    MAP27_RxReset(&g_rx);
    for (size_t i = 0; i < size; ++i) {
        if (MAP27_RxByte(&g_rx, data[i])) CheckRoundTrip(g_rx);
    }
    return 0;
}
