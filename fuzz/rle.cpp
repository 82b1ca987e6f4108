// Run-length decoder on any coded stream, and the coder's round trip.
//
// Input: u16 room (the decoder's output size), then the coded stream; the
// whole input is also coded and decoded back.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "system/util_rle.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return -1;
    fuzz::Input in(data, size);
    const uint32_t room = in.U16();
    {
        // Exactly room bytes: a write past them is caught by the sanitizer.
        std::vector<uint8_t> coded(in.rest(), in.rest() + in.left());
        std::vector<uint8_t> out(room);
        uint32_t out_size = room;
        const uint32_t consumed =
            UTIL_RleDecompress(coded.data(), out.data(), static_cast<uint32_t>(coded.size()), &out_size);
        if (consumed > coded.size()) fuzz::Finding("decoder consumed more than its input");
        if (out_size > room) fuzz::Finding("decoder wrote more than its room");
        if (coded.empty() != (consumed == 0)) fuzz::Finding("decoder consumed nothing of a stream");
    }
    {
        const auto n = static_cast<uint32_t>(size);
        std::vector<uint8_t> coded(UTIL_RleMaxCompressedSize(n));
        const uint32_t m = UTIL_RleCompress(data, coded.data(), n);
        if (m > coded.size()) fuzz::Finding("coded form longer than its bound");
        coded.resize(m);
        std::vector<uint8_t> back(n);
        uint32_t back_size = n;
        const uint32_t consumed = UTIL_RleDecompress(coded.data(), back.data(), m, &back_size);
        if (consumed != m || back_size != n || (n != 0 && std::memcmp(back.data(), data, n) != 0)) {
            fuzz::Finding("coder round trip differs");
        }
    }
    return 0;
}
