// The system time base, the boot-loader argument block and the reboot.
//
// Raw time is a 64-bit count of the 1.024 MHz time base since reset (1024
// counts per millisecond), read without a kernel call. Every time stamp of the
// task layer is raw time.
// Raw time: any task or context (no kernel call). The boot arguments are
// parsed once in cyg_user_start; a reboot may be asked from any task.
#pragma once

#include <cstdint>

extern "C" {
// ---- time base
void OS_TimeBaseInit(void);
uint64_t OS_GetRawTime(void);
uint64_t OS_GetTimeUs(void);
uint64_t OS_GetTimeMs(void);
uint64_t OS_RawToUs(uint64_t raw);
uint64_t OS_RawToMs(uint64_t raw);
uint64_t OS_UsToRaw(uint64_t us);
uint64_t OS_MsToRaw(uint64_t ms);

// ---- boot-loader argument block (at 0x40000000)
bool OS_ParseBootArgs(void);
// The argument count found at start (0: a restart without the boot loader).
uint32_t OS_GetBootArgCount(void);
uint8_t OS_GetBootArgNotH(void);
uint8_t OS_GetBootArgM(void);
uint8_t OS_GetBootArgNotN(void);
uint8_t OS_GetBootArgOption(void);
uint8_t OS_GetBootArgCode(void);
uint8_t OS_GetBootArgFlag(void);
// Clears the first word of the boot loader's argument block.
void OS_ClearBootArgWord(void);
const uint8_t* OS_GetBootArgMarks(void);  // the 'F' mark, then the 'S' mark
uint8_t OS_IsPersistRamValid(void);
void OS_SetPersistRamValid(void);

// ---- reboot
void OS_SetResetCodeNormal(void);
void OS_SetResetCodeB(uint8_t letter);
void OS_SetRebootArg(uint32_t arg);
void OS_SetRebootReasonM(void);
[[noreturn]] void OS_Reboot(void);
[[noreturn]] void OS_RebootNow(void);
[[noreturn]] void OS_EnterHaltLoop(uint8_t flag);
[[noreturn]] void OS_RebootToLoader(uint8_t reason, uint32_t arg);
[[noreturn]] void OS_JumpToEntry(uint32_t address);
// Tests: the reboot marks (the reset and code letters, the argument, the
// application-requested reason) as at power-on.
void OS_RebootResetForTest(void);
// Tests: the values parsed from the argument block as before any parse.
void OS_BootArgsResetForTest(void);
// The stored restart argument (tests).
uint32_t OS_RebootArgForTest(void);
}
