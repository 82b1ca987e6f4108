// The conventional scan machine of the "CP task": tunes to one scan-list
// member after another, asks the channel activation whether there is
// activity, lands on a member with activity, samples the list's priority
// members while it stays, returns to a configured return channel and
// resumes scanning when the channel stays quiet. One table-driven machine
// of 20 states and 29 events; entry actions raise their follow-up events at
// once. Requests reach it through the scan support routing.
#pragma once

#include <cstdint>

#include "callproc/context/cp_activity.h"  // CP_MSG_SCAN_RESUMED
#include "callproc/scan/cp_scan_cfg.h"
#include "system/os_msg.h"

// States.
enum : uint32_t {
    CP_SCAN_ST_IDLE = 0,
    CP_SCAN_ST_STARTING = 1,
    CP_SCAN_ST_PAUSED = 2,
    CP_SCAN_ST_TUNING = 3,
    CP_SCAN_ST_CHECKING = 4,
    CP_SCAN_ST_LANDED = 5,
    CP_SCAN_ST_RELEASING = 6,
    CP_SCAN_ST_NEXT_MEMBER = 7,
    CP_SCAN_ST_TO_RETURN = 8,
    CP_SCAN_ST_TUNING_RETURN = 9,
    CP_SCAN_ST_ON_RETURN = 10,
    CP_SCAN_ST_LEAVING_RETURN = 11,
    CP_SCAN_ST_RECHECK = 12,
    CP_SCAN_ST_SAMPLING_LANDED = 13,
    CP_SCAN_ST_SAMPLING_RETURN = 14,
    CP_SCAN_ST_RESUMING = 15,
    CP_SCAN_ST_STOPPING = 16,
    CP_SCAN_ST_PAUSING = 17,
    CP_SCAN_ST_SELECTING = 18,
    CP_SCAN_ST_DELETING = 19,
    CP_SCAN_STATES = 20,
};

// Events.
enum : uint32_t {
    CP_SCAN_EV_INIT = 0,
    CP_SCAN_EV_START = 1,
    CP_SCAN_EV_BEGIN_LIST = 2,
    CP_SCAN_EV_GO_RETURN = 3,
    CP_SCAN_EV_HELD = 4,
    CP_SCAN_EV_TUNE = 5,
    CP_SCAN_EV_TUNED = 6,
    CP_SCAN_EV_ACTIVITY = 7,
    CP_SCAN_EV_NO_ACTIVITY = 8,
    CP_SCAN_EV_USER_CHANNEL = 9,
    CP_SCAN_EV_USER_SELECT = 10,
    CP_SCAN_EV_HOLD_RELEASED = 11,
    CP_SCAN_EV_ON_ACTIVE = 12,
    CP_SCAN_EV_RETURN_ACTIVE = 13,
    CP_SCAN_EV_RESUME_RETURN = 14,
    CP_SCAN_EV_TRANSMIT = 16,
    CP_SCAN_EV_RELEASED = 17,
    CP_SCAN_EV_NOT_ACTIVE = 18,
    CP_SCAN_EV_RESUME = 19,
    CP_SCAN_EV_SAMPLE_DUE = 20,
    CP_SCAN_EV_CONTINUE = 21,
    CP_SCAN_EV_STOP = 22,
    CP_SCAN_EV_PAUSE = 23,
    CP_SCAN_EV_DELETE = 24,
    CP_SCAN_EV_DELETED = 25,
    CP_SCAN_EV_DELETE_REFUSED = 26,
    CP_SCAN_EV_SAMPLING_DONE = 27,
    CP_SCAN_EV_SELECT = 28,
    CP_SCAN_EVENTS = 29,
};

// Notifications to the "PERS task" besides the builders' own numbers.
inline constexpr uint16_t CP_MSG_SCAN_IDLE = 0x0C19;
inline constexpr uint16_t CP_MSG_SCAN_PAUSED = 0x0C1A;
inline constexpr uint16_t CP_MSG_SCAN_SELECTED = 0x0C1C;
inline constexpr uint16_t CP_MSG_SCAN_DELETED = 0x0C1E;
inline constexpr uint16_t CP_MSG_SCAN_REFERENCE_CLEARED = 0x0C21;
// The measurement result posted to the "CP task".
inline constexpr uint16_t CP_MSG_SCAN_MEASURED = 0x1076;

// Start-failure reasons of 0x0C18.
inline constexpr uint32_t CP_SCAN_FAIL_HELD = 2;
inline constexpr uint32_t CP_SCAN_FAIL_CONFIG = 10;
inline constexpr uint32_t CP_SCAN_FAIL_SHORT = 11;
inline constexpr uint32_t CP_SCAN_FAIL_NOT_IDLE = 15;

// Error report numbers.
inline constexpr uint32_t CP_ERR_SCAN_INVALID = 626;
inline constexpr uint32_t CP_ERR_SCAN_START_REFUSED = 799;
inline constexpr uint32_t CP_ERR_SCAN_CONFIG = 951;
inline constexpr uint32_t CP_ERR_SCAN_SHORT = 994;
inline constexpr uint32_t CP_ERR_SCAN_NO_ENTRY = 1584;
inline constexpr uint32_t CP_ERR_SCAN_RETURN_MODE = 2101;
inline constexpr uint32_t CP_ERR_SCAN_DELETE_NONE = 3203;
inline constexpr uint32_t CP_ERR_SCAN_RETURN_NONE = 3391;
inline constexpr uint32_t CP_ERR_SCAN_SELECT_NONE = 3552;
inline constexpr uint32_t CP_ERR_SCAN_HOLD_CONFIG = 3717;

// The body of 0x1076 (after the message header).
struct CP_ScanMeasResult {
    uint32_t member;
    uint8_t detected;
    uint8_t spare[3];
    int32_t level;  // tenths of dBm
    uint32_t detectorValue;
};

typedef void CP_ScanStopCallback(void);

extern "C" {
// ---- entry operations ("CP task")
void CP_ScanInit(void);
void CP_ScanRequestStart(uint8_t scanFirst, uint16_t list, uint16_t startMember);
void CP_ScanRequestStop(CP_ScanStopCallback* callback);
void CP_ScanRequestPause(void);
void CP_ScanRequestResume(void);
void CP_ScanRequestReturn(void);
void CP_ScanReleaseHold(uint8_t force);
void CP_ScanRequestDelete(void);
void CP_ScanRequestSelect(uint16_t member);
void CP_ScanRequestHoldRelease(void);
void CP_ScanOnUserChannel(uint16_t member);
void CP_ScanOnUserSelect(uint16_t member);
void CP_ScanOnTransmit(void);
void CP_ScanOnActivity(void);
void CP_ScanOnNoActivity(void);
void CP_ScanOnTuned(void);
void CP_ScanMarkReactivate(const OS_Message* msg);  // 0x1028
void CP_ScanOnMeasurement(const OS_Message* msg);   // 0x1076
void CP_ScanOnSampleDue(void);                      // 0x1018
void CP_ScanNoteUsedChannel(void);
// Raises `event` now, or keeps it as the deferred event while a sampling
// measurement is pending in states 13 and 14.
void CP_ScanRaise(uint32_t event);

// ---- queries
uint16_t CP_ScanGetList(void);
bool CP_ScanIsActive(void);
bool CP_ScanIsPaused(void);
bool CP_ScanHasLanded(void);
uint8_t CP_ScanPermitsActivation(void);
bool CP_ScanIsHeld(void);
uint16_t CP_ScanGetLastUsed(void);
bool CP_ScanIsCheckingOrLanded(void);
bool CP_ScanIsSampling(void);
bool CP_ScanIsUserSelected(void);
bool CP_ScanIsHoldByUser(void);
bool CP_ScanIsUserChanged(void);
bool CP_ScanIsStartAtReturn(void);
bool CP_ScanCurIsLanded(void);
bool CP_ScanTargetIsReturn(void);
bool CP_ScanIsChecking(void);
bool CP_ScanIsLanded(void);
bool CP_ScanIsOnReturn(void);
bool CP_ScanIsLandedOrOnReturn(void);

// ---- support operations
uint8_t CP_ScanTalkBackFlag(uint16_t member);
bool CP_ScanIsSpecialChannel(uint16_t member);
uint32_t CP_ScanPriorityClass(uint16_t memberFlags);

// ---- tests
struct CP_ScanView {
    uint32_t state, prevState, running;
    CP_ScanChannelRef cur, landed, ret, lastActive, lastUsed, target, request;
    uint16_t list, startMember;
    uint32_t landedValid, returnIsLanded;
    uint8_t sampling, measPending, startAtReturn, held, userChanged, userSelected, samplingStarted, serviceClear,
        voteHandover, paused, listLoaded, special;
    uint32_t pendingActivity, deferredEvent;
    uint16_t lastEntry;
    uint8_t reactivate;
};
void CP_ScanGetViewForTest(CP_ScanView* out);
void CP_ScanSetLandedForTest(const CP_ScanChannelRef* landed);
void CP_ScanSetListForTest(uint16_t list);
// Puts the started machine in `state` without running its action.
void CP_ScanForceStateForTest(uint32_t state);
void CP_ScanResetForTest(void);
}
