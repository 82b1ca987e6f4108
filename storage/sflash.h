// SPI serial flash driver: byte-addressed read, page program and 64 KiB
// sector erase. Every entry point serialises the tasks; an address range
// that does not lie below the device size is a fatal stop.
#pragma once

#include <cstdint>

extern "C" {
// Reads count bytes at address (address + count must be below the size).
void FLASH_SerialFlashRead(uint32_t address, void* dst, uint32_t count);
// Programs count bytes at address (bits go from 1 to 0 only).
void FLASH_SerialFlashProgram(uint32_t address, const void* src, uint32_t count);
// Erases the 64 KiB sector that holds address.
void FLASH_SerialFlashErase(uint32_t address);
}
