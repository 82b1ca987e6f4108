// Key input by engine state: what each engine state does with a key action
// (message 0x8401), the power key and the power-off key sequence, the
// key-24 holder table reported to the radio side, the key report 0x1CD0
// and the routing of keys to the screens in normal operation.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

// The key report 0x1CD0 to the "PERS task" (20 bytes, big-endian image):
// header, node block (local node and sub-address at both ends), u32 action
// kind at 12, u32 key code at 16.
inline constexpr uint16_t UIMMI_MSG_KEY_REPORT = 0x1CD0;
inline constexpr uint32_t UIMMI_KEY_REPORT_SIZE = 20;
inline constexpr uint32_t UIMMI_KEY_REPORT_KIND_AT = 12;
inline constexpr uint32_t UIMMI_KEY_REPORT_CODE_AT = 16;

// Power-off key states.
inline constexpr uint32_t UIMMI_POWEROFF_NONE = 0;
inline constexpr uint32_t UIMMI_POWEROFF_ARMED = 1;
inline constexpr uint32_t UIMMI_POWEROFF_PENDING = 2;
inline constexpr uint32_t UIMMI_POWEROFF_STARTED = 3;
inline constexpr uint32_t UIMMI_POWER_KEY_MS = 500;
// Database 2: the power-off confirmation key (1 key 18, 2 key 19) and the
// idle-digit option.
inline constexpr uint32_t UIMMI_DB_POWEROFF_KEY = 0x2260F;
inline constexpr uint32_t UIMMI_DB_IDLE_DIGIT = 0x2262E;

extern "C" {
// ---- input operations of the engine states
void UIMMI_EngineDefaultInput(const OS_Message* signal);  // states 0, 1, 3, 8, 9, 11
void UIMMI_AttachedInput(const OS_Message* signal);       // state 2
void UIMMI_StartScreenInput(const OS_Message* signal);    // state 4
void UIMMI_LockedInput(const OS_Message* signal);         // state 5
void UIMMI_OperationalInput(const OS_Message* signal);    // state 6
void UIMMI_Mode3Input(const OS_Message* signal);          // state 7
void UIMMI_OffInput(const OS_Message* signal);            // state 12
// The engine's state rows hand their input here by state number.
void UIMMI_StateInput(uint32_t state, const OS_Message* signal);

// ---- key report, key-24 holders, power keys
void UIMMI_ReportKeyAction(uint32_t key, uint32_t kind);
uint8_t UIMMI_UpdateKey24Holder(uint32_t kind, uint8_t node);
uint8_t UIMMI_IsKey24Held(uint8_t node);
void UIMMI_ArmPowerOffKey(void);
void UIMMI_OnPowerKeySignal(void);
void UIMMI_OnPowerKeyRelease(void);
uint8_t UIMMI_CheckPowerOffKey(uint32_t key);
// The key path of message 0x1D5D (a key of a remote unit).
void UIMMI_HandleRemoteKey(uint32_t key, uint32_t kind, uint8_t flag, uint8_t node);

// ---- reading the module state (tests)
uint32_t UIMMI_GetPowerOffKeyState(void);
uint32_t UIMMI_GetPowerOffKey(void);
void UIMMI_InputResetForTest(void);
}

struct UIMMI_InputSignal;

extern "C" {
// State 6 entry's part of the engine: the power-off key configuration, the
// user option restored and the held programmable keys re-triggered.
void UIMMI_OperationalSetup(void);
// Key 28 or 29 held on a screen in state 6.
uint8_t UIMMI_IsKey2829Held(void);
// Tests: where key records go instead of the screen manager, and the active
// widget id read instead of the screen manager's (null restores both).
void UIMMI_InputSetScreensForTest(void (*sink)(const UIMMI_InputSignal* record), uint32_t (*active_widget)(void));
}
