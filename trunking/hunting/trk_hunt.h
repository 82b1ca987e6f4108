// Hunt control: the hunt requests of the acquisition machine and their
// dispatch to the hunt procedures, the timers that pace and bound hunting,
// the pending request, the end of a procedure, the intake of the protocols'
// channel reports and the site lock. "CP task"; other tasks post.
#pragma once

#include <cstdint>

#include "trunking/core/trk_types.h"

// One channel sample's result, built by the protocol (an in-memory record
// handed between tasks by call-message).
struct TRK_ChannelReport {
    uint16_t reported;  // system identity code heard, 0 when none
    uint8_t signal;     // 1 when the protocol's signal was found (else the level counts as -1400)
    uint8_t cls;        // class proposed by the protocol, 0 = none
    uint32_t verdict;   // 0 none, 1 the wanted system found, 2 not found
    uint32_t detail;    // protocol-specific, not read by the core
    int16_t level;      // tenths of dBm
    uint8_t unused[2];
};
static_assert(sizeof(TRK_ChannelReport) == 16);

// Posted when the serving site announces a channel.
struct TRK_BroadcastChannelRecord {
    uint32_t channel;      // channel word
    uint32_t preferred;    // 1 = preferred
    uint8_t site_value;    // kept with the site in the persistent site list
    uint8_t value;         // broadcast value kept in the candidate entry
    uint8_t unused[2];
};
static_assert(sizeof(TRK_BroadcastChannelRecord) == 12);

// Hunt status: 0 idle, 1 hunting, 2 measuring while in service.
inline constexpr uint32_t TRK_HUNT_MEASURING_IN_SERVICE = 2;

// Step results of a procedure (TRK_HuntStepResult).
enum : uint32_t {
    TRK_HUNT_FOUND = 1,
    TRK_HUNT_STAY = 2,
    TRK_HUNT_SITE_LOCK_FAILED = 3,
    TRK_HUNT_FAILED = 7,
};

extern "C" {
void TRK_StartHunt(uint8_t reset);
void TRK_RequestHunt(uint32_t type, TRK_ChannelWord channel, uint16_t second);
void TRK_HuntStep(void);
void TRK_HuntStepResult(uint32_t result, TRK_ChannelWord channel, uint8_t protocol, uint32_t procedure);
void TRK_EndHuntProcedure(void);
uint8_t TRK_HuntRequestStop(void);
uint32_t TRK_GetHuntRestartMs(void);
void TRK_SetHuntRestartExpired(uint8_t expired);
void TRK_StopHuntRestartTimer(void);
void TRK_SetHuntStatus(uint32_t status);
uint32_t TRK_GetHuntStatus(void);
bool TRK_IsMeasuringInService(void);
void TRK_SetHuntProcedure(uint32_t procedure);
uint32_t TRK_GetHuntProcedure(void);
uint32_t TRK_GetLastHuntProcedure(void);
uint8_t TRK_IsSiteLocked(void);
void TRK_SetSiteLocked(uint8_t on, TRK_ChannelWord channel);
void TRK_PostChannelReport(const TRK_ChannelReport* report);

// For the procedures: the pending request at a step boundary (true when one
// was taken: the caller drops what it was handling), and the shared step
// timer (its expiry runs the current procedure's timer handler in the
// "CP task").
bool TRK_HuntTakePending(void);
void TRK_StartStepTimer(void);
void TRK_DeleteStepTimer(void);
bool TRK_IsStepTimerRunning(void);

// ---- tests
void TRK_HuntResetForTest(void);
}
