// UI options and persisted toggles: read-only options of the user-interface
// database (database 2), six user toggles kept in settings items, the
// switch that disables the indication functions, the state snapshot and
// mode reports to the "PERS task" and the show-once notice flags.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

// Mode report codes (message 0x1CA1).
inline constexpr uint32_t UIMMI_MODE_E_ON = 0;
inline constexpr uint32_t UIMMI_MODE_E_OFF = 1;
inline constexpr uint32_t UIMMI_MODE_D_ON = 2;
inline constexpr uint32_t UIMMI_MODE_D_OFF = 3;
inline constexpr uint32_t UIMMI_MODE_FUNCTIONS_ENABLED = 4;
inline constexpr uint32_t UIMMI_MODE_FUNCTIONS_DISABLED = 5;
inline constexpr uint32_t UIMMI_MODE_B_ON = 6;
inline constexpr uint32_t UIMMI_MODE_B_OFF = 7;
inline constexpr uint32_t UIMMI_MODE_C_OFF = 8;
inline constexpr uint32_t UIMMI_MODE_C_ON = 9;
inline constexpr uint32_t UIMMI_MODE_A_OFF = 10;
inline constexpr uint32_t UIMMI_MODE_A_ON = 11;

// Settings items of the toggles.
inline constexpr uint32_t UIMMI_ITEM_OPTION_A = 86;
inline constexpr uint32_t UIMMI_ITEM_OPTION_B = 87;
inline constexpr uint32_t UIMMI_ITEM_OPTION_C = 88;
inline constexpr uint32_t UIMMI_ITEM_TOGGLE_122 = 89;
inline constexpr uint32_t UIMMI_ITEM_OPTION_D = 90;
inline constexpr uint32_t UIMMI_ITEM_OPTION_E = 91;

extern "C" {
// ---- options of database 2
uint32_t UIMMI_GetDbOption26400(void);
uint32_t UIMMI_GetDbOption26401(void);
uint32_t UIMMI_GetDbOption26402(void);
uint8_t UIMMI_IsDbFlag26403(void);
uint8_t UIMMI_IsDbOption26405One(void);
uint8_t UIMMI_IsDbOption26405Two(void);
uint8_t UIMMI_IsDbFlag26406(void);
uint8_t UIMMI_IsDbFlag26407(void);
uint8_t UIMMI_IsDbFlag26408(void);
uint32_t UIMMI_GetInactivityTimeout(void);
uint32_t UIMMI_GetDbOption2640A(void);
uint8_t UIMMI_IsDbFlag2640B(void);
uint8_t UIMMI_IsDbFlag26412(void);
uint32_t UIMMI_GetDbOption2263A(void);
uint8_t UIMMI_IsDbFlag2263D(void);
void UIMMI_LoadDbFlag25303(void);
uint8_t UIMMI_GetFlag25303(void);

// ---- toggles
void UIMMI_InitOption86(void);
void UIMMI_SetOption86(uint32_t value);
void UIMMI_ToggleOption86(void);
uint32_t UIMMI_GetOption86(void);
void UIMMI_InitOptions87And88(void);
void UIMMI_SetOption87(uint32_t on, uint32_t quiet);
void UIMMI_ToggleOption87(void);
uint8_t UIMMI_GetOption87(void);
void UIMMI_SetOption88(uint32_t value);
void UIMMI_ToggleOption88(void);
uint32_t UIMMI_GetOption88(void);
uint32_t UIMMI_GetOption88Raw(void);
void UIMMI_InitOption90(void);
void UIMMI_SetOption90(uint32_t notify, uint32_t on);
void UIMMI_ToggleOption90(uint32_t notify);
uint8_t UIMMI_GetOption90(void);
void UIMMI_InitOption91(void);
void UIMMI_SetOption91(uint32_t start, uint32_t notify, uint32_t on);
void UIMMI_ToggleOption91(uint32_t notify);
uint8_t UIMMI_GetOption91(void);
void UIMMI_ClearFlag194(void);
// The five start operations above (toggles A, B and C, D, E and flag 194),
// run at the exit of engine state 0.
void UIMMI_ApplyStoredSettings(void);
uint8_t UIMMI_GetFlag194(void);
// Stores flag 194 (the indication and key-item refresh are the caller's).
void UIMMI_StoreFlag194(uint8_t on);
// Stores the 122 toggle in settings item 89.
void UIMMI_StoreToggle122(uint8_t on);

// ---- indication functions and the lock
void UIMMI_DisableIndicationFunctions(void);
void UIMMI_EnableIndicationFunctions(void);
uint8_t UIMMI_AreIndicationFunctionsEnabled(void);
void UIMMI_EnterIndicationLock(void);
void UIMMI_LeaveIndicationLock(void);
void UIMMI_SetIndicationLock(uint8_t on);
void UIMMI_SetStatusBarFlag(void);
void UIMMI_ClearStatusBarFlag(void);
uint8_t UIMMI_GetStatusBarFlag(void);

// ---- reports to the "PERS task"
// Mode report 0x1CA1 with one of the UIMMI_MODE_ codes. (The control
// head's two-value 0x1CC1 is UIMMI_RequestPers1CC1.)
void UIMMI_PostModeReport(uint32_t code);
void UIMMI_PostStateSnapshot(uint8_t node);            // 0x1C6E
void UIMMI_PostEngineValue(uint32_t value);            // 0x8046 to the engine

// ---- show-once notice flags (six bytes of each radio view record)
void UIMMI_ResetNoticeFlags(uint8_t* six);
uint8_t UIMMI_NoticePending0(void);
uint8_t UIMMI_NoticePending1(void);
uint8_t UIMMI_NoticePending2(void);
uint8_t UIMMI_NoticePending3(void);
uint8_t UIMMI_NoticePending4(void);
uint8_t UIMMI_NoticePending5(void);
void UIMMI_MarkNoticeShown0(void);
void UIMMI_MarkNoticeShown1(void);
void UIMMI_MarkNoticeShown2(void);
void UIMMI_MarkNoticeShown3(void);
void UIMMI_MarkNoticeShown4(void);
void UIMMI_MarkNoticeShown5(void);

void UIMMI_OptionsResetForTest(void);
}
