// Programmable keys: what each of the 16 programmable keys does for each of
// its four press types, from the user-interface database (database 2).
//
// For every radio view record the MMI keeps a key table of 16 entries built
// from the database (tables 0x0F key entries, 0x0E function entries, 0x18 UI
// function entries). A block is either a UI function, which the MMI runs
// itself, or a radio function, which the "PERS task" runs (0x1C78) and whose
// state type it reports in 0x1C77. The table is used to run the function of
// a pressed key, to light the LEDs of keys 0..3 while a key's function is
// active, and to give key names to screens. Everything runs in the
// "UIMMI_ENGINE task".
//
// Key mode: 2 on a conventional radio, 1 otherwise (UIMMI_GetKeyMode).
// A function field of table 0x0F counts when it is neither 0 nor 0xFFFF;
// entry 0 of table 0x0E is never a function.
#pragma once

#include <cstdint>

struct OS_Message;

// One press-type block of a key entry.
struct UIMMI_KeyBlock {
    uint16_t code;       // function code (table 0x0E field 0x20E00)
    uint32_t kind;       // 0 none, 1 radio function, 2 UI function
    uint32_t stateType;  // 1..97, 0 = none
    uint16_t param1;
    uint16_t param2;
};
static_assert(sizeof(UIMMI_KeyBlock) == 16);

// Block positions inside UIMMI_KeyEntry::blocks.
enum : uint32_t {
    UIMMI_KEY_BLOCK_PRESS3 = 0,
    UIMMI_KEY_BLOCK_PRESS2 = 1,
    UIMMI_KEY_BLOCK_PRESS0 = 2,
    UIMMI_KEY_BLOCK_PRESS1 = 3,
};

// Match flags naming the blocks.
enum : uint32_t {
    UIMMI_KEY_MATCH_PRESS2 = 1,
    UIMMI_KEY_MATCH_PRESS3 = 2,
    UIMMI_KEY_MATCH_PRESS0 = 4,
    UIMMI_KEY_MATCH_PRESS1 = 8,
};

constexpr uint32_t UIMMI_KEY_COUNT = 16;
constexpr uint32_t UIMMI_KEY_NAME_BYTES = 81;
constexpr uint32_t UIMMI_KEY_NONE = 0xFFFF;

// One entry of a record's key table (16 per record, one heap block).
struct UIMMI_KeyEntry {
    uint8_t key;                            // key index 0..15
    char name[UIMMI_KEY_NAME_BYTES];        // NUL-terminated
    UIMMI_KeyBlock blocks[4];               // press types 3, 2, 0, 1
};
static_assert(sizeof(UIMMI_KeyEntry) == 148);

// Completed key press handed to UIMMI_HandleKeyFunction.
struct UIMMI_KeyFunctionEvent {
    uint32_t keyCode;
    uint32_t pressType;  // 0..3
};

typedef void UIMMI_KeyFunctionDone(uint32_t user);

extern "C" {
// ---- building and filling the table
// Allocates the 16 entries in one heap block (*table stays null on failure).
void UIMMI_AllocKeyTable(void** table);
// Fills all 16 entries for the key mode; radio-function blocks keep state
// type 0 until 0x1C77.
void UIMMI_BuildKeyTable(void* table, uint32_t mode);
// The key mode of this radio: 2 conventional, 1 otherwise.
uint32_t UIMMI_GetKeyMode(void);
// Key's table-0x0F entry, the function entry of the press type, its kind and
// code; for kind 2 also the name (name holds UIMMI_KEY_NAME_BYTES, empty when
// none). False when database 2 is not loaded or nothing is assigned.
bool UIMMI_LookupKeyFunction(uint32_t key, uint32_t pressType, uint32_t mode, uint32_t* kind,
                             uint32_t* code, char* name);
// Table-0x0F entry of the key in the mode, or UIMMI_KEY_NONE.
uint32_t UIMMI_FindKeyEntry(uint32_t key, uint32_t mode);
// The same for the current key mode; UIMMI_KEY_NONE also without database 2.
uint32_t UIMMI_GetKeyEntry(uint32_t key);
// Table-0x18 entry of the UI function code in the mode, or UIMMI_KEY_NONE.
uint32_t UIMMI_FindUiFunctionEntry(uint32_t code, uint32_t mode);
// 0x20F00 + press type for press types 0..3, 0 for others.
uint32_t UIMMI_KeyPressFieldId(uint32_t pressType);
// True when a table-0x0F function field value names a function.
bool UIMMI_IsKeyFunctionField(uint32_t value);
// 0x1C76 for the radio functions of the current key mode.
void UIMMI_RequestRadioFunctionTypes(uint8_t node);
// 0x1C77: state types of the radio-function blocks of the node's record.
void UIMMI_OnRadioFunctionTypes(const OS_Message* msg);
// 0x1C7A: the key name of key index `key` in a record's table.
void UIMMI_SetKeyName(void* table, uint8_t key, const char* name);

// ---- key presses
bool UIMMI_KeyCodeToIndex(uint32_t keyCode, uint32_t* index);
void UIMMI_HandleKeyFunction(const UIMMI_KeyFunctionEvent* event);
void UIMMI_RunKeyRadioFunction(uint32_t key);
void UIMMI_UnlockKeys(void);
void UIMMI_SetKeyHandled(void);
uint8_t UIMMI_WasKeyHandled(void);
void UIMMI_ResetKeyState(void);
uint8_t UIMMI_IsKeyBusy(void);

// ---- key indications
void UIMMI_SetTypedIndicationOn(uint32_t indication, uint8_t node);
void UIMMI_SetTypedIndicationOff(uint32_t indication, uint8_t node);
void UIMMI_SetSlotIndicationOn(uint32_t code);
void UIMMI_SetSlotIndicationOff(uint32_t code);
void UIMMI_ApplyTypedIndication(uint32_t stateType, uint8_t on);
void UIMMI_QueueTypedIndication(uint32_t stateType, uint8_t on, uint8_t index);
void UIMMI_ReplayTypedIndications(uint8_t index);
bool UIMMI_IsStatefulType(uint32_t stateType);
void UIMMI_OnKeyStateRequest(const OS_Message* msg);

// ---- state type maps
uint32_t UIMMI_MapUiFunctionType(uint32_t code);
uint32_t UIMMI_MapRadioFunctionType(uint32_t number);

// ---- queries (current record unless an index is given)
bool UIMMI_MatchKeyType(uint32_t key, uint32_t stateType, uint32_t* flags);
uint16_t UIMMI_GetKeyParam1(uint32_t key, uint32_t flags);
uint16_t UIMMI_GetKeyParam2(uint32_t key, uint32_t flags);
bool UIMMI_GetKeyName(uint8_t require, uint32_t key, char* buffer, uint32_t size);
bool UIMMI_FindKeyOfType16(uint32_t* key, uint16_t* value);
bool UIMMI_GetType16Value(uint16_t* value);
bool UIMMI_HasType16Key(void);
void UIMMI_SetType16Value(uint16_t value, uint8_t index);
uint32_t UIMMI_GetType24Key(void);
uint32_t UIMMI_GetKeyType0(uint8_t index, uint32_t key);
uint32_t UIMMI_GetKeyType1(uint8_t index, uint32_t key);
uint32_t UIMMI_GetKeyType2(uint8_t index, uint32_t key);
uint32_t UIMMI_GetKeyType3(uint8_t index, uint32_t key);
bool UIMMI_HasKeyTable(uint8_t index);
uint8_t UIMMI_AreKeyTypesReady(uint8_t index);

// Tests: sees every typed indication request (name "UIMMI_SetTypedIndicationOn"
// or "...Off", radio function number, node) and slot request
// ("UIMMI_SetSlotIndicationOn" or "...Off", UI function code, node 0) as it
// arrives. Kept by UIMMI_ProgKeysResetForTest.
typedef void UIMMI_KeyIndicationObserver(const char* name, uint32_t value, uint8_t node);
void UIMMI_SetKeyIndicationObserverForTest(UIMMI_KeyIndicationObserver* observer);
// Tests: back to the start-up state (timer deleted, queue emptied).
// Key output notices: pop-up 82 of a key's output state, pop-up 83 of its
// change (key index, a, on, b, name).
void UIMMI_ShowKeyOutputNotice(uint32_t key, uint32_t on, const char* name);
void UIMMI_ShowKeyOutputChange(uint32_t key, uint32_t a, uint32_t on, uint32_t b, const char* name);
// Events 0x8039 and 0x803A: typed indication 30 on or off for the node.
void UIMMI_IndicationSignal(uint16_t number, uint8_t node);
// Another task asks for the UI function configured for an input code
// (nothing for code 0); it runs in the engine task, then the completion
// (when given) with the user value.
void UIMMI_RequestKeyFunction(uint32_t code, UIMMI_KeyFunctionDone* done, uint32_t user);

void UIMMI_ProgKeysResetForTest(void);
}
