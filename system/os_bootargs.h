// Layout of the argument block shared with the boot loader at the start of
// RAM, and the persistent-RAM validity byte that lies in the same area.
// The block is parsed once in cyg_user_start, before the tasks run
// (os_time.h); the values are read from any task afterwards.
#pragma once

#include <cstdint>

namespace bootargs {
inline constexpr uint32_t kBlock = 0x40000000;
inline constexpr uint32_t kCountOffset = 0x000;
inline constexpr uint32_t kArrayPtrOffset = 0x004;
inline constexpr uint32_t kStringPtrOffset = 0x008;
inline constexpr uint32_t kArrayOffset = 0x00C;
inline constexpr uint32_t kMaxArgs = 10;           // plus a terminating null pointer
inline constexpr uint32_t kArrayEndOffset = 0x038;  // the u32 after the pointers
inline constexpr uint32_t kStringsOffset = 0x03C;
inline constexpr uint32_t kStringsLimit = 0x1FF;    // a string must end before this offset
inline constexpr uint32_t kValidityOffset = 0x204;
inline constexpr uint32_t kArrayAddress = kBlock + kArrayOffset;       // 0x4000000C
inline constexpr uint32_t kStringAreaAddress = kBlock + kArrayEndOffset;  // 0x40000038
}  // namespace bootargs

extern "C" {
// 1 when the block set the flag character at start (not absent, not the
// loader's empty-field '-'), else 0.
uint8_t OS_GetBootStartFlag(void);
}
