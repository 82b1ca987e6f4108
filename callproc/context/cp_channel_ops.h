// Channel operations: moving the radio to a configured channel on behalf of a
// requester (a user-interface request 0x1CA9 or 0x2800, a service hosted in
// the "PERS task", the location module, the list change logic). Each runs as
// a channel context of type 43, 44 or 45 (priority 10, the highest; they
// accept the operation end reasons 23..27) and, when it runs, opens a base
// channel activity of kind 0 at level 3. The requester's address travels in
// the context's two owner words (node and sub-address, or 4 and 2 for
// internal requests) so that results go back to it.
//
// Type 43 carries out one selection and reports its result to a completion;
// type 44 hands a selection to the list change logic; type 45 returns to the
// last operation channel. Everything runs in the "PERS task".
#pragma once

#include <cstdint>

#include "callproc/context/cp_activity.h"

struct OS_Message;

inline constexpr uint16_t CP_MSG_OPERATION_REQUEST = 0x1CA9;
inline constexpr uint16_t CP_MSG_MESSAGE_OPERATION = 0x2800;
inline constexpr uint16_t CP_MSG_OPERATION_SIGNALLING = 0x184B;  // to the "CP task", 20 bytes

inline constexpr uint32_t CP_CTX_TYPE_OPERATION = 43;
inline constexpr uint32_t CP_CTX_TYPE_LIST_OPERATION = 44;
inline constexpr uint32_t CP_CTX_TYPE_LAST_OPERATION = 45;

// Results of CP_StartChannelOperation (and of the type-43 completion).
inline constexpr uint32_t CP_OP_STARTED = 0;  // the activity is the head
inline constexpr uint32_t CP_OP_QUEUED = 1;   // the activity waits below a higher one
inline constexpr uint32_t CP_OP_REFUSED = 2;
inline constexpr uint32_t CP_OP_DIRECT_REFUSED = 3;

// End reasons of the operations beyond the manager's own (23 up or refused,
// 25 activity failed): 26 the list's channel is reported, 27 the list change
// logic is done with the operation.
inline constexpr uint32_t CP_OP_END_LIST_CHANNEL = 26;
inline constexpr uint32_t CP_OP_END_LIST_CHANGE = 27;

// Codes of the 0x1CAA reply that the operations send.
inline constexpr uint32_t CP_OP_CODE_DATA_CALL = 2;
inline constexpr uint32_t CP_OP_CODE_NO_LAST_CHANNEL = 5;
inline constexpr uint32_t CP_OP_CODE_REFUSED = 10;

// An internal selection (CP_SelectChannelNow) was refused: the radio stays
// where it is.
inline constexpr uint32_t CP_ERR_SELECT_REFUSED = 3471;

// Completion of a type-43 operation: (result, handle, owner word 1, owner
// word 2, argument); the handle is 5 when none was given or none was taken.
typedef void CP_OperationCompletion(uint32_t result, uint32_t handle, uint32_t owner1, uint32_t owner2,
                                    uint32_t argument);
// Completion of a type-44 operation, run when its context starts.
typedef void CP_ListOperationCompletion(uint32_t owner1, uint32_t owner2, uint16_t channel, uint16_t last_channel,
                                        const CP_ActivityCallbacks* callbacks, uint8_t value);

extern "C" {
// ---- starters
void CP_StartContextOperation(uint32_t mode, uint32_t owner1, uint32_t owner2, uint32_t no_queue, uint32_t* handle,
                              CP_OperationCompletion* completion, const CP_ActivityCallbacks* callbacks,
                              uint16_t channel, uint8_t direct, uint32_t argument);
// An internal selection (owners 4 and 2); nothing for 0xFFFF.
void CP_SelectChannelNow(uint16_t channel);
void CP_StartChannelOperation44(uint32_t owner1, uint32_t owner2, uint16_t channel,
                                const CP_ActivityCallbacks* callbacks, uint8_t value);
void CP_StartChannelOperationAuto(uint32_t owner1, uint32_t owner2, uint16_t channel, uint8_t keep_channel);
void CP_StartLastChannelOperation(uint32_t owner1, uint32_t owner2);
// The switch transaction of a requester that takes the radio over from a
// pending channel switch: the type-45 operation on the current channel with
// the 8-byte job {node, sub-address}. Its end filter lets the radio data
// services continue their waiting work.
void CP_StartSwitchTransaction(uint32_t node, uint32_t sub_address);

// The selection itself: submits the base activity. CP_OP_* results.
uint32_t CP_StartChannelOperation(uint32_t mode, uint32_t owner1, uint32_t owner2, uint32_t no_queue,
                                  uint32_t* handle, const CP_ActivityCallbacks* callbacks, uint16_t channel,
                                  uint8_t direct);
uint32_t CP_StartChannelOperationPlain(uint32_t mode, uint32_t owner1, uint32_t owner2, uint32_t no_queue,
                                       uint32_t* handle, const CP_ActivityCallbacks* callbacks, uint16_t channel);
// Back to the last operation channel (read when the type-45 context starts).
void CP_RunChannelOperation45(uint32_t owner1, uint32_t owner2, uint16_t last_channel);

// ---- channel queries of the operation contexts (the contexts' slot 7)
uint8_t CP_LastChannelQuery(void* request, uint16_t* channel);
uint8_t CP_EntryChannelQuery(void* request, uint16_t* channel);

// ---- default activity callbacks and the reply to a message operation
extern const CP_ActivityCallbacks CP_DefaultOperationCallbacks;
extern const CP_ActivityCallbacks CP_DefaultOperationCallbacks2;
void CP_OperationRunning(uint32_t handle, uint32_t owner1, uint32_t owner2);
void CP_OperationFailed(uint32_t handle, uint32_t code, uint32_t owner1, uint32_t owner2);
void CP_OperationResumed(uint32_t handle, uint32_t owner1, uint32_t owner2);
void CP_OperationReply(uint32_t result, uint32_t handle, uint32_t node, uint32_t sub_address, uint32_t argument);

// ---- messages of the "PERS task"
void CP_HandleOperationRequest(const OS_Message* msg);  // 0x1CA9
void CP_StartMessageOperation(const OS_Message* msg);   // 0x2800
// Routes 0x1CA9 and 0x2800; answers whether it took the message.
bool CP_DispatchChannelOperation(const OS_Message* msg);

// ---- the last operation channel (0xFFFF none)
uint16_t CP_GetLastOperationChannel(void);
// The start-up value (settings item 42).
void CP_SetLastOperationChannel(uint16_t channel);
// Start-up and tests: no last operation channel.
void CP_ResetChannelOperations(void);
}
