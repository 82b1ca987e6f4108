// MPT1327 control-channel message procedures: the kind handlers of the
// "MPT task" for addressed messages (GTC, ALOHA, AHY, AHYK, AHYL, AHYQ,
// AHYC, MOVE, HEAD), the saved GTC and the dwell record that keeps the
// radio out of a group call it has just left.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

struct OS_Timer;

struct MPT_DwellRecord {
    OS_Ptr32<OS_Timer> timer;  // expiry posts timer event 18
    uint8_t prefix;
    uint8_t pad;
    uint16_t ident1;
    uint16_t ident2;
    uint16_t channel;
};
static_assert(sizeof(MPT_DwellRecord) == 12);

// An unpacked address {format, prefix, ident}.
struct MPT_UnpackedAddress {
    uint8_t format;
    uint8_t prefix;
    uint16_t ident;
};

extern "C" {
void MPT_GtcProcedure(void);
void MPT_AlohaProcedure(void);
void MPT_AhyProcedure(void);
void MPT_AhykProcedure(void);
void MPT_AhylProcedure(void);
void MPT_AhyqProcedure(void);
void MPT_AhycProcedure(void);
void MPT_MoveProcedure(void);
void MPT_HeadProcedure(void);

MPT_UnpackedAddress MPT_GetAhyqSender(void);
void MPT_AnswerStatusMessage(uint32_t individual, uint32_t r);
uint32_t MPT_IsProcTimerARunning(void);

// Dwell.
void MPT_StartGtcDwell(void);
void MPT_StartDwellTimer(uint32_t seconds);
void MPT_OnDwellTimer(void);
void MPT_ClearDwell(void);  // timer event 18
void MPT_DeleteDwellTimer(void);
void MPT_ResetDwell(void);
const MPT_DwellRecord* MPT_GetDwellRecord(void);

uint32_t MPT_GetLastHeadResult(void);
}
