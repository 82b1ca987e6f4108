// The vote scan's hold rules: while the vote-channel machine holds a member
// they decide when it is released: after the resume time once the channel
// is quiet, at once when the rules say so, never while the user or the
// application holds it, and with a separate hold time after a transmission.
// They act only by queuing class-2 events: (2, 25) releases or moves on,
// (2, 28) releases from the holding state, (2, 24) restarts selection.
// "CP task" only, except the timer expiries, which only post.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t CP_VOTE_MSG_RESUME_DUE = 0x1017;
inline constexpr uint16_t CP_VOTE_MSG_HOLD_DUE = 0x101B;
inline constexpr uint16_t CP_VOTE_MIN_RESUME_MS = 500;

struct CP_VoteHoldRules {
    uint8_t talkBack;         // the group's 0x1101C is non-zero
    uint8_t releaseOnTx;      // 0x11013 is non-zero
    uint16_t holdTime;        // 0x11015, seconds (0 = none)
    uint16_t resumeMs;        // 0x11005
    uint16_t resumeUserMs;    // 0x11004, after a user change
    uint8_t suspended;        // a return to the start channel was requested
    uint8_t userHold;         // the user changed channel during the scan
    uint8_t userChanged;      // selects the second resume time
    uint8_t blocked;          // an outside block request is in force
    uint8_t holdArmed;        // the hold time ran out (or never started)
    uint8_t resumeExpired;    // the resume timer expired
    uint8_t deferredSuspend;  // a suspend came while the scan was paused
};

extern "C" {
void CP_VoteHoldInit(void);
void CP_VoteHoldFree(void);
bool CP_VoteHoldMayRelease(void);
bool CP_VoteHoldCheck(void);
bool CP_VoteHoldTimeCheck(void);
void CP_VoteHoldCheckAll(void);

// ---- entry points (each acts only while a vote scan exists and pumps the
// queue when it queued something)
void CP_VoteOnResumeExpiry(const void* msg);  // 0x1017
void CP_VoteOnHoldExpiry(const OS_Message* msg);  // 0x101B
void CP_VoteHoldRestart(void);
void CP_VoteHoldStop(void);
void CP_VoteHoldBlock(const void* msg);    // 0x1820
void CP_VoteHoldUnblock(const void* msg);  // 0x1821
void CP_VoteHoldOnActivity(void);
void CP_VoteHoldSuspend(void);
void CP_VoteHoldReleaseRequest(void);
void CP_VoteHoldOnUserChannel(void);
void CP_VoteHoldUserRelease(uint8_t fromHoldRelease);
void CP_VoteHoldOnModeEvent(void);
void CP_VoteHoldArm(void);

// ---- getters and the channel check's uses
uint8_t CP_VoteHoldIsSuspended(void);
uint8_t CP_VoteHoldIsUserHeld(void);  // user hold, else the transceiver hook
uint8_t CP_VoteHoldIsBlocked(void);
void CP_VoteHoldClearUserChanged(void);
// Hold armed := 0, and the hold timer runs for the hold time (when set).
void CP_VoteHoldStartHoldTimer(void);

// Tests: the record (null without one), and whether each timer runs.
const CP_VoteHoldRules* CP_VoteHoldPeek(void);
bool CP_VoteHoldResumeTimerRunning(void);
bool CP_VoteHoldHoldTimerRunning(void);
}
