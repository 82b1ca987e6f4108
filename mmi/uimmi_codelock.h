// Access-code lock: the power-on code entered in engine state 5 and the
// feature code asked for by protected menu functions, both from database 2
// table 0x56; wrong power-on entries are counted in a settings item and
// lock the radio out after a configured number.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

// Database 2 parameters.
inline constexpr uint32_t UIMMI_DB_POWERON_CODE_ON = 0x25600;
inline constexpr uint32_t UIMMI_DB_POWERON_CODE = 0x25601;
inline constexpr uint32_t UIMMI_DB_FEATURE_CODE_ON = 0x25602;
inline constexpr uint32_t UIMMI_DB_FEATURE_CODE = 0x25603;
inline constexpr uint32_t UIMMI_DB_CODE_MAX_WRONG = 0x25604;
// Settings items (1 byte each).
inline constexpr uint32_t UIMMI_ITEM_LOCKED_OUT = 93;
inline constexpr uint32_t UIMMI_ITEM_WRONG_CODES = 95;
// Engine events passed on to the screens.
inline constexpr uint16_t UIMMI_EVT_SHOW_POWERON_CODE = 0x801A;
inline constexpr uint16_t UIMMI_EVT_SHOW_FEATURE_CODE = 0x801B;
inline constexpr uint16_t UIMMI_EVT_FEATURE_CODE_TIMEOUT = 0x801C;
inline constexpr uint32_t UIMMI_FEATURE_ENTRY_MS = 10000;
inline constexpr uint32_t UIMMI_FEATURE_RELOCK_MS = 300000;

// Results of UIMMI_CheckCodeKey.
inline constexpr uint32_t UIMMI_CODE_INCOMPLETE = 0;
inline constexpr uint32_t UIMMI_CODE_CORRECT = 2;
inline constexpr uint32_t UIMMI_CODE_WRONG = 3;
inline constexpr uint32_t UIMMI_CODE_FEATURE_CORRECT = 4;
inline constexpr uint32_t UIMMI_CODE_FEATURE_WRONG = 5;
inline constexpr uint32_t UIMMI_CODE_LOCKED_OUT = 6;

typedef void (*UIMMI_FeatureCodeCallback)(void);

extern "C" {
uint8_t UIMMI_LoadAccessCode(uint32_t which);  // 0 power-on, 1 feature
uint32_t UIMMI_CheckCodeKey(uint32_t key);
uint8_t UIMMI_IsPowerOnCodeRequired(void);
void UIMMI_CompleteStart(void);
// The lock check alone (also the access-code lock's action of the UI
// functions): asks the radio side for the power-on code entry when one is
// required, else enters state 6 the first time and refuses later.
void UIMMI_RunLockCheck(void);
void UIMMI_AccessCodeLockAction(void);
// enter and exit of state 5 (the engine's row calls these)
void UIMMI_EnterLocked(void);
void UIMMI_LockEnter(void);
void UIMMI_LockExit(void);
void UIMMI_RequestFeatureCode(UIMMI_FeatureCodeCallback callback);
// screen_node: the menu node of the screen that ran the entry.
void UIMMI_EndFeatureCodeEntry(uint8_t accepted, uint32_t screen_node);
uint8_t UIMMI_IsFeatureEntryActive(void);
uint8_t UIMMI_IsKeyInPowerOnCode(uint32_t key);
// The power key was used during the code entry (key input of state 5).
void UIMMI_SetLockPowerFlag(void);

// ---- reading the module state (tests)
uint8_t UIMMI_IsLockedOut(void);
uint32_t UIMMI_GetWrongCodeCount(void);
uint8_t UIMMI_IsFeatureCodeVerified(void);
void UIMMI_CodeLockResetForTest(void);
}
