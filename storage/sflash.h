// SPI serial flash driver: byte-addressed read, page program and 64 KiB
// sector erase. Every entry point serialises the tasks; an address range
// that does not lie below the device size is a fatal stop.
//
// The device sits behind a one-register SPI master (0x80000200): 0x100 | b
// queues a byte, 0x200 turns the transfer to reception, 0 ends it; a read
// returns a received byte in bits 0-7 with bit 8 set. At start-up the size
// is probed from the device's SFDP tables (2 MiB without them) and any
// block protection is cleared.
#pragma once

#include <cstdint>

inline constexpr uint32_t SF_MASTER_REGISTER = 0x80000200;
inline constexpr uint32_t SF_DEFAULT_SIZE = 0x200000;  // until the probe, and without SFDP
inline constexpr uint32_t SF_MIN_SIZE = 0x80000;       // the probe accepts sizes above 0x7FFFF ..
inline constexpr uint32_t SF_MAX_SIZE = 0x1000000;     // .. up to 16 MiB
inline constexpr uint32_t SF_PAGE_BYTES = 256;
inline constexpr uint32_t SF_SECTOR_BYTES = 0x10000;
inline constexpr uint32_t SF_MAX_IN_FLIGHT = 7;

// Command bytes.
inline constexpr uint8_t SF_CMD_READ = 0x03;
inline constexpr uint8_t SF_CMD_PAGE_PROGRAM = 0x02;
inline constexpr uint8_t SF_CMD_SECTOR_ERASE = 0xD8;
inline constexpr uint8_t SF_CMD_WRITE_ENABLE = 0x06;
inline constexpr uint8_t SF_CMD_READ_STATUS = 0x05;
inline constexpr uint8_t SF_CMD_WRITE_STATUS = 0x01;
inline constexpr uint8_t SF_CMD_READ_SFDP = 0x5A;

inline constexpr uint8_t SF_STATUS_BUSY = 0x01;
inline constexpr uint8_t SF_STATUS_PROTECT_BITS = 0x9C;  // status-register and block protect

extern "C" {
// Reads count bytes at address (address + count must be below the size).
void FLASH_SerialFlashRead(uint32_t address, void* dst, uint32_t count);
// Programs count bytes at address (bits go from 1 to 0 only).
void FLASH_SerialFlashProgram(uint32_t address, const void* src, uint32_t count);
// Erases the 64 KiB sector that holds address.
void FLASH_SerialFlashErase(uint32_t address);

// Start-up (from cyg_user_start): creates the lock, then probes.
void SF_Init(void);
// Size from SFDP (fatal stop on a malformed table or a size outside
// 512 KiB..16 MiB), then block protection cleared.
void SF_Probe(void);
// The device size in bytes.
uint32_t SF_GetSize(void);

// The operations below run without the lock.
// One transaction: commandAndAddress (command in the top byte, a 24-bit
// address below; 0 = none) as 4 bytes, then the tx bytes, then rxCount
// bytes read into rx.
void SF_Transfer(uint32_t commandAndAddress, const uint8_t* tx, uint32_t txCount, uint8_t* rx, uint32_t rxCount);
// Reads the status until the busy bit is clear (no time limit).
void SF_WaitReady(void);
void SF_EraseSector(uint32_t address);
void SF_Read(uint32_t address, void* dst, uint32_t count);
void SF_Program(uint32_t address, const void* src, uint32_t count);
}
