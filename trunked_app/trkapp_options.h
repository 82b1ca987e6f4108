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
    uint16_t capabilities;    // bit 4: standard data; bit 1: status reports
    uint8_t netOptionB4;      // bit 4 of the network option flags
    uint8_t netOptionB0;      // bit 0
    uint8_t netOptionB5;      // bit 5
    uint8_t netOptionOther;   // 1: any other option bit set
    uint8_t statusFree;       // 1: no status number is reserved
    uint8_t netFlag88;
    uint8_t netFlag89;
    uint8_t callSetupAllowed; // 0: the dial parser refuses the prefixes that test it
    uint8_t pad10[2];
    uint32_t maxDataBits;     // largest free-format data payload, bits
    uint32_t maxTextSize;     // largest text payload (unit below)
    uint32_t textSizeUnit;    // 0 bits, 1 characters
    uint8_t maxStatus;        // highest status number that may be sent
    uint8_t reservedStatusA;
    uint8_t reservedStatusB;
    uint8_t callOptionMask;   // call-option bits 1..4 the dial parser permits
    uint8_t isHandoverProvider;
    uint8_t pad29[3];
    uint32_t restrictions;    // bits 0..3 withdraw guarded operations
    // Constant tables in the provider's memory (trkapp_binding.h gives their
    // layouts): request operations (never null), status-report operations
    // and report-data operations (null = none).
    OS_Ptr32<const void> requestOps;
    OS_Ptr32<const void> statusReportOps;
    OS_Ptr32<const void> reportDataOps;
    OS_Fn32<TRKAPP_StopFunction> stop;  // the provider ends with TRKAPP_PostOptionsFinished
};
static_assert(sizeof(TRKAPP_OptionsRecord) == 52);
static_assert(offsetof(TRKAPP_OptionsRecord, netOptionB4) == 2);
static_assert(offsetof(TRKAPP_OptionsRecord, statusFree) == 6);
static_assert(offsetof(TRKAPP_OptionsRecord, callSetupAllowed) == 9);
static_assert(offsetof(TRKAPP_OptionsRecord, maxDataBits) == 12);
static_assert(offsetof(TRKAPP_OptionsRecord, maxTextSize) == 16);
static_assert(offsetof(TRKAPP_OptionsRecord, textSizeUnit) == 20);
static_assert(offsetof(TRKAPP_OptionsRecord, maxStatus) == 24);
static_assert(offsetof(TRKAPP_OptionsRecord, callOptionMask) == 27);
static_assert(offsetof(TRKAPP_OptionsRecord, isHandoverProvider) == 28);
static_assert(offsetof(TRKAPP_OptionsRecord, restrictions) == 32);
static_assert(offsetof(TRKAPP_OptionsRecord, requestOps) == 36);
static_assert(offsetof(TRKAPP_OptionsRecord, statusReportOps) == 40);
static_assert(offsetof(TRKAPP_OptionsRecord, reportDataOps) == 44);
static_assert(offsetof(TRKAPP_OptionsRecord, stop) == 48);
static_assert(std::is_trivially_copyable_v<TRKAPP_OptionsRecord>);

extern "C" {
// Copies the record into a call-message for the "PERS task", where the
// application installs it (the caller's record may be reused at once).
void TRKAPP_PostOptionsRecord(const TRKAPP_OptionsRecord* record);
// In the "PERS task": installs a copy of the record as the application's
// current one (the handler of the poster above; trkapp_binding.h).
void TRKAPP_InstallOptions(const TRKAPP_OptionsRecord* record);
// Posts the end of the provider's stop to the "PERS task".
void TRKAPP_PostOptionsFinished(void);
// The current record: the no-provider record while none is installed
// (never null).
const TRKAPP_OptionsRecord* TRKAPP_GetOptionsRecord(void);
// Back to the power-up state (the binding idle, the no-provider record).
void TRKAPP_ResetOptionsForTest(void);
}
