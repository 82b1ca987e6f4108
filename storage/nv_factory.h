// Factory identity block: the board code, radio serial number, Bluetooth
// device address and identity text that the factory wrote into NOR flash
// region 0, read once at start-up into the board identity records.
//
// The block starts at byte 256 of region 0, or at byte 4096 when none is
// found at 256. Layout from the block start:
//   0..11   the words 0x2A2F6942, 0x6262456C ("*/iBbbEl"), "/*", the first
//           letter of the board code 'Q' and one further byte
//   10..41  the board code text, terminated within these 32 bytes
//   R       R = (block offset + 18 + board code length) rounded down to a
//           multiple of 4: u16 record length in 16-bit words (itself
//           included); n = 2 x length - 2 bytes follow it
//   R+12    radio serial number, low 16 bits then high 16 bits (n > 13)
//   R+32    Bluetooth device address, 6 bytes (n > 35)
//   R+38    identity text, 8 characters without terminator (n > 43)
// Numbers are big-endian 16-bit words.
// Read once in the "DATABASE task" init.
#pragma once

#include <cstdint>

inline constexpr uint32_t NV_FACTORY_REGION = 0;
inline constexpr uint32_t NV_FACTORY_BLOCK_OFFSET = 256;
inline constexpr uint32_t NV_FACTORY_BLOCK_OFFSET_ALT = 4096;

extern "C" {
// Reads the block and stores what it holds with OS_SetBoardCode,
// OS_SetFactorySerial, OS_SetBluetoothAddress and OS_SetIdentityText. No
// block: nothing is set. A refused flash read ends the reading there,
// keeping what was read. Called by the "DATABASE task" init.
void NV_ReadFactoryBlock(void);
}
