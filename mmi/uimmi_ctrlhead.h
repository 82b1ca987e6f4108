// The control head: its operating mode and on/off requests to the "HAL
// task", which node holds call processing's shared output, the control-head
// level (the backlight base) adjusted in steps and persisted in settings
// item 112, the persisted output option (settings item 82) and the panel
// value query 0x1CF2.
// Runs in the "UIMMI_ENGINE task"; UIMMI_OnRequestSetChange and
// UIMMI_OwnershipResult are called from the "CP task", the level completion
// from the "HAL task" (both only post or touch bytes of this module).
#pragma once

#include <cstdint>

struct OS_Message;

// Settings items of this module (1 byte each).
inline constexpr uint32_t UIMMI_ITEM_CONTROL_HEAD_LEVEL = 112;
inline constexpr uint32_t UIMMI_ITEM_OPTION_82 = 82;
inline constexpr uint8_t UIMMI_CONTROL_HEAD_LEVEL_DEFAULT = 0x50;

// HAL events (OS_PostEvent with argument 0 to the "HAL task").
inline constexpr uint16_t UIMMI_HAL_CONTROL_HEAD_RESET = 0x8808;
inline constexpr uint16_t UIMMI_HAL_MODE_ON = 0x880A;
inline constexpr uint16_t UIMMI_HAL_MODE_OFF = 0x880B;
inline constexpr uint16_t UIMMI_HAL_OPERATING_MODE_0 = 0x880C;  // + mode (0..2)

extern "C" {
// ---- mode and ownership
void UIMMI_InitControlHeadMode(void);
void UIMMI_ApplyModeOption(void);
void UIMMI_ApplyModeSelector(void);
void UIMMI_SetOperatingMode(uint32_t mode);
void UIMMI_ControlHeadModeOn(void);
void UIMMI_ControlHeadModeOff(void);
uint8_t UIMMI_IsControlHeadModeOn(void);
// Call processing's note of a change of the client request sets ("CP task").
void UIMMI_OnRequestSetChange(bool on, bool request);
// Key 23: claim 1 with the source node on press, (12, 0) on release.
void UIMMI_SetOwnerNode(uint8_t node, uint8_t claim);
void UIMMI_ReleaseOwnership(void);
// Result callback of the shared output ("CP task"): posted on to the
// "PERS task".
void UIMMI_OwnershipResult(uint32_t code);
void UIMMI_SetLocalOwner(uint8_t flag);
uint8_t UIMMI_IsLocalOwner(void);
void UIMMI_OnOwnerAnnounce(const OS_Message* msg);  // 0x1CCB
void UIMMI_OnOwnerReport(const OS_Message* msg);
void UIMMI_OnModeByte(uint8_t value);  // 0x1C08 byte 12
uint8_t UIMMI_ModeByteReceived(void);
uint8_t UIMMI_GetModeByte(void);
void UIMMI_ClearModeByte(void);
void UIMMI_SetRequestByte(uint8_t value);  // 0x1CCA kind 0
uint8_t UIMMI_GetRequestByte(void);
void UIMMI_ResetControlHead(void);
// Request 0x1CC1 (a, b) to the "PERS task", own node at both ends.
void UIMMI_RequestPers1CC1(uint32_t a, uint32_t b);
void UIMMI_SetModeOption(uint32_t value);
uint32_t UIMMI_GetModeOption(void);
// The option refresh of a radio's record (0x1C6C) and the option service
// of an alert answer (0x1C70): the mode option's operating mode again.
void UIMMI_ControlHeadOptionRefresh(void);
void UIMMI_ControlHeadOptionService(void);
// 0x1CC6 (remote panel): u32 at 12 = 0, byte 16 switches the mode.
void UIMMI_OnModeRequest(const OS_Message* msg);

// ---- option byte (settings item 82)
void UIMMI_SetOption82(uint8_t value, uint8_t quiet, uint32_t flag);
uint8_t UIMMI_GetOption82(void);
void UIMMI_LoadOption82(void);

// ---- control-head level (settings item 112)
void UIMMI_InitControlHeadLevel(void);
void UIMMI_SendControlHeadLevel(uint8_t value, uint8_t step);
void UIMMI_ControlHeadLevelDone(uint8_t value, uint32_t status);
// 0x1C05: value at byte 13, step value at byte 15, operating mode u32 at 20.
void UIMMI_OnControlHeadLevelRequest(const OS_Message* msg);
uint32_t UIMMI_StepControlHeadLevel(uint32_t up);
void UIMMI_OnControlHeadLevel(const OS_Message* msg);  // 0x1D12
void UIMMI_ReportControlHeadLevel(void);
uint8_t UIMMI_GetControlHeadLevel(void);
uint8_t UIMMI_GetControlHeadMinimum(void);
uint8_t UIMMI_GetControlHeadStepValue(void);

// ---- the radio's volume as the application API reads and sets it: the
// control-head level. Set and restore are posted to the "UIMMI_ENGINE
// task", which sends the level request; its completion announces 0x1D12.
uint8_t HAL_GetVolumeLevel(void);
void HAL_SetVolumeLevel(uint8_t level, uint8_t step);
// Back to the radio's own level (the one kept in settings item 112).
void HAL_RestoreVolume(void);

// ---- panel value query
void UIMMI_OnPanelQuery(const OS_Message* msg);  // 0x1CF2
void UIMMI_PostPanelValue(uint8_t node, uint8_t sub, uint32_t kind, uint8_t value);

// Tests: back to the power-on state.
void UIMMI_CtrlHeadResetForTest(void);
}
