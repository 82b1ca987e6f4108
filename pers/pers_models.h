// The application model handlers of the "PERS task": the four steps that the
// list navigation runs for every message of the families 0x0400, 0x1C00,
// 0x2000, 0x2400 and 0x2C00 (the reply split, the copy to the MMI engine,
// the general application handler, the handler of the model state), the
// short indications and the local 0x1C66 notice, and the two-slot id table.
//
// Everything runs in the "PERS task", apart from `PERS_RouteReplyFamily`,
// which the UILOW task's handler calls too (it keeps no state). The handlers
// only read the message; the task loop frees it after the last step.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint16_t PERS_MSG_TEST_REPLY = 0x2400;
inline constexpr uint16_t PERS_MSG_START_CHANNEL = 0x2814;
inline constexpr uint16_t PERS_MSG_STUN_STATE = 0x2841;
inline constexpr uint16_t PERS_MSG_ID_BLOCKED = 0x2842;
inline constexpr uint16_t PERS_MSG_MODE_KNOWN = 0x2843;
inline constexpr uint16_t PERS_MSG_APP_STARTED = 0x2C2E;
inline constexpr uint16_t PERS_MSG_LOCAL_NOTICE = 0x1C66;
inline constexpr uint16_t PERS_MSG_NODE_ACK = 0x1C69;
inline constexpr uint16_t PERS_MSG_ACC_LINK = 0x1C88;
inline constexpr uint16_t PERS_EVT_KEY_CONTEXT = 0x1805;
inline constexpr uint32_t PERS_GUARD_MS = 3000;
inline constexpr uint32_t PERS_ID_SLOTS = 2;
inline constexpr uint32_t PERS_ID_START = 12;
// A third distinct id finds no free slot: reported, ignored.
inline constexpr uint32_t PERS_ERR_NO_ID_SLOT = 1951;
// 0x1C27 in the conventional model with a kind other than 2.
inline constexpr uint32_t PERS_ERR_ENTRY_KIND = 255;

// One slot of the id table.
struct PERS_IdSlot {
    uint32_t id;
    uint32_t state;
    uint8_t used;
    uint8_t pad[3];
};
static_assert(sizeof(PERS_IdSlot) == 12);

extern "C" {
// Step 1: 0x2400 to the console's reply output; 0x2401..0x2408 to the list
// navigation's reply family; other numbers nothing.
void PERS_RouteReplyFamily(OS_Message* msg);
// Step 2: a copy of every family-0x1C message to the "UIMMI_ENGINE task",
// then the information requests 0x2C00..0x2FFF.
void PERS_CopyToMmiEngine(OS_Message* msg);
// Step 3: the general application handler.
void PERS_AppHandleMessage(OS_Message* msg);
// Step 4, model states 0 and 1.
void PERS_ModelHandleUnset(OS_Message* msg);
void PERS_ModelHandleConventional(OS_Message* msg);
// Posts `number` to the "PERS task": 12 bytes, no body, addressed to node 3
// sub-address 0 from the local node and sub-address. Any task.
void PERS_PostShortIndication(uint16_t number);
// Forwards 0x1C66 {u32 reason & 0xFF} from and to the local node to the
// "PERS task". Any task.
void PERS_PostLocalNotice1C66(uint32_t reason);
// Takes a slot of the id table for `id` (the one holding it, else the first
// free one); a third distinct id is reported and ignored.
void PERS_NoteSlotId(uint32_t id);
// Clears the notice-pending flag that 0x2C32 sets: the start-up no longer
// posts its notice.
void PERS_ClearPendingNotice(void);

// ---- tests
// Slot i (null beyond the table); the count of new ids; the notice flag.
const PERS_IdSlot* PERS_IdSlotForTest(uint32_t i);
uint16_t PERS_NewIdCountForTest(void);
uint8_t PERS_NoticePendingForTest(void);
void PERS_ModelsResetForTest(void);
}
