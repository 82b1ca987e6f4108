// The scan mode machine: runs a vote scan as a whole. Its start builds what
// the scan needs for one voting group (member list, hold rules, vote-channel
// and channel-check machines), its table machine follows the scan through
// running, pausing, paused, resuming and stopping, and its close tears it all
// down. Its record also carries the vote scan's shared values (voting group,
// paused flag, option, the RF values last reported), which the other parts of
// the vote scan read through the queries below. A vote scan exists exactly
// while the record exists. "CP task" only.
#pragma once

#include <cstdint>

#include "callproc/core/fsm_table.h"

inline constexpr uint32_t CP_ERR_VOTE_MODE_INVALID = 352;
inline constexpr uint32_t CP_ERR_VOTE_STORE_REPORT = 1027;
inline constexpr uint32_t CP_ERR_VOTE_STORE_CURRENT = 1039;
inline constexpr uint32_t CP_ERR_VOTE_RF_STATE = 1051;
inline constexpr uint32_t CP_ERR_VOTE_MODE_WORD = 1078;

// States.
inline constexpr uint32_t CP_VMODE_ENDED = 0;
inline constexpr uint32_t CP_VMODE_RUNNING = 1;
inline constexpr uint32_t CP_VMODE_PAUSING = 2;
inline constexpr uint32_t CP_VMODE_PAUSING_RESUME = 3;
inline constexpr uint32_t CP_VMODE_STOPPING = 4;
inline constexpr uint32_t CP_VMODE_PAUSED = 5;
inline constexpr uint32_t CP_VMODE_PAUSED_USER = 6;
inline constexpr uint32_t CP_VMODE_RESUMED = 7;

// Events (class-0 queue values are these minus 1).
inline constexpr uint32_t CP_VMODE_EV_START = 0;
inline constexpr uint32_t CP_VMODE_EV_PAUSE = 1;
inline constexpr uint32_t CP_VMODE_EV_STOP = 2;
inline constexpr uint32_t CP_VMODE_EV_SETTLED = 3;
inline constexpr uint32_t CP_VMODE_EV_RESUME = 4;
inline constexpr uint32_t CP_VMODE_EV_USER_SELECT = 5;

struct CP_VoteMode {
    FsmRecord* machine;  // the machine record while started
    uint8_t paused;
    uint8_t startFlag;
    uint8_t option;  // the group's 0x11032 is 1
    uint32_t votingSystem;
    uint32_t rfState;
    uint32_t audioPathState;
    uint32_t modeWord;
};

typedef void CP_VoteStopCallback(void);

extern "C" {
// ---- start and end
void CP_VoteModeStart(uint16_t group);
void CP_VoteScanClose(void);
bool CP_VoteScanEnded(void);
void CP_VoteModeOnEvent(uint32_t value);  // class-0 values 0..4
void CP_VoteModeDispatch(uint32_t event);
void CP_VoteSetStopCallback(CP_VoteStopCallback* callback);
// 0x0C19 with the group, then the stop callback once.
void CP_VoteScanNotifyEnd(void);

// ---- RF values reported to the vote scan
void CP_VoteModeRfListeners(bool detach);
void CP_VoteModeStoreReport(uint32_t rfState, uint32_t audioPathState, uint32_t modeWord);
void CP_VoteModeStoreCurrent(void);

// ---- queries
bool CP_VoteScanExists(void);
bool CP_VoteScanExists2(void);
uint8_t CP_VoteModeIsPaused(void);
bool CP_VoteScanIsPaused(void);
bool CP_VoteScanIsHolding(void);
bool CP_VoteModeIsActive(void);
uint32_t CP_VoteGroup(void);
uint16_t CP_VoteGroupParamU16(uint32_t id);
int16_t CP_VoteGroupParamS16(uint32_t id);
uint32_t CP_VoteSystem(void);
bool CP_VoteSystemIsFull(void);
bool CP_VoteSystemIsPartial(void);
bool CP_VoteSystemIsNonDigital(void);
bool CP_VoteSystemNotFull(void);
uint8_t CP_VoteModeStartFlag(void);
bool CP_VoteModeOption(void);
uint32_t CP_VoteModeRfState(void);
uint32_t CP_VoteModeWord(void);
bool CP_VoteModeWordOneOrTwo(void);
bool CP_VoteModeWordIsOne(void);

// ---- tests
const CP_VoteMode* CP_VoteModePeek(void);
const FsmRecord* CP_VoteModeMachineRecord(void);
void CP_VoteModeResetForTest(void);
// A bare record, as if a vote scan existed with its machine not started
// (exists false frees it): for tests of the routing around the vote scan.
void CP_VoteModeForceForTest(bool exists, uint8_t paused);
}

