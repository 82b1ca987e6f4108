// Stand-in for the protection-register access of the NOR flash driver, for
// programs linked without the driver's own routines: the 16-byte user area
// and its lock word are kept in RAM with the device's rules (erased bytes are
// 0xFF, programming only clears bits, whole 16-bit words, nothing is
// programmed once the area is locked). The contents start erased at every
// start. The definitions are weak: the driver's routines take their place
// wherever they are linked.
#include <array>
#include <cstdint>

#include "storage/flash.h"

namespace {

constexpr uint16_t kUserLockedBit = 0x0002;

struct OtpArea {
    std::array<uint8_t, FLASH_OTP_USER_BYTES> bytes;
    uint16_t lock_word;
};

constexpr OtpArea ErasedArea() {
    OtpArea a{};
    a.bytes.fill(0xFF);
    a.lock_word = 0xFFFF;
    return a;
}

constinit OtpArea g_otp = ErasedArea();

bool InArea(uint32_t offset, uint32_t count) {
    return offset <= FLASH_OTP_USER_BYTES && count <= FLASH_OTP_USER_BYTES - offset;
}

bool Locked() { return (g_otp.lock_word & kUserLockedBit) == 0; }

}  // namespace

extern "C" __attribute__((weak)) bool FLASH_OtpWrite(uint32_t offset, uint32_t count, const void* src) {
    if (!InArea(offset, count) || offset % 2 != 0 || count % 2 != 0) return false;
    if (Locked()) return false;  // the device refuses to program a locked area
    const auto* s = static_cast<const uint8_t*>(src);
    for (uint32_t i = 0; i < count; ++i) {
        g_otp.bytes[offset + i] = static_cast<uint8_t>(g_otp.bytes[offset + i] & s[i]);
    }
    return true;
}

extern "C" __attribute__((weak)) bool FLASH_OtpRead(uint32_t offset, uint32_t count, void* dst) {
    if (!InArea(offset, count)) return false;
    auto* d = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < count; ++i) d[i] = g_otp.bytes[offset + i];
    return true;
}

extern "C" __attribute__((weak)) bool FLASH_OtpLock(void) {
    g_otp.lock_word = static_cast<uint16_t>(g_otp.lock_word & FLASH_OTP_LOCK_VALUE);
    return true;
}

extern "C" __attribute__((weak)) bool FLASH_OtpIsLocked(uint32_t offset, uint32_t count) {
    return InArea(offset, count) && Locked();
}
