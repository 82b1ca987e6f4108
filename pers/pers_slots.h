// Request slots of the "PERS task": a request whose answer comes back later
// from the "CP task" (0x0C08-0x0C0E, 0x141E) holds one of five slots with
// its owner's context, callback table, the 8 request bytes and a 3500 ms
// supervision timer; a flow control lets the service's client hold requests
// back while call processing is busy. Beside them the data-transaction
// window (0x2837), the owner selection (0x1CBF, 0x2831, 0x2832) forwarded
// to call processing as 0x1932, and the selection hold.
// Everything runs in the "PERS task"; timer expiries post to it.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint8_t PERS_SLOTS = 5;
inline constexpr uint8_t PERS_SLOT_NONE = 5;
inline constexpr uint8_t PERS_WINDOW_NO_SLOT = 6;
inline constexpr uint32_t PERS_SLOT_REQUEST_BYTES = 8;
inline constexpr uint32_t PERS_SLOT_SUPERVISION_MS = 3500;
inline constexpr uint32_t PERS_SLOT_MAX_HELD = 5;

inline constexpr uint16_t PERS_MSG_SLOT_FAILED = 0x0C08;
inline constexpr uint16_t PERS_MSG_SLOT_DONE = 0x0C09;
inline constexpr uint16_t PERS_MSG_SLOT_RESULT = 0x0C0A;
inline constexpr uint16_t PERS_MSG_SLOT_ACCEPTED = 0x0C0B;
inline constexpr uint16_t PERS_MSG_SLOT_CANCELLED = 0x0C0E;
inline constexpr uint16_t PERS_MSG_SLOT_RESULT_2 = 0x141E;
inline constexpr uint16_t PERS_MSG_SLOT_REQUEST = 0x1806;   // to the "CP task"
inline constexpr uint16_t PERS_EVT_SLOTS_RESET = 0x1805;    // to the "CP task"
inline constexpr uint16_t PERS_MSG_SELECTION = 0x1932;      // to the "CP task"
inline constexpr uint16_t PERS_MSG_TRANSACTION_WINDOW = 0x2837;
inline constexpr uint16_t PERS_EVT_WINDOW_OPENED = 0x2C56;
inline constexpr uint16_t PERS_EVT_WINDOW_CLOSED = 0x2C57;

// A result word with this bit set announces further results.
inline constexpr uint32_t PERS_SLOT_MORE_RESULTS = 0x80;

// Error reports.
inline constexpr uint32_t PERS_ERR_SLOT_BUSY_STATE = 847;
inline constexpr uint32_t PERS_ERR_SLOT_HOLDING = 848;  // a send while the service holds
inline constexpr uint32_t PERS_ERR_SLOT_NOT_HEAP = 872;
inline constexpr uint32_t PERS_ERR_SLOT_IDLE_STATE = 904;
inline constexpr uint32_t PERS_ERR_SLOT_RESET_STATE = 920;
// Fatal stop codes of the two invariants (the supervision's code is its
// diagnostic word).
inline constexpr uint32_t PERS_FATAL_NO_FREE_SLOT = 849;
inline constexpr uint32_t PERS_FATAL_TOO_MANY_HELD = 850;

// The parameters of PERS_ReadChannelLink.
inline constexpr uint32_t PERS_PARAM_CHANNEL_LINK = 0x01190B;
inline constexpr uint32_t PERS_PARAM_LINKED_CHANNEL = 0x013B01;

// A slot owner's operations, called in the "PERS task".
struct PERS_SlotCallbacks {
    void (*accepted)(uint8_t slot, uint32_t context);                      // 0x0C0B
    void (*result)(uint8_t slot, uint32_t context, const uint32_t* word);  // 0x0C0A, 0x141E
    void (*done)(uint8_t slot, uint32_t context);                          // 0x0C09
    void (*failed)(uint8_t slot, uint32_t context, const uint32_t* word);  // 0x0C08
    void (*cancelled)(uint8_t slot, uint32_t context);                     // 0x0C0E
};

// The one client of the service.
inline constexpr uint32_t PERS_CLIENT_SEND = 0, PERS_CLIENT_HOLD = 1, PERS_CLIENT_HOLD_BUSY = 2;
struct PERS_SlotClient {
    uint32_t (*message)(const OS_Message* msg);  // op 0: PERS_CLIENT_*
    void (*released)(void);                      // op 1: after op 3 answered 0
    void (*idle)(void);                          // op 2: the service is idle
    uint32_t (*last_released)(void);             // op 3: the last slot was released
};

extern "C" {
void PERS_SlotsInit(const PERS_SlotClient* client);
// The same under the name the data services install their operations by:
// {query, idle, busy, channel flag} are ops 0..3 of the client.
void PERS_ReqSlotInstallOps(const PERS_SlotClient* ops);
// Channel access obtained: every held request goes to the "CP task" under
// its own number, in the order held.
void PERS_ReqSlotFlushQueue(void);
// Channel access refused: every held request is dropped and its slot
// answered with 0x141E {slot} in the "PERS task".
void PERS_ReqSlotCancelQueue(void);
// Fatal stop when all five are taken.
uint8_t PERS_SlotAlloc(uint32_t context, const PERS_SlotCallbacks* callbacks);
void PERS_SlotSetRequest(uint8_t slot, const uint8_t* request);  // PERS_SLOT_REQUEST_BYTES
bool PERS_HasUsedSlot(void);
// A request slot is in use (the name call processing asks by).
bool PERS_HasFreeSlot(void);
void PERS_SlotRelease(uint8_t slot);
// Starts the supervision and posts 0x1806 with the stored request bytes.
void PERS_SlotPostRequest(uint8_t slot);
// Cancels the slot's request: 0x1806 is call processing's stop by the
// request's key, so this is the post above; the slot's final callback
// follows.
void PERS_ReqSlotCancel(uint8_t slot);
// Flow-controlled send of a heap message; the module owns it from here.
void PERS_SlotSendMessage(uint8_t slot, OS_Message* msg);
void PERS_SlotsReset(void);
void PERS_SlotsIdleCheck(void);
uint8_t PERS_GetSlotServiceState(void);

// ---- replies (handlers of the "PERS task")
void PERS_SlotReplyFailed(const OS_Message* msg);     // 0x0C08
void PERS_SlotReplyDone(const OS_Message* msg);       // 0x0C09
void PERS_SlotReplyResult(const OS_Message* msg);     // 0x0C0A, 0x141E
void PERS_SlotReplyAccepted(const OS_Message* msg);   // 0x0C0B
void PERS_SlotReplyCancelled(const OS_Message* msg);  // 0x0C0E

// ---- data-transaction window and owner selection
void PERS_HandleTransactionWindow(const OS_Message* msg);  // 0x2837
void PERS_HandleSelect1CBF(const OS_Message* msg);
void PERS_SetSelectionOwner(const OS_Message* msg);    // 0x2831
void PERS_ClearSelectionOwner(const OS_Message* msg);  // 0x2832
void PERS_PostSelection(uint8_t item, uint8_t code, uint32_t kind);
void PERS_ReselectLast(void);
void PERS_SelectItem(uint8_t item, uint32_t kind);
// Parameter 0x01190B of the row, then 0x013B01 of the row it names;
// database 1 not loaded: a fatal stop.
uint16_t PERS_ReadChannelLink(uint16_t row);

// ---- selection hold
typedef void PERS_HoldFunction(uint32_t answer);
void PERS_SetHold(uint8_t flag);
// The PERS mode flag as other subsystems set it: the selection hold.
void PERS_SetModeFlag(uint8_t on);
bool PERS_IsHoldActive(void);
void PERS_HoldSelection(PERS_HoldFunction* function);
void PERS_PostHoldSession(PERS_HoldFunction* function);

// ---- tests
struct PERS_SlotsView {
    uint8_t free_head, used_head;
    uint8_t used_count;
    uint8_t held;
    uint32_t state;
    uint8_t window_open, window_slot;
    uint8_t owner, last_item;
};
void PERS_GetSlotsViewForTest(PERS_SlotsView* out);
// Forgets everything (a new boot: nothing of the last one is freed).
void PERS_SlotsResetForTest(void);
}
