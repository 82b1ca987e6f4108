// The engine's values that describe the attached radio and its own
// situation (from 0x1C6A, 0x1C6B, the start-up report 0x8406 and settings
// items 81 and 85), with their getters, and the engine's small helpers: the
// indication masks, the engine mask, the start-up notice, key-seen flags,
// display switching helpers and the one-time option set-up.
// Everything here belongs to the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t UIMMI_STORED_TEXT_MAX = 128;
inline constexpr uint16_t UIMMI_ITEM_STANDBY_DISPLAY = 81;
inline constexpr uint16_t UIMMI_ITEM_STORED_TEXT = 85;

extern "C" {
// ---- system type (0x1C6A radio kind; 0 -> 1, 1 -> 0, others unchanged)
void UIMMI_SetSystemType(uint32_t kind);
uint32_t UIMMI_GetSystemType(void);
bool UIMMI_IsNotConventional(void);
bool UIMMI_IsSystemType2(void);
// ---- display and power variants, standby display
void UIMMI_SetDisplayVariant(uint32_t v);
uint32_t UIMMI_GetDisplayVariant(void);
void UIMMI_StorePowerVariant(uint32_t v);
bool UIMMI_IsPowerVariant2(void);
void UIMMI_LoadStandbyDisplayFlag(void);
void UIMMI_SaveStandbyDisplayFlag(uint8_t v);
uint8_t UIMMI_GetStandbyDisplayFlag(void);
bool UIMMI_IsStandbyDisplay(void);
bool UIMMI_IsDisplaySuppressed(void);
// ---- 0x1C6A values 24 and 28 (lock check)
void UIMMI_SetValue24(uint32_t v);
uint32_t UIMMI_GetValue24(void);
void UIMMI_SetLockCheckPending(uint32_t v);
bool UIMMI_IsLockCheckPending(void);
bool UIMMI_IsLockCheckSkipped(void);
// ---- 0x1C6B mode 0 value
void UIMMI_SetModeValue(uint32_t v);
bool UIMMI_IsModeValueInSet(void);
bool UIMMI_IsModeValue9(void);
// ---- start-up report values
void UIMMI_SetStartupFlags(uint8_t startup_flag, uint8_t boot_loader_flag);
uint8_t UIMMI_GetStartupFlag(void);
uint8_t UIMMI_GetBootLoaderFlag(void);
void UIMMI_SetEngineFlagByte(uint8_t v);
uint8_t UIMMI_GetEngineFlagByte(void);
// ---- key line 23 (0 active, 1 not, 2 after the start report). The
// selected node and the key-seen flags are kept by the engine
// (mmi/uimmi_engine.h).
void UIMMI_CheckKeyLine23(void);
void UIMMI_SetKeyLine23State(uint32_t v);
uint32_t UIMMI_GetKeyLine23State(void);
// ---- indication masks and engine mask
void UIMMI_SetMaskA(uint8_t bits);
void UIMMI_ClearMaskA(uint8_t bits);
void UIMMI_SetMaskB(uint8_t bits);
void UIMMI_ClearMaskB(uint8_t bits);
void UIMMI_ClearIndicationMasks(void);
bool UIMMI_MaskAClear(uint8_t bits);
bool UIMMI_MaskBClear(uint8_t bits);
void UIMMI_SetEngineMaskBits(uint8_t on, uint32_t bits);
bool UIMMI_IsEngineMaskSet(void);
// ---- start-up notice
void UIMMI_RecordStartupNotice(uint8_t slot, uint32_t value, uint32_t source);
uint8_t UIMMI_IsStartupNoticePending(void);
uint8_t UIMMI_GetStartupNoticeSlot(void);
uint32_t UIMMI_GetStartupNoticeValue(void);
uint32_t UIMMI_GetStartupNoticeSource(void);
// ---- stored text (settings item 85, 129 bytes)
void UIMMI_SaveStoredText(const char* text);
uint8_t UIMMI_LoadStoredText(char* buffer, uint32_t size);
// ---- display helpers
void UIMMI_EnableDisplayOutput(void);
void UIMMI_DisableDisplayOutput(void);
void UIMMI_DisplayPanelOff(void);
void UIMMI_RestartPanelDisplay(void);
void UIMMI_RestartDisplay(void);
uint8_t UIMMI_ControlHeadModeRefresh(void);
void UIMMI_InstallDisplayHook(void);
void UIMMI_PostPortChangeReport(void);
// ---- power variant (0x1C0B kinds 2 and 3), 0x1C72, option set-up
void UIMMI_SetPowerVariant(uint32_t type);
void UIMMI_EndPowerVariant(void);
void UIMMI_Handle1C72(const OS_Message* msg);
void UIMMI_RunOptionSetup(void);
void UIMMI_ApplyOptionEntry(uint32_t value);
void UIMMI_ValidateOptions(void);
void UIMMI_RunOptionValidation(void);
// Back to the power-on values (tests).
void UIMMI_AttachResetForTest(void);
}
