// Keypad and display illumination: the user's mode (off, automatic, on) and
// brightness step, the automatic off timer after the last key release,
// force-off reasons, a fixed-step lock, and the keypad level sent to an
// external keypad. Runs in the "UIMMI_ENGINE task"; the off timer's expiry
// is posted there as a call-message.
#pragma once

#include <cstdint>

inline constexpr uint32_t UIMMI_ILLUM_OFF = 0;
inline constexpr uint32_t UIMMI_ILLUM_AUTO = 1;
inline constexpr uint32_t UIMMI_ILLUM_ON = 2;
inline constexpr uint32_t UIMMI_NO_PENDING_STEP = 0xFFFF;
inline constexpr uint32_t UIMMI_SETTING_ILLUM_STEP = 83;  // 4 bytes
inline constexpr uint32_t UIMMI_SETTING_ILLUM_MODE = 84;  // 4 bytes
inline constexpr uint16_t UIMMI_MSG_KEYPAD_LEVEL = 0x2403;  // 12 bytes: u32 level at byte 8
inline constexpr uint16_t UIMMI_KEYPAD_LEVEL_BYTES = 12;

extern "C" {
void UIMMI_IlluminationInit(void);
void UIMMI_SelectIlluminationLevels(uint32_t on, uint32_t step, uint32_t force_off);
void UIMMI_ApplyIlluminationLevels(void);
void UIMMI_ApplyKeypadIllumination(void);
void UIMMI_SetKeyIlluminationLevel(uint32_t level);
void UIMMI_SetIlluminationOn(uint32_t on);
void UIMMI_LockIllumination(uint32_t step);
void UIMMI_UnlockIllumination(void);
void UIMMI_RestartBacklightTimer(uint8_t switch_on);
void UIMMI_RestartBacklightTimerByOption(void);
void UIMMI_RestartBacklightTimerIfOption(void);
void UIMMI_SetIlluminationMode(uint32_t mode);
void UIMMI_ToggleIlluminationMode(uint32_t mode);
void UIMMI_ShowIlluminationIndication(void);
uint32_t UIMMI_SetIlluminationStep(uint32_t step, uint32_t store);
uint32_t UIMMI_GetIlluminationStep(void);
uint32_t UIMMI_GetMinimumIlluminationStep(void);
void UIMMI_StartIllumination(void);
void UIMMI_StopIllumination(void);
void UIMMI_LeaveAutomaticMode(void);
void UIMMI_ForceIlluminationOn(void);
void UIMMI_SetForceOff(uint32_t bits);
void UIMMI_ClearForceOff(uint32_t bits, uint8_t restart);
void UIMMI_IlluminationKeyPressed(void);
void UIMMI_IlluminationKeyReleased(void);
void UIMMI_IlluminationKeyEvent(uint8_t pressed);
void UIMMI_OffTimerExpired(void);
uint32_t UIMMI_GetIlluminationMode(void);
uint32_t UIMMI_IlluminationModeToCode(void);
void UIMMI_SetIlluminationModeFromCode(uint32_t code);
// The external keypad announced itself (0x805E with a non-zero byte 8): the
// keypad level also goes to the "PERS task" as 0x2403.
void UIMMI_SetKeypadIlluminationReport(uint8_t on);

// Test view.
uint8_t UIMMI_IlluminationIsOn(void);
uint32_t UIMMI_GetKeypadLevel(void);
uint32_t UIMMI_GetDisplayLevel(void);
uint32_t UIMMI_GetIlluminationOffPeriod(void);
uint16_t UIMMI_GetHeldKeyCount(void);
uint8_t UIMMI_IsIlluminationActive(void);
void UIMMI_IlluminationSetOptionsForTest(uint8_t restart_with_light, uint8_t key_events_follow);
void UIMMI_IlluminationResetForTest(void);
}
