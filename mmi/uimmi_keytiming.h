// Key-press timing of the MMI engine: each key change that reaches the
// engine becomes press, release, short, long or hold actions (message 0x8401)
// for the current engine state. Ten timing slots with one timer each; keys
// sharing a slot are timed one at a time. Keys 23 and 24 pass through at
// once (23 with its holder rule). Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t UIMMI_KEY_TIMER_SLOTS = 10;
inline constexpr uint32_t UIMMI_LONG_PRESS_MS = 750;
inline constexpr uint32_t UIMMI_REPEAT_FIRST_MS = 500;
inline constexpr uint32_t UIMMI_REPEAT_NEXT_MS = 300;
inline constexpr uint32_t UIMMI_PROG_PRESS_UNIT_MS = 250;
inline constexpr uint32_t UIMMI_PROG_PRESS_DEFAULT_MS = 20;

// Engine messages of the key timing.
inline constexpr uint16_t UIMMI_MSG_KEY_TIMER = 0x8049;  // 12 bytes, u16 slot at 8
inline constexpr uint16_t UIMMI_MSG_PANEL_KEY = 0x804B;  // u32 code at 8, u8 down at 12
inline constexpr uint16_t UIMMI_MSG_PROG_KEY = 0x804C;   // 12 bytes, u32 index at 8

// Actions of the input signal 0x8401.
inline constexpr uint32_t UIMMI_ACTION_PRESS = 0;
inline constexpr uint32_t UIMMI_ACTION_RELEASE = 1;
inline constexpr uint32_t UIMMI_ACTION_SHORT = 2;
inline constexpr uint32_t UIMMI_ACTION_LONG = 3;
inline constexpr uint32_t UIMMI_ACTION_HOLD = 4;

// Action mask bits of a timed press.
inline constexpr uint32_t UIMMI_KEYMASK_RELEASE = 0x01;
inline constexpr uint32_t UIMMI_KEYMASK_PRESS = 0x02;
inline constexpr uint32_t UIMMI_KEYMASK_SHORT = 0x04;
inline constexpr uint32_t UIMMI_KEYMASK_LONG = 0x08;
inline constexpr uint32_t UIMMI_KEYMASK_HOLD = 0x10;
inline constexpr uint32_t UIMMI_KEYMASK_REPEAT = 0x20;
inline constexpr uint32_t UIMMI_KEYMASK_PROG_TIME = 0x40;

// Slot state, for inspection.
struct UIMMI_KeySlotView {
    uint8_t state;  // 0 idle, 1 timing, 2 short taken / repeating, 3 long reported
    uint8_t key;
    uint8_t source;
    uint32_t mask;
};

extern "C" {
void UIMMI_KeyTimingInit(void);
// A received key event (0x1CA5 decoded).
void UIMMI_KeyEventIn(uint32_t key, uint32_t released, uint8_t extra, uint8_t source);
// The timed path of every key but 23 and 24.
void UIMMI_KeyInput(uint32_t key, uint32_t released, uint8_t source);
// The press or release step on the key's slot (no range checks).
void UIMMI_KeyTimingStep(uint32_t key, uint32_t pressed, uint8_t source);

// ---- engine messages
void UIMMI_KeyTimerExpired(const OS_Message* msg);
void UIMMI_InjectPanelKey(const OS_Message* msg);
void UIMMI_RegisterProgKey(const OS_Message* msg);
// 0x8046 (indication value), 0x8049, 0x804B, 0x804C as the engine hands them on.
void UIMMI_KeyService(uint16_t number, const OS_Message* msg);

// ---- programmable keys
void UIMMI_RetriggerProgKey(uint32_t index);
uint8_t UIMMI_IsProgKey(uint32_t key);
bool UIMMI_IsKeyTiming(uint32_t key);
// index 0..5 -> key 17..22 and 1; otherwise key 17 and 0.
uint8_t UIMMI_ProgIndexToKey(uint32_t index, uint32_t* key);
void UIMMI_SetProgKeyFunctionsEnabled(uint8_t on);
uint8_t UIMMI_GetProgKeyFunctionsEnabled(void);

// ---- inspection
UIMMI_KeySlotView UIMMI_KeySlot(uint32_t slot);
// The slot of a key (10 for a key without one).
uint32_t UIMMI_KeySlotOf(uint32_t key);

void UIMMI_KeyTimingResetForTest(void);
}
