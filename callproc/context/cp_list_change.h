// List channel changes. A channel selection names a single channel or a
// channel list (an entry of table 0x0110 whose list mode 0x011002 is 1);
// once a type-44 channel operation runs, a single channel falls back to an
// ordinary channel operation and a list opens a scan activity over the list.
// While the scan side in the "CP task" works, the list change is pending:
// it is kept in settings items 41 and 43 (so it survives a restart), the
// requester is answered with 0x1CAA and the user interface is told with
// messages of family 0x2C. Also answers whether a channel is busy (taken by
// the pending list change). Runs in the "PERS task".
#pragma once

#include <cstdint>

#include "callproc/context/cp_activity.h"

struct OS_Message;

// Messages from the scan side.
inline constexpr uint16_t CP_MSG_LIST_CHANNEL = 0x0C1C;
inline constexpr uint16_t CP_MSG_LIST_CHANNEL_FAILED = 0x0C1D;
inline constexpr uint16_t CP_MSG_LIST_REPORT_3 = 0x0C1E;
inline constexpr uint16_t CP_MSG_LIST_REPORT_4 = 0x0C1F;
inline constexpr uint16_t CP_MSG_SCAN_CHANNEL = 0x0C20;
inline constexpr uint16_t CP_MSG_SCAN_STOPPED = 0x0C21;
inline constexpr uint16_t CP_MSG_LIST_ENTRY_UPDATE = 0x0C22;
inline constexpr uint16_t CP_MSG_LIST_INDICATIONS = 0x0C23;
// To the user interface (the "PERS task").
inline constexpr uint16_t CP_MSG_UI_LIST_STARTED = 0x2C16;
inline constexpr uint16_t CP_MSG_UI_LIST_ENDED = 0x2C17;
inline constexpr uint16_t CP_MSG_UI_LIST_CHANNEL = 0x2C18;
inline constexpr uint16_t CP_MSG_UI_SCAN_CHANNEL = 0x2C19;
inline constexpr uint16_t CP_MSG_UI_SCAN_STOPPED = 0x2C1A;
inline constexpr uint16_t CP_MSG_UI_ENTRY_UPDATE = 0x2C1B;
inline constexpr uint16_t CP_MSG_UI_LIST_ENTRY = 0x2C1C;
inline constexpr uint16_t CP_MSG_UI_CHANNEL_LIST = 0x2C1D;
// To the scan side.
inline constexpr uint16_t CP_MSG_SCAN_LIST_START = 0x1825;
inline constexpr uint16_t CP_MSG_SCAN_LIST_REPORT = 0x1829;
inline constexpr uint16_t CP_MSG_SCAN_LIST_INDIVIDUAL = 0x182A;
inline constexpr uint16_t CP_MSG_OPERATION_CHANNEL = 0x184B;

// End reasons of the channel operation contexts.
inline constexpr uint32_t CP_END_LIST_CHANNEL = 26;
inline constexpr uint32_t CP_END_LIST_CHANGE = 27;

// Failure codes of the 0x1CAA reply.
inline constexpr uint32_t CP_LIST_FAIL_DATA_CALL = 2;
inline constexpr uint32_t CP_LIST_FAIL_NO_LAST = 5;
inline constexpr uint32_t CP_LIST_FAIL_SCAN_EXISTS = 8;
inline constexpr uint32_t CP_LIST_FAIL_REFUSED = 10;
inline constexpr uint32_t CP_LIST_FAIL_LOCKED = 12;

inline constexpr uint32_t CP_ERR_LIST_RESULT_MODE = 2041;
inline constexpr uint32_t CP_ERR_LIST_MODE = 2504;
inline constexpr uint32_t CP_ERR_SCAN_REPORT_STATE = 3045;
inline constexpr uint32_t CP_ERR_SCAN_STOP_STATE = 3206;

extern "C" {
// The list change callbacks: the scan activity's slots.
extern const CP_ActivityCallbacks CP_ListChangeCallbacks;

// Completion of type-44 operations.
void CP_ChannelChangeDone(uint32_t owner1, uint32_t owner2, uint16_t channel, uint16_t last_channel,
                          const CP_ActivityCallbacks* callbacks, uint8_t value);
// Completion of the automatic type-44 operation.
void CP_ChannelChangeResult(uint32_t owner1, uint32_t owner2, uint16_t channel, uint16_t last_channel,
                            const CP_ActivityCallbacks* callbacks, uint8_t value);
void CP_ListChangeStarted(uint32_t handle, uint32_t owner1, uint32_t owner2);
void CP_ListChangeFailed(uint32_t handle, uint32_t code, uint32_t owner1, uint32_t owner2);
void CP_ListChangeSuspending(uint32_t handle, uint32_t owner1, uint32_t owner2);
void CP_ListChangeResumed(uint32_t handle, uint32_t owner1, uint32_t five);
void CP_ListChangeEnded(uint32_t handle, uint32_t node, uint32_t sub_address, uint32_t cover1, uint32_t code);
// A direct switch while a list change is pending: accepted (0) when the
// channel is a member of the pending list, which is posted to the scan side
// as the user's channel; refused (3) otherwise.
uint32_t CP_SwitchChannelDirect(uint32_t owner1, uint32_t owner2, uint16_t channel);
void CP_LoadListEntry(uint16_t entry);

// Queries.
uint8_t CP_GetPendingChannelWord(void);
uint8_t CP_IsChannelChangeLocked(void);
void CP_SetChannelChangeLock(void);
void CP_ClearChannelChangeLock(void);
bool CP_IsChannelBusy(uint16_t channel);
bool CP_IsChannelBusyOrPending(void);
bool CP_IsPendingListActive(void);
uint16_t CP_GetPendingListChannel(void);
uint16_t CP_GetScanCurrentChannel(void);
uint16_t CP_GetCurrentListEntry(void);
uint32_t CP_GetLoadedListMode(void);
uint32_t CP_GetLoadedListType(void);
uint16_t CP_GetLoadedListEntry(void);
uint8_t CP_GetScanChannelKnown(void);
uint8_t CP_GetScanChannelConfirmed(void);
uint16_t CP_GetDeferredChannel(void);
// The pending channel switch as a caller that takes the radio over sees it:
// the channel the scan of the pending list change is on, and the word that
// undoes the switch, the pending list channel (a later type-44 operation on
// it selects the list again).
uint16_t CP_GetSwitchChannel(void);
uint16_t CP_GetSwitchWord(void);
uint32_t CP_GetListActivityHandle(void);
uint32_t CP_GetScanActivityHandle(void);

// Scan-side messages.
void CP_HandleListChannel(const OS_Message* msg);
void CP_HandleScanChannel(const OS_Message* msg);
void CP_HandleScanStopped(const OS_Message* msg);
// 0x0C1C..0x0C23; false for any other number.
bool CP_DispatchListChangeMessage(const OS_Message* msg);

void CP_SetCurrentListEntry(uint16_t entry);
void CP_RecordScanStartMember(uint16_t member);
void CP_ClearListChangePending(void);
void CP_AnnounceChannelList(void);
void CP_ListChangeReset(void);
}
