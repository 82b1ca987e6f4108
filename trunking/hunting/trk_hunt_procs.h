// The hunt procedures over many channels: adjacent-site (4), preferred (5,
// 6) and comprehensive (7). Entered only through hunt control's step, fed
// its channel reports and step-timer expiries. "CP task".
//
// Each keeps at most one sample outstanding and paces its samples with
// hunt control's shared step timer; each report handler and timer handler
// first takes hunt control's pending request and drops what it handles
// when one was taken. A found channel and a failure leave through
// TRK_HuntStepResult, after the procedure's own record says so (hunt
// control may end the procedure, and so run its reset, inside that call).
#pragma once

#include <cstdint>

#include "trunking/hunting/trk_hunt.h"

// States of the adjacent-site and preferred hunts.
enum : uint32_t {
    TRK_PROC_IDLE = 0,
    TRK_PROC_STARTING = 1,
    TRK_PROC_READY = 2,       // ready for the next sample
    TRK_PROC_SAMPLING = 3,    // one sample outstanding
    TRK_PROC_DECIDING = 4,
    TRK_PROC_CONFIRMING = 5,  // the chosen channel's system sample outstanding
    TRK_PROC_FOUND = 6,
};
// States of the comprehensive hunt: idle 0, ready 2, sampling 3, found 4.
inline constexpr uint32_t TRK_COMP_FOUND = 4;

// The procedure numbers of this module.
inline constexpr uint32_t TRK_PROC_ADJACENT = 4;
inline constexpr uint32_t TRK_PROC_PREFERRED = 5;
inline constexpr uint32_t TRK_PROC_PREFERRED_SLICE = 6;  // a preferred pass inside the comprehensive hunt
inline constexpr uint32_t TRK_PROC_COMPREHENSIVE = 7;

// Every this many steps of the comprehensive hunt one is a preferred pass.
inline constexpr uint32_t TRK_COMP_SLICE_STEPS = 50;

// Error reports.
inline constexpr uint32_t TRK_ERR_COMP_RESET_SAMPLING = 124;   // comprehensive reset, sample outstanding
inline constexpr uint32_t TRK_ERR_ADJ_FILL = 175;              // adjacent channel array not filled (fatal)
inline constexpr uint32_t TRK_ERR_ADJ_START_KIND = 189;        // adjacent hunt start kind 0 (fatal)
inline constexpr uint32_t TRK_ERR_PREF_REPORT_STATE = 201;     // preferred report in an unexpected state
inline constexpr uint32_t TRK_ERR_ADJ_REPORT_STATE = 262;      // adjacent report in an unexpected state
inline constexpr uint32_t TRK_ERR_PREF_RESET_SAMPLING = 380;   // preferred reset while sampling or confirming
inline constexpr uint32_t TRK_ERR_ADJ_RESET_SAMPLING = 430;    // adjacent reset while sampling or confirming

// A level from a report without the protocol's signal.
inline constexpr int16_t TRK_LEVEL_NO_SIGNAL = -1400;

extern "C" {
// Adjacent-site hunt over the channels the serving site announced, the
// serving channel last.
void TRK_AdjacentHuntStart(void);
void TRK_AdjacentHuntContinue(void);
void TRK_AdjacentHuntReset(void);
void TRK_AdjacentHuntReport(const TRK_ChannelReport* report);
void TRK_AdjacentHuntTimer(void);

// Preferred hunt over the candidate list, as procedure 5 or 6.
void TRK_PreferredHuntStart(uint32_t procedure);
void TRK_PreferredHuntContinue(void);
void TRK_PreferredHuntReset(void);
void TRK_PreferredHuntReport(const TRK_ChannelReport* report);
void TRK_PreferredHuntTimer(void);

// Comprehensive hunt over the channel table, a preferred pass every
// TRK_COMP_SLICE_STEPS steps.
void TRK_ComprehensiveHuntStart(void);
void TRK_ComprehensiveHuntContinue(void);
void TRK_ComprehensiveHuntReset(void);
void TRK_ComprehensiveHuntReport(const TRK_ChannelReport* report);
void TRK_ComprehensiveHuntTimer(void);

// The class of a sample when its procedure has none of its own: the
// report's class; when that is 0, 11 if the active protocol's
// classification of the reported code marks it lesser, else 0.
uint8_t TRK_HuntSampleClass(const TRK_ChannelReport* report);
// 11 if the active protocol's classification of the reported code marks it
// lesser, else 0.
uint8_t TRK_HuntLesserClass(uint16_t reported);
// The report's level, -1400 when the protocol's signal was not found.
int16_t TRK_HuntSampleLevel(const TRK_ChannelReport* report);

// ---- tests
uint32_t TRK_GetAdjacentHuntState(void);
uint8_t TRK_GetAdjacentChannelCount(void);  // entries of the channel array, 0 without one
uint32_t TRK_GetPreferredHuntState(void);
bool TRK_IsPreferredFailurePaced(void);     // a failure waits for the step timer
uint32_t TRK_GetPreferredStartCount(void);  // preferred hunts started since the reset
uint32_t TRK_GetComprehensiveHuntState(void);
uint16_t TRK_GetComprehensiveSliceCount(void);
// Everything back to the start values; heap blocks of an earlier boot are
// dropped, not freed.
void TRK_HuntProcsResetForTest(void);
}
