// The vote scan's channel-check machine ("CP task"): sweeps the members of
// the voting group with the vote sampler, judging each by its receive
// detector; takes a member that qualifies; after the dwell time checks it
// and the others by level and detector; ranks the members and hands the best
// one to the vote-channel machine. It can also step through the members
// itself, tuning each and listening for activity. Its events are class 1 of
// the vote-scan event queue; it talks to the other machines only by queuing
// events.
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_VOTE_CHECK_STATES = 23;
inline constexpr uint32_t CP_ERR_VOTE_THRESHOLD = 3369;
inline constexpr uint32_t CP_ERR_VOTE_LEVEL = 784;
inline constexpr uint32_t CP_VOTE_SHORT_LISTEN_MS = 750;
inline constexpr uint32_t CP_VOTE_SHORT_RETRY_MS = 100;

extern "C" {
void CP_VoteCheckStart(void);
void CP_VoteCheckFree(void);
void CP_VoteCheckEnter(uint32_t state);
void CP_VoteCheckOnEvent(uint32_t value);
// The receiver's level can be read and lies above the threshold, and the
// level trigger is set.
bool CP_VoteCheckAboveThreshold(void);
// The reference window's half width in dB for a reference level (tenths).
uint16_t CP_VoteWindowWidth(int16_t reference);

// ---- sampler callbacks
void CP_VoteCheckOnSelected(uint16_t index, int16_t level);
void CP_VoteCheckOnMeasured(uint16_t index);
void CP_VoteCheckOnFinished(void);
void CP_VoteCheckOnSamplerDone(void);

// ---- state (tests and diagnostics)
bool CP_VoteCheckExists(void);
uint32_t CP_VoteCheckState(void);
uint16_t CP_VoteCheckMemberIndex(void);
// Tests: sets the state without running its entry action.
void CP_VoteCheckForceStateForTest(uint32_t state);
}
