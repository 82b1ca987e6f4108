// NOR flash driver: the region table, bounds-checked reads, synchronous
// program and erase, the program/erase job queue served in the "DATABASE
// task", and the one-time-programmable protection register.
//
// The device (4 MiB, 16-bit words) is mapped at CPU address 0: a device
// offset is also its CPU address. Users address it only as (region, sector,
// offset). Every command sequence runs in the *Ram routines with interrupts
// masked; a read or program issued while an erase runs suspends the erase and
// resumes it afterwards; a program issued while another program runs waits.
// Reads and synchronous program and erase: any task; queued jobs run and
// complete in the "DATABASE task".
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"
#include "system/os_task.h"

// ---- region table

inline constexpr uint32_t FLASH_REGION_COUNT = 10;
inline constexpr uint32_t FLASH_DEVICE_BYTES = 0x400000;
inline constexpr uint32_t FLASH_BASE_ADDRESS = 0x00000000;

// One constant row of the region table.
struct FLASH_Region {
    uint32_t device_offset;
    uint8_t sector_shift;  // log2 of the sector size
    uint8_t sector_count;
    uint8_t bank;          // 0 in every row; compared with a pending job's bank
};
static_assert(sizeof(FLASH_Region) == 8);

// ---- device status register (16-bit read in status mode)

inline constexpr uint16_t FLASH_STATUS_READY = 1u << 7;
inline constexpr uint16_t FLASH_STATUS_ERASE_SUSPENDED = 1u << 6;
inline constexpr uint16_t FLASH_STATUS_ERASE_ERROR = 1u << 5;
inline constexpr uint16_t FLASH_STATUS_PROGRAM_ERROR = 1u << 4;
inline constexpr uint16_t FLASH_STATUS_VOLTAGE_ERROR = 1u << 3;
inline constexpr uint16_t FLASH_STATUS_PROGRAM_SUSPENDED = 1u << 2;
inline constexpr uint16_t FLASH_STATUS_LOCKED = 1u << 1;

// ---- device command words

inline constexpr uint16_t FLASH_CMD_CLEAR_STATUS = 0x50;
inline constexpr uint16_t FLASH_CMD_READ_STATUS = 0x70;
inline constexpr uint16_t FLASH_CMD_READ_ARRAY = 0xFFFF;
inline constexpr uint16_t FLASH_CMD_READ_ID = 0x90;
inline constexpr uint16_t FLASH_CMD_LOCK_SETUP = 0x60;
inline constexpr uint16_t FLASH_CMD_UNLOCK_CONFIRM = 0xD0;
inline constexpr uint16_t FLASH_CMD_LOCK_CONFIRM = 0x01;
inline constexpr uint16_t FLASH_CMD_ERASE = 0x20;
inline constexpr uint16_t FLASH_CMD_CONFIRM = 0xD0;
inline constexpr uint16_t FLASH_CMD_PROGRAM = 0x10;
inline constexpr uint16_t FLASH_CMD_SUSPEND = 0xB0;
inline constexpr uint16_t FLASH_CMD_RESUME = 0xD0;
inline constexpr uint16_t FLASH_CMD_OTP_PROGRAM = 0xC0;

// ---- identifier / protection space (device byte offsets, read after 0x90)

inline constexpr uint32_t FLASH_ID_LOCK_WORD = 0x100;
inline constexpr uint32_t FLASH_ID_UNIQUE_ID = 0x102;  // four words, 0x102..0x109
inline constexpr uint32_t FLASH_ID_OTP_USER = 0x10A;   // 16 user bytes, 0x10A..0x119
inline constexpr uint32_t FLASH_OTP_USER_BYTES = 16;
inline constexpr uint16_t FLASH_OTP_LOCK_VALUE = 0xFFFD;  // bit 1 cleared: user area locked

// ---- records

inline constexpr uint8_t FLASH_JOB_PROGRAM = 0;
inline constexpr uint8_t FLASH_JOB_ERASE = 1;

// The RAM routines' record of the operation in progress (on the stack of the
// routine that issued it).
struct FLASH_JobRecord {
    uint8_t kind;         // FLASH_JOB_PROGRAM or FLASH_JOB_ERASE
    uint8_t bank;
    uint16_t last_status;
    uint32_t address;
};
static_assert(sizeof(FLASH_JobRecord) == 8);

struct FLASH_ProgramJob;
struct FLASH_EraseJob;
typedef void FLASH_ProgramDone(FLASH_ProgramJob* job);
typedef void FLASH_EraseDone(FLASH_EraseJob* job);

// A queued program job (caller-owned; the queue owns 'next' and the job from
// FLASH_QueueProgram until 'done' is called in the "DATABASE task").
struct FLASH_ProgramJob {
    OS_Ptr32<FLASH_ProgramJob> next;
    uint32_t user;  // the caller's word
    uint32_t region;
    uint32_t sector;
    uint32_t offset;
    uint32_t length;
    uint32_t first_marker;   // markers are used when the two differ
    uint32_t second_marker;
    OS_Ptr32<const uint8_t> data;
    OS_Fn32<FLASH_ProgramDone> done;
};
static_assert(sizeof(FLASH_ProgramJob) == 40);

// A queued sector erase job (caller-owned, as above).
struct FLASH_EraseJob {
    OS_Ptr32<FLASH_EraseJob> next;
    uint32_t user;
    uint32_t region;
    uint32_t sector;
    OS_Fn32<FLASH_EraseDone> done;
};
static_assert(sizeof(FLASH_EraseJob) == 20);

extern "C" {
// ---- region arithmetic
const FLASH_Region* FLASH_GetRegion(uint32_t region);  // null above 9
uint32_t FLASH_GetRegionSectorCount(uint32_t region);  // 0 above 9
uint32_t FLASH_GetRegionSectorShift(uint32_t region);  // 0 above 9
// Device address of (region, sector, offset); 0 for an out-of-range triple.
uint32_t FLASH_SectorAddress(uint32_t region, uint32_t sector, uint32_t offset);
// Splits a device address inside the region (its end address included, which
// gives sector = sector count, offset 0). Outputs are 0 when false.
bool FLASH_AddressToSector(uint32_t region, const uint32_t* address, uint32_t* sector,
                           uint32_t* offset);

// ---- synchronous access (any task): false for a refused range or a device error
bool FLASH_ReadRegion(uint32_t region, uint32_t sector, uint32_t offset, uint32_t length,
                      void* dst);
// As FLASH_ReadRegion; a refused read is a fatal stop. Returns true.
bool FLASH_ReadRegionOrStop(uint32_t region, uint32_t sector, uint32_t offset, uint32_t length,
                            void* dst);
bool FLASH_WriteRegion(uint32_t region, uint32_t sector, uint32_t offset, uint32_t length,
                       const void* data);
bool FLASH_EraseSectorRam(uint32_t region, uint32_t sector);
// Programs length bytes; with first_marker != second_marker the first marker
// bit is cleared before the data and the second after it (see flash.cpp).
bool FLASH_ProgramRam(uint32_t region, uint32_t sector, uint32_t offset, uint32_t length,
                      uint32_t first_marker, uint32_t second_marker, const void* data);
uint64_t FLASH_GetDeviceUniqueId(void);
void FLASH_AccessBegin(void);
void FLASH_AccessEnd(void);

// ---- asynchronous jobs (completions run in the "DATABASE task")
void FLASH_QueueProgram(FLASH_ProgramJob* job);
void FLASH_QueueErase(FLASH_EraseJob* job);
void FLASH_ScheduleWorker(void);
void FLASH_JobWorker(void* unused);

// ---- start-up and shutdown
void FLASH_Init(void);
void FLASH_InitRam(void);
void FLASH_WaitIdleRam(void);

// ---- identifier space and protection register
void FLASH_ReadIdSpaceRam(uint32_t address, uint32_t count, void* dst);
bool FLASH_ProgramProtectionRam(uint32_t address, uint32_t byte_count, const void* src);
// User area of 16 bytes: offsets and counts relative to device byte 0x10A.
// Writes take src bytes in pairs, high byte first; an odd offset or count is
// refused.
bool FLASH_OtpWrite(uint32_t offset, uint32_t count, const void* src);
bool FLASH_OtpRead(uint32_t offset, uint32_t count, void* dst);
bool FLASH_OtpLock(void);
bool FLASH_OtpIsLocked(uint32_t offset, uint32_t count);

// Test aid: the module's state as after a cold start (the target zeroes it
// at every start; host tests boot several times in one process).
void FLASH_ResetForTest(void);
}
