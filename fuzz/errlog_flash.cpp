// The error log's start-up walk, flushes, record count and JSON rendering
// on any content of its flash region.
//
// Input: a geometry byte (sector size 64 B, 256 B, 1 KiB or 8 KiB by its low
// two bits, 1..4 sectors by the next two), then the region's bytes from
// offset 0 (the rest erased). The RAM ring starts empty.
#include <cstdint>

#include "errlog_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 40000) return -1;
    fuzz::Input in(data, size);
    static const uint32_t kShifts[4] = {6, 8, 10, 13};
    const uint8_t g = in.U8();
    fuzz::SetLogRegion(kShifts[g & 3], 1 + ((g >> 2) & 3), in.rest(), in.left());
    alignas(8) static uint8_t area[20 + 1028];
    std::memset(area, 0, sizeof area);
    fuzz::RunLog(area, sizeof area, 1);
    return 0;
}
