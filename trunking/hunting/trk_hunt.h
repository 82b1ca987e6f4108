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

// Hunt request types (TRK_RequestHunt); the procedures share the numbers.
enum : uint32_t {
    TRK_HUNT_IN_CALL = 1,
    TRK_HUNT_RESUME = 2,
    TRK_HUNT_SINGLE_CHANNEL = 3,
    TRK_HUNT_ADJACENT = 4,
    TRK_HUNT_PREFERRED = 5,
    TRK_HUNT_PREFERRED_SLICE = 6,  // preferred pass inside the comprehensive hunt
    TRK_HUNT_COMPREHENSIVE = 7,
    TRK_HUNT_BACKGROUND = 8,
    TRK_HUNT_VOTE_NOW = 9,
    TRK_HUNT_SITE_LOCK = 10,
    TRK_HUNT_REHUNT = 11,
    TRK_HUNT_CONTINUE = 12,
    TRK_HUNT_MOVE = 13,
};

// Hunt-end codes given to the acquisition machine besides "found".
inline constexpr uint32_t TRK_HUNT_END_BUSY = 4;     // a request while another hunt runs
inline constexpr uint32_t TRK_HUNT_END_STOPPED = 6;  // a pending stop was taken

// Codes of the pending request.
enum : uint8_t {
    TRK_PENDING_SITE_LOCK = 1,
    TRK_PENDING_REHUNT = 2,
    TRK_PENDING_ADJACENT = 3,
    TRK_PENDING_PREFERRED = 4,
    TRK_PENDING_STOP = 5,
};

// Step periods of the shared step timer (ms): at power-up and once the
// supervision after a start has run out or been ended, and during it.
inline constexpr uint32_t TRK_STEP_PERIOD_MS = 40;
inline constexpr uint32_t TRK_STEP_PERIOD_SUPERVISED_MS = 70;
inline constexpr uint32_t TRK_HUNT_SUPERVISION_MS = 5000;

// Test command of the "CP task" that reads or sets the trace switch word.
inline constexpr uint32_t TRK_CCTM_HUNT_TRACE_SWITCH = 185;

// Error reports.
inline constexpr uint32_t TRK_ERR_CCTM_NULL_REQUEST = 54;
inline constexpr uint32_t TRK_ERR_CCTM_OTHER_COMMAND = 55;
inline constexpr uint32_t TRK_ERR_CCTM_NULL_REPLY = 56;
inline constexpr uint32_t TRK_ERR_REPORT_WITHOUT_HANDLER = 91;
inline constexpr uint32_t TRK_ERR_REQUEST_NOT_RECORDED = 143;
inline constexpr uint32_t TRK_ERR_HUNT_NOT_STARTED = 158;
inline constexpr uint32_t TRK_ERR_UNKNOWN_HUNT_TYPE = 342;
inline constexpr uint32_t TRK_ERR_STOP_NOT_RECORDED = 359;
inline constexpr uint32_t TRK_ERR_SITE_LOCK_FAILED = 609;
inline constexpr uint32_t TRK_ERR_MOVE_FAILED = 615;

struct SICCTM_Request;
struct SICCTM_ReplyBody;

extern "C" {
// ---- control ("CP task")
void TRK_StartHunt(uint8_t reset);
void TRK_RequestHunt(uint32_t type, TRK_ChannelWord channel, uint16_t second);
// Stores the request and steps it (after the acquisition machine entered
// hunting for it, and when the protocol allows); error 158 before the start.
void TRK_QueueHuntStep(uint32_t type, TRK_ChannelWord channel, uint16_t second);
void TRK_HuntStep(void);
void TRK_HuntStepResult(uint32_t result, TRK_ChannelWord channel, uint8_t protocol, uint32_t procedure);
void TRK_EndHuntProcedure(void);
uint8_t TRK_HuntRequestStop(void);
uint32_t TRK_GetHuntRestartMs(void);
void TRK_SetHuntRestartExpired(uint8_t expired);
void TRK_StopHuntRestartTimer(void);
void TRK_SetHuntStatus(uint32_t status);
uint32_t TRK_GetHuntStatus(void);
// The hunt status under the name the Tier III layer uses (2: measuring in
// service).
uint32_t TRK_GetHuntState(void);
// Seconds since the last channel sample came back (0xFFFF when none), with
// its level (tenths of dBm) and the channel word it was taken on.
uint16_t TRK_GetLastSample(int16_t* level, uint16_t* channelWord);
bool TRK_IsMeasuringInService(void);
void TRK_SetHuntProcedure(uint32_t procedure);
uint32_t TRK_GetHuntProcedure(void);
uint32_t TRK_GetLastHuntProcedure(void);
uint8_t TRK_IsSiteLocked(void);
void TRK_SetSiteLocked(uint8_t on, TRK_ChannelWord channel);
// Any task: the report goes to the current procedure's handler in the "CP
// task" (at an idle moment).
void TRK_PostChannelReport(const TRK_ChannelReport* report);

// A word the MPT1327 layer keeps here (the channel it last tuned for a
// sample); hunting itself does not use it.
void TRK_SetMptHuntWord(uint32_t word);
uint32_t TRK_GetMptHuntWord(void);

// For the procedures: the pending request at a step boundary (true when one
// was taken: the caller drops what it was handling), and the shared step
// timer (its expiry runs the current procedure's timer handler in the
// "CP task").
bool TRK_HuntTakePending(void);
void TRK_StartStepTimer(void);
void TRK_DeleteStepTimer(void);
bool TRK_IsStepTimerRunning(void);
uint32_t TRK_GetHuntStepPeriodMs(void);

// Command 185: flavour 1 reads the trace switch word, flavour 2 with one
// value 0..65535 sets it; anything else is status 3.
void TRK_CctmHuntTraceSwitch(const SICCTM_Request* request, SICCTM_ReplyBody* reply);

// ---- tests
// Whether a pending request is kept, and its code.
uint8_t TRK_GetHuntPendingCode(void);
bool TRK_IsHuntStarted(void);
// Everything back to the power-up values, the hunt procedures' records
// with it; timers and heap blocks of an earlier boot are dropped, not
// deleted or freed.
void TRK_HuntResetForTest(void);
}
