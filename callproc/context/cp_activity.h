// Channel activities: the application side's claims on the receiver and
// transmitter of a conventional channel (a configured channel, a scan, the
// channel that is active, or nothing to set up). At most five exist; they
// form a chain ordered by level whose head owns the radio. The head is
// started by asking the "CP task" to set the radio up; lower activities are
// taken off the radio when a higher one arrives and started again when they
// are the head again. Runs in the "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t CP_ACTIVITY_SLOTS = 5;
inline constexpr uint32_t CP_ACTIVITY_NONE = 5;  // handle: none / end of chain

// States.
inline constexpr uint32_t CP_ACT_QUEUED = 1;
inline constexpr uint32_t CP_ACT_STARTING = 2;
inline constexpr uint32_t CP_ACT_STOP_AFTER_START = 4;
inline constexpr uint32_t CP_ACT_PREEMPTED = 5;
inline constexpr uint32_t CP_ACT_RUNNING = 6;
inline constexpr uint32_t CP_ACT_SUSPENDING = 7;
inline constexpr uint32_t CP_ACT_SUSPENDED = 8;
inline constexpr uint32_t CP_ACT_RELEASING = 9;
inline constexpr uint32_t CP_ACT_RELEASED = 10;
inline constexpr uint32_t CP_ACT_FAILED = 11;

// Kinds.
inline constexpr uint32_t CP_ACT_KIND_CHANNEL = 0;
inline constexpr uint32_t CP_ACT_KIND_SCAN = 1;
inline constexpr uint32_t CP_ACT_KIND_CURRENT = 2;
inline constexpr uint32_t CP_ACT_KIND_NOTHING = 3;

// Submit results.
inline constexpr uint32_t CP_SUBMIT_STARTED = 0;
inline constexpr uint32_t CP_SUBMIT_QUEUED = 1;
inline constexpr uint32_t CP_SUBMIT_REFUSED = 2;

// Messages.
inline constexpr uint16_t CP_MSG_CHANNEL_REQUEST = 0x1800;
inline constexpr uint16_t CP_MSG_NO_CHANNEL_REQUEST = 0x1801;
inline constexpr uint16_t CP_MSG_SCAN_REQUEST_ON = 0x1822;
inline constexpr uint16_t CP_MSG_SCAN_REQUEST_OFF = 0x1823;
inline constexpr uint16_t CP_MSG_SCAN_RELEASE = 0x1824;
inline constexpr uint16_t CP_MSG_SCAN_SUSPEND = 0x182B;
inline constexpr uint16_t CP_MSG_SCAN_RESUME = 0x182C;
inline constexpr uint16_t CP_MSG_CHANNEL_READY = 0x0C10;
inline constexpr uint16_t CP_MSG_START_FAILURE = 0x0C12;
inline constexpr uint16_t CP_MSG_SCAN_STARTED = 0x0C17;
inline constexpr uint16_t CP_MSG_SCAN_START_FAILED = 0x0C18;
inline constexpr uint16_t CP_MSG_RELEASE_DONE = 0x0C19;
inline constexpr uint16_t CP_MSG_SUSPEND_DONE = 0x0C1A;
inline constexpr uint16_t CP_MSG_SCAN_RESUMED = 0x0C1B;
inline constexpr uint16_t CP_MSG_STOP_AGAIN = 0x141C;

// Error reports.
inline constexpr uint32_t CP_ERR_ACT_START_ANSWER = 1615;
inline constexpr uint32_t CP_ERR_ACT_SUSPEND_CONFIRM = 2039;
inline constexpr uint32_t CP_ERR_ACT_RELEASE_CONFIRM = 1917;
inline constexpr uint32_t CP_ERR_ACT_RESTART = 1561;
inline constexpr uint32_t CP_ERR_ACT_FAILURE_STATE = 2100;
inline constexpr uint32_t CP_ERR_ACT_NO_RELEASE_HANDLE = 1481;
inline constexpr uint32_t CP_ERR_ACT_NO_SUSPEND_HANDLE = 1440;
// The only activity failed for good and no stored channel could be
// restored: the radio stays without a channel until the user selects one.
inline constexpr uint32_t CP_ERR_ACT_NOTHING_RESTORED = 1618;

struct CP_ActivityCallbacks {
    void (*running)(uint32_t handle, uint32_t owner1, uint32_t owner2);
    void (*failed)(uint32_t handle, uint32_t code, uint32_t owner1, uint32_t owner2);
    void (*suspending)(uint32_t handle, uint32_t owner1, uint32_t owner2);
    void (*resumed)(uint32_t handle, uint32_t owner1, uint32_t five);
    // The last two: the owner words of the activity that covered this one,
    // or (own owner word 1, 8) when none did.
    void (*released)(uint32_t handle, uint32_t owner1, uint32_t owner2, uint32_t cover1, uint32_t cover2);
};

struct CP_Activity {
    uint8_t flags;  // the owner's byte
    uint32_t state;
    uint32_t level;
    uint16_t channel;       // 0xFFFF none
    uint16_t second_value;  // scans: the value sent with the request
    uint32_t scan_mode;
    uint32_t scan_option;
    uint8_t resumed;
    uint32_t start_count;
    uint32_t no_queue;
    uint32_t base;
    uint32_t owner1;
    uint32_t owner2;
    uint32_t kind;
    const CP_ActivityCallbacks* callbacks;
    uint32_t next;
    uint32_t covering;
    uint8_t running_reported;
    uint8_t active_network;
};

// Completion of a stop request: (handle, value 1, value 2, argument).
typedef void CP_ActivityStopDone(uint32_t handle, uint32_t value1, uint32_t value2, uint32_t argument);

extern "C" {
void CP_ResetActivities(void);
// Tests: activities of an earlier boot live in that boot's heap: forgotten,
// not freed (the rest as CP_ResetActivities).
void CP_ForgetActivitiesForTest(void);
// A zeroed record from the heap (null when the heap is exhausted).
CP_Activity* CP_NewActivity(void);
uint32_t CP_SubmitActivity(CP_Activity* record, uint32_t* handle);
// Into the chain by level (equal levels: the newest first); the handle.
uint32_t CP_LinkActivity(CP_Activity* record);
// Out of the chain, freed.
void CP_UnlinkActivity(uint32_t handle);
uint32_t CP_StartContextActivity(uint32_t level, uint32_t owner1, uint32_t owner2, uint32_t no_queue,
                                 uint32_t* handle, const CP_ActivityCallbacks* callbacks, uint16_t channel,
                                 uint8_t active_network);
uint32_t CP_StartScanActivity(uint32_t owner1, uint32_t owner2, uint16_t channel, uint16_t second_value,
                              uint32_t scan_mode, uint32_t scan_option, uint32_t* handle,
                              const CP_ActivityCallbacks* callbacks);
uint32_t CP_StartCurrentChannelActivity(uint32_t level, uint32_t owner1, uint32_t owner2, uint32_t no_queue,
                                        uint32_t* handle, const CP_ActivityCallbacks* callbacks);

// Stops: one pending request per handle; a later request for the same
// handle replaces the earlier one. 1 = accepted.
bool CP_RequestActivityStop(uint32_t handle, uint32_t value1, uint32_t value2, CP_ActivityStopDone* completion,
                            uint32_t argument);
bool CP_StopActivity(uint32_t handle, uint32_t value1, uint32_t value2, CP_ActivityStopDone* completion);
void CP_ProcessActivityStop(void);

// Answers of the "CP task" and the scan side (messages to the "PERS task").
void CP_HandleStartFailure(const OS_Message* msg);
void CP_HandleScanStarted(const OS_Message* msg);
void CP_HandleStartFailed(const OS_Message* msg);
void CP_HandleReleaseDone(const OS_Message* msg);
void CP_HandleSuspendDone(const OS_Message* msg);
void CP_HandleScanResumed(const OS_Message* msg);
// The "PERS task"'s dispatch of the numbers above, 0x0C10 and 0x141C;
// false for any other number.
bool CP_DispatchActivityMessage(const OS_Message* msg);

void CP_ActivityEvent(void);
void CP_ActivityUp(uint32_t handle);
void CP_ActivityFailed(uint32_t code);
void CP_SuspendActivity(uint32_t handle);
void CP_ConfirmActivityStop(uint32_t handle);
void CP_ConfirmHeadStop(void);
void CP_ActivitySuspended(uint32_t handle);
void CP_StartNextActivity(void);
void CP_StartHeadActivity(void);
void CP_StartActivity(uint32_t handle);
void CP_StopActivityEvent(uint32_t handle);
void CP_ReleaseActivity(uint32_t handle);
void CP_SendActivityRelease(void);
void CP_ActivityReleased(uint32_t handle);
void CP_RemoveActivity(uint32_t handle);
void CP_SendScanRequest(uint16_t channel, uint16_t value);
void CP_RetryFailedBase(void);
bool CP_IsOverlayScan(void);
bool CP_IsStopDeferred(void);

// Getters over the head or a handle.
uint32_t CP_GetHeadHandle(void);
uint32_t CP_GetAwaitedHandle(void);
uint32_t CP_GetOutstandingStart(void);
CP_Activity* CP_GetActivity(uint32_t handle);  // null for an empty slot
uint32_t CP_GetActivityState(uint32_t handle);  // 0 for an empty slot
uint32_t CP_GetActivityLevel(uint32_t handle);
uint16_t CP_GetActivityChannel(uint32_t handle);
uint16_t CP_GetActivitySecondValue(uint32_t handle);
uint32_t CP_GetActivityKind(uint32_t handle);  // 3 for an empty slot
void CP_GetActivityOwnerWords(uint32_t handle, uint32_t* owner1, uint32_t* owner2);  // 12, 8 when empty
uint32_t CP_GetActivityNext(uint32_t handle);
uint8_t CP_GetActivityRunningReported(uint32_t handle);
bool CP_IsBaseActivity(uint32_t handle);
bool CP_IsNoQueueActivity(uint32_t handle);
// A data call holds the radio: the channel flag is set and the radio data
// services hold no entry of kind 6 (a new head activity is refused then).
bool CP_IsDataCallHoldingRadio(void);
uint32_t CP_ActivityCount(void);
}
