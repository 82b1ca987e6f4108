// The two hunt procedures that run while the radio is in service: the
// background hunt (8), which samples the candidate list in bursts and moves
// the radio to a better site, and the vote-now pre-hunt (9), which measures
// a channel the network advised and moves there when it beats the serving
// site by the advised margin. Entered through hunt control's step and fed
// its channel reports; both end their steps with TRK_HuntStepResult.
// "CP task"; the MPT1327 layer suspends and resumes the background hunt from
// its own task through the Post forms.
#pragma once

#include <cstdint>

#include "trunking/core/trk_types.h"
#include "trunking/hunting/trk_hunt.h"

// Background hunt states.
enum : uint32_t {
    TRK_BG_IDLE = 0,
    TRK_BG_FRESH = 1,
    TRK_BG_RESUMED = 2,
    TRK_BG_SAMPLING = 3,
    TRK_BG_SAMPLE_OUTSTANDING = 4,
    TRK_BG_DECIDING = 5,
    TRK_BG_CONFIRMING = 6,
    TRK_BG_SUSPEND_REQUESTED = 7,
};

// Vote-now states.
enum : uint32_t {
    TRK_VN_OFF = 0,
    TRK_VN_ARMED = 1,
    TRK_VN_LEVEL_OUTSTANDING = 2,
    TRK_VN_SYNC_OUTSTANDING = 3,
    TRK_VN_DECIDING = 4,
    TRK_VN_CONFIRMING = 5,
    TRK_VN_CANCELLED = 6,
};

// Radio events broadcast when a procedure moves the radio.
inline constexpr uint32_t TRK_BG_MOVE_EVENT = 20;
inline constexpr uint32_t TRK_VN_MOVE_EVENT = 21;

// The vote-now history: the channels advised lately and their kinds.
inline constexpr uint32_t TRK_VN_HISTORY_ENTRIES = 148;

// Error reports.
inline constexpr uint32_t TRK_ERR_BG_RESUME_SWITCH_OFF = 146;
inline constexpr uint32_t TRK_ERR_VN_KINDS_BEYOND_1023 = 169;
inline constexpr uint32_t TRK_ERR_BG_CYCLE_COMPLETE_AT_START = 648;
inline constexpr uint32_t TRK_ERR_BG_UNKNOWN_PLAN = 743;

extern "C" {
// True when the background-hunt switch is set, the radio is in service (or
// registered), the candidate list holds more than one channel, the site
// lock is off and no call is in progress.
bool TRK_IsBackgroundHuntAllowed(void);
// "CP task": a suspension waits for an outstanding sample's report (which is
// then not measured); the resumption continues a saved cycle when one is
// kept, else starts afresh.
void TRK_SuspendBackgroundHunt(void);
void TRK_ResumeBackgroundHunt(void);
// From another task: posted to the "CP task".
void TRK_PostSuspendBackgroundHunt(void);
void TRK_PostResumeBackgroundHunt(void);
// On entering and on leaving service (the acquisition machine).
void TRK_ArmVoteNow(void);
void TRK_DisarmVoteNow(void);
// The parameters that came with the network's vote-now advice; each clears
// the other pair.
void TRK_SetVoteThresholds(uint8_t threshold_index, uint8_t margin_index);
void TRK_SetVotePriorities(uint8_t current, uint8_t advised);

// For hunt control: the steps of types 8 and 9, the report handlers of
// procedures 8 and 9, the reset of the background hunt (types 4, 5, 7, 11
// and the hunt start) and the clearing of the vote-now history (hunt start).
void TRK_BackgroundPreHunt(void);
void TRK_BackgroundReport(const TRK_ChannelReport* report);
void TRK_ResetBackgroundHunt(void);
void TRK_VoteNowPreHunt(TRK_ChannelWord channel, uint16_t system_code);
void TRK_VoteNowReport(const TRK_ChannelReport* report);
void TRK_ClearVoteNowHistory(void);

// The length of a sampling burst in ms for the current channel plan and
// burst count (0, with a report, for an unknown plan).
uint32_t TRK_BackgroundBurstMs(void);

// ---- queries (tests and traces)
uint32_t TRK_GetBackgroundState(void);
bool TRK_IsBackgroundBurstRunning(void);
bool TRK_IsBackgroundSavedCopyValid(void);
uint8_t TRK_IsBackgroundCycleComplete(void);
uint32_t TRK_GetVoteNowState(void);
// The vote-now target pair (channel word, candidate flag, protocol id).
TRK_ChannelPair TRK_GetVoteNowTarget(void);
// The number of channels recorded in the vote-now history (at most 148).
uint8_t TRK_GetVoteNowHistoryCount(void);

// ---- tests
// Sets the state words without any other action.
void TRK_SetBackgroundStateForTest(uint32_t state);
void TRK_SetVoteNowStateForTest(uint32_t state);
// Everything back to the power-up values (timers of an earlier boot dropped).
void TRK_BackgroundResetForTest(void);
// The names the DMR Tier III layer uses: start is TRK_ResumeBackgroundHunt,
// stop TRK_SuspendBackgroundHunt (the flag is not used).
void TRK_StartBackgroundHunt(void);
void TRK_StopBackgroundHunt(uint32_t flag);
}
