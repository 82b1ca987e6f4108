// The vote scan's entry points in the "CP task" and its notifications to the
// "PERS task". Most entry points turn a request, a report or a timer expiry
// into events on the vote-scan event queue and run its pump; all of them do
// nothing while no vote scan exists, except where said.
#pragma once

#include <cstdint>

struct OS_Message;

// Notifications (0x0C00 family).
inline constexpr uint16_t CP_MSG_VOTE_STARTED = 0x0C17;
inline constexpr uint16_t CP_MSG_VOTE_START_FAILED = 0x0C18;
inline constexpr uint16_t CP_MSG_VOTE_ENDED = 0x0C19;
inline constexpr uint16_t CP_MSG_VOTE_PAUSED = 0x0C1A;
inline constexpr uint16_t CP_MSG_VOTE_RESUMED = 0x0C1B;
inline constexpr uint16_t CP_MSG_VOTE_EXCLUDED = 0x0C1E;
inline constexpr uint16_t CP_MSG_VOTE_EXCLUDE_REFUSED = 0x0C1F;
inline constexpr uint16_t CP_MSG_VOTE_HOLDING = 0x0C20;
inline constexpr uint16_t CP_MSG_VOTE_RELEASED = 0x0C21;
inline constexpr uint16_t CP_MSG_VOTE_CURRENT = 0x0C22;
inline constexpr uint16_t CP_MSG_VOTE_LIST_CHANGED = 0x0C23;

inline constexpr uint32_t CP_ERR_VOTE_TUNE_REFUSED = 2191;

// Event messages the vote scan's timers post to the "CP task".
inline constexpr uint16_t CP_EVT_VOTE_RESUME_TIMER = 0x1017;
inline constexpr uint16_t CP_EVT_VOTE_DWELL_TIMER = 0x101A;
inline constexpr uint16_t CP_EVT_VOTE_HOLD_TIMER = 0x101B;
inline constexpr uint16_t CP_EVT_VOTE_CHANNEL_TIMER = 0x101C;
inline constexpr uint16_t CP_EVT_VOTE_SHORT_TIMER = 0x101D;
inline constexpr uint16_t CP_EVT_VOTE_RELAX_TIMER = 0x101F;
inline constexpr uint16_t CP_EVT_VOTE_REFERENCE_TIMER = 0x1020;

typedef void CP_VoteStopCallback(void);

extern "C" {
// ---- starts (run whether or not a vote scan exists)
void CP_VoteStart(uint16_t group);
void CP_VoteStartAtReturn(uint16_t group);

// ---- requests
void CP_VoteRequestStopWith(CP_VoteStopCallback* callback);
void CP_VoteRequestStop(void);
void CP_VoteRequestPause(const void* msg);
void CP_VoteRequestResume(const void* msg);
void CP_VoteOnUserSelect(uint16_t member);
void CP_VoteOnUserChannel(uint16_t member);
void CP_VoteRequestReturn(const void* msg);
void CP_VoteReleaseHold(const void* msg);
void CP_VoteHoldRelease(const void* msg);
void CP_VoteOnTransmit(void);
void CP_VoteRequestDelete(const void* msg);

// ---- reports
void CP_VoteOnTuned(const void* msg);       // 0x1029
void CP_VoteOnReactivate(const void* msg);  // 0x1028
void CP_VoteOnActivity(const void* msg);    // 0x1013
void CP_VoteOnNoActivity(const void* msg);  // 0x1014
// The RF state listener (any context): posts its four arguments to the
// "CP task", where CP_VoteOnRfState takes them.
void CP_VoteRfStateListener(int16_t level, uint32_t source, uint32_t kind, uint32_t state);
void CP_VoteOnRfState(void);
// The RF tracker's first-report hook (runs in the "CP task").
uint32_t CP_VoteOnRfTracker(uint32_t value);

// ---- timers
void CP_VoteOnTimer101A(const OS_Message* msg);
void CP_VoteOnTimer101D(const OS_Message* msg);
void CP_VoteOnChannelTimer(const OS_Message* msg);
// (0x101F and 0x1020 go to the member list: CP_VoteOnRelaxTimer and
// CP_VoteOnReferenceTimer.)
// A timer callback for OS_TimerCreateWithArg: posts the bare event message
// whose number the timer carries to the "CP task".
void CP_VoteTimerPost(uint32_t* number);

// ---- audio
void CP_VoteAudioHold(uint8_t on);

// ---- notifications
void CP_VoteNotifyStarted(uint16_t group, uint16_t member);
void CP_VoteNotifyStartFailed(uint32_t group);
void CP_VoteNotifyEnded(uint32_t group);
void CP_VoteNotifyPaused(uint32_t group);
void CP_VoteNotifyResumed(uint32_t group);
void CP_VoteNotifyExcluded(void);
// `input` is the exclusion's result (1 one member left, 2 none held, 5 the
// hold rules block, 6 no vote scan).
void CP_VoteNotifyExcludeRefused(uint32_t input);
void CP_VoteNotifyHolding(uint16_t member);
void CP_VoteNotifyReleased(void);
void CP_VoteNotifyCurrent(uint16_t member);
void CP_VoteNotifyListChanged(void);
}
