// The error log's start on any content of its retained-RAM area (the head
// and the ring a warm restart keeps), over a formatted flash log.
//
// Input: the area's bytes (the 20-byte head, then the ring of 1028 bytes;
// head fields in the host's byte order as they lie in RAM; missing bytes 0).
#include <cstdint>
#include <vector>

#include "errlog_support.h"

namespace {
constexpr uint32_t kShift = 10;
constexpr uint32_t kCount = 4;
constexpr size_t kArea = 20 + 1028;  // head and ring
std::vector<uint8_t> g_formatted;  // header and this firmware's version record
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    // A blank region formatted by the log itself.
    fuzz::SetLogRegion(kShift, kCount, nullptr, 0);
    alignas(8) static uint8_t area[kArea];
    SYSERR_ResetForTest();
    SYSERR_LogSetFlash(fuzz::LogFlash());
    SYSERR_LogInit(area, sizeof area, 1);
    fuzz::PumpLog();
    SYSERR_LogResetForTest();
    SYSERR_LogSetFlash(nullptr);
    g_formatted = fuzz::g_log.bytes;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kArea) return -1;
    fuzz::SetLogRegion(kShift, kCount, g_formatted.data(), g_formatted.size());
    // The area in static memory (the log keeps 32-bit pointers into it), in
    // whole 8-byte units as the retained RAM gives it; the sanitizer sees any
    // access past its end.
    alignas(8) static uint8_t area[kArea];
    std::memset(area, 0, sizeof area);
    std::memcpy(area, data, size);
    fuzz::RunLog(area, sizeof area, 0);
    return 0;
}
