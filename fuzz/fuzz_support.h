// Shared by the fuzz targets: a fatal stop of the firmware caused by an
// input is a finding (the stop is printed and the process aborts, which
// libFuzzer reports with the input), and small big-endian helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <plat/hooks.h>

namespace fuzz {

[[noreturn]] inline void FatalStopIsAFinding(uint32_t code, uint32_t info, uint32_t caller) {
    std::fprintf(stderr, "==fuzz== fatal stop of the firmware: code %u info 0x%08x caller 0x%08x\n",
                 static_cast<unsigned>(code), static_cast<unsigned>(info), static_cast<unsigned>(caller));
    std::fflush(stderr);
    std::abort();
}

inline void InstallFatalStopHook() { plat::SetFatalStopHook(&FatalStopIsAFinding); }

// A property the target checks failed: a finding as well.
[[noreturn]] inline void Finding(const char* what) {
    std::fprintf(stderr, "==fuzz== %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// Reads the input front to back; past its end every read gives 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() << 8 | U8()); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) << 16 | U16(); }
    size_t left() const { return size_ - pos_; }
    const uint8_t* rest() const { return data_ + pos_; }
    void Skip(size_t n) { pos_ += n < left() ? n : left(); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace fuzz
