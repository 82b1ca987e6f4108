// Event actions: numbered events received for an address-book entry become
// output lines switched after configured delays, requests to the
// application and stored mode changes; three settings items keep a stored
// mode, a stored level and the entry the level belongs to.
//
// Runs in the "PERS task". Level 100 means no level, 14 no mode or type.
// The module's state is the list of running delayed actions, the current
// type and a type override (both 14 when none). A delayed action's timer
// only posts 0x140F to the "PERS task", whose router hands it back here, so
// every list change happens in that task.
// Kept with the storage layer because most of it is stored state (three
// settings items and the configuration's level tables); its actions are
// only messages.
#pragma once

#include <cstdint>

#include "system/os_msg.h"
#include "system/os_ptr32.h"

struct OS_Timer;

inline constexpr uint32_t EVT_ITEM_MODE = 38;   // u8: 8, 9 or 14
inline constexpr uint32_t EVT_ITEM_LEVEL = 39;  // u8: 0..100
inline constexpr uint32_t EVT_ITEM_ENTRY = 40;  // u16 big-endian, 0xFFFF none
inline constexpr uint8_t EVT_NO_LEVEL = 100;
inline constexpr uint8_t EVT_NONE = 14;
inline constexpr uint16_t EVT_NO_ENTRY = 0xFFFF;
inline constexpr uint32_t EVT_MIN_ANNOUNCED_MS = 500;
inline constexpr uint32_t EVT_OUTPUT_FIRST = 26;  // output codes 26, 27, 28

// Messages.
inline constexpr uint16_t EVT_MSG_DELAYED = 0x140F;     // to the "PERS task": the action due
inline constexpr uint16_t EVT_MSG_LEVEL = 0x2C0F;       // level at 8, entry at 10
inline constexpr uint16_t EVT_MSG_CODE = 0x1D65;        // address at 8, u32 code at 12
inline constexpr uint16_t EVT_MSG_VALUE = 0x2C34;       // address at 8, kind, value, linked entry
inline constexpr uint16_t EVT_MSG_EVENT = 0x2C4F;       // 296 bytes, see EVT_HandleEvent
inline constexpr uint16_t EVT_MSG_CP_HOLD = 0x18F0;     // to the "CP task": u32 flag word at 8
inline constexpr uint16_t EVT_MSG_CP_RELEASE = 0x18F1;  // to the "CP task": u32 flag word at 8
inline constexpr uint32_t EVT_EVENT_MSG_BYTES = 296;

// Non-fatal report codes.
inline constexpr uint32_t EVT_REPORT_LEVEL_RANGE = 1406;  // a level above 100
inline constexpr uint32_t EVT_REPORT_EVENT = 1407;        // an event number outside 1..16
inline constexpr uint32_t EVT_REPORT_BAD_CALL = 1408;     // an entry the caller may not use
inline constexpr uint32_t EVT_REPORT_TYPE = 1409;         // an announced action of another type
inline constexpr uint32_t EVT_REPORT_UNKNOWN_ACTION = 1410;  // 0x140F naming no running action

// One running delayed action (heap).
struct EVT_DelayedAction {
    OS_Ptr32<OS_Timer> timer;
    uint32_t type;  // 2..7
    OS_Ptr32<EVT_DelayedAction> next;
    OS_Ptr32<EVT_DelayedAction> previous;
};
static_assert(sizeof(EVT_DelayedAction) == 16);

struct EVT_DelayedMsg {
    OS_Message header;
    OS_Ptr32<EVT_DelayedAction> action;
};
static_assert(sizeof(EVT_DelayedMsg) == 12);

struct EVT_LevelMsg {
    OS_Message header;
    uint8_t level;
    uint8_t pad;
    uint16_t entry;
};
static_assert(sizeof(EVT_LevelMsg) == 12);

struct EVT_CodeMsg {
    OS_Message header;
    uint8_t address[4];
    uint32_t code;
};
static_assert(sizeof(EVT_CodeMsg) == 16);

struct EVT_ValueMsg {
    OS_Message header;
    uint8_t address[4];
    uint32_t kind;  // 14, 15, 16
    uint32_t value;
    uint16_t linked_entry;
    uint16_t pad;
};
static_assert(sizeof(EVT_ValueMsg) == 24);

struct EVT_CpMsg {
    OS_Message header;
    uint32_t flag;
};
static_assert(sizeof(EVT_CpMsg) == 12);

extern "C" {
// ---- levels
uint8_t EVT_LevelFor(uint16_t entry, uint32_t type);
uint8_t EVT_StoredLevel(uint16_t entry);
uint8_t EVT_CurrentLevel(uint16_t entry);
bool EVT_IsCurrentLevel(uint16_t entry, uint8_t level);
void EVT_StoreLevel(uint8_t level, uint16_t entry);
bool EVT_SetLevel(uint16_t entry, uint32_t level);
void EVT_SetLevelForType(uint16_t entry, uint32_t level, uint32_t type);
void EVT_ResetLevels(void);
void EVT_SetOverride(uint32_t type);
void EVT_ClearOverride(uint32_t type);
void EVT_ClearCurrentType(void);
// The radio's status code as other subsystems know it: the lookup is the
// level of the entry for that code (EVT_LevelFor, 100 none; codes 13 and 14
// always 100), the current code is the type override (14 none).
uint32_t STAT_LookupCode(uint16_t channel, uint32_t code);
void STAT_SetCode(uint32_t code);
// Back to 14 only when the current code is `code`.
void STAT_ClearCode(uint32_t code);
uint8_t EVT_LevelFromItem(uint16_t entry, const uint8_t* item, uint32_t length, uint8_t fallback);
uint32_t EVT_ReadEntryValue(uint8_t* out, uint32_t entry);
bool EVT_LevelIsActionable(uint16_t entry, uint8_t level);
// 0 accepted (level and flag set), 1 refused, 2 no decision; unless 0,
// level = 100 and flag = 0.
uint32_t EVT_Decide(uint16_t entry, uint8_t* level, uint8_t* flag, uint32_t value, uint8_t context,
                    uint32_t type);

// ---- events and types
void EVT_HandleType(uint16_t entry, uint32_t type);
void EVT_HandleEvent(uint16_t entry, uint32_t event, uint32_t a, uint32_t b, uint32_t c);
void EVT_HandleModeAnswer(OS_Message* request);
// The level requests: u16 entry and u8 level at bytes 12 and 14 (answered
// with 0x1C25 carrying the result), or at bytes 8 and 10 (no answer).
void EVT_OnSetLevelRequest(OS_Message* request);
void EVT_OnSetLevelMessage(OS_Message* msg);
// 0x140F: the delayed action is due (one not in the list is reported and
// ignored).
void EVT_OnDelayedMessage(OS_Message* msg);

// ---- call-processing callbacks and helpers
void EVT_NotifySendAndTransaction1(void* event);
void EVT_NotifySendAndTransaction2(void* event);
void EVT_NotifySendAndTransaction3(void* event);
void EVT_ReportBadCall(void);
void EVT_ForwardToApi(uint8_t value);

// ---- inspection (tests and diagnostics)
uint32_t EVT_GetCurrentType(void);
uint32_t EVT_GetOverride(void);
uint32_t EVT_PendingActions(void);
// Forgets the list (without touching its timers) and the types, as at a start.
void EVT_ResetForTest(void);
}
