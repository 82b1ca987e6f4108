// The trunked options record: 52 bytes that a trunking stack (MPT1327 or
// DMR Tier III) posts to the trunked application at its start: option
// bytes, constants, three tables of operations and the stack's stop
// function. Pointers are 32-bit fields (firmware memory lies below 4 GiB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "system/os_ptr32.h"
#include "system/os_task.h"

typedef void TRKAPP_StopFunction(uint32_t kind);

struct TRKAPP_OptionsRecord {
    uint16_t optionWord;
    uint8_t optionByte1;
    uint8_t optionByte2;
    uint8_t optionByte3;
    uint8_t optionByte4;
    uint8_t optionByte5;
    uint8_t optionByte6;
    uint8_t optionByte7;
    uint8_t bytes9to11[3];
    uint32_t word12;
    uint32_t word16;
    uint32_t word20;
    uint8_t byte24;
    uint8_t lowestStatus;
    uint8_t highestStatus;
    uint8_t byte27;
    uint32_t words28[2];
    OS_Ptr32<const void> operations[3];  // constant operation tables (null = none)
    OS_Fn32<TRKAPP_StopFunction> stop;
};
static_assert(sizeof(TRKAPP_OptionsRecord) == 52);
static_assert(offsetof(TRKAPP_OptionsRecord, word12) == 12);
static_assert(offsetof(TRKAPP_OptionsRecord, byte24) == 24);
static_assert(offsetof(TRKAPP_OptionsRecord, operations) == 36);
static_assert(offsetof(TRKAPP_OptionsRecord, stop) == 48);
static_assert(std::is_trivially_copyable_v<TRKAPP_OptionsRecord>);

extern "C" {
// Copies the record into a call-message for the "PERS task", where the
// application installs it (the caller's record may be reused at once).
void TRKAPP_PostOptionsRecord(const TRKAPP_OptionsRecord* record);
// In the "PERS task": installs a copy of the record as the application's
// current one (the handler of the poster above).
void TRKAPP_InstallOptions(const TRKAPP_OptionsRecord* record);
// Tells the application that the stack has stopped.
void TRKAPP_PostOptionsFinished(void);
// The installed record (null when none), and whether one is installed.
const TRKAPP_OptionsRecord* TRKAPP_GetOptionsRecord(void);
void TRKAPP_ResetOptionsForTest(void);
}
