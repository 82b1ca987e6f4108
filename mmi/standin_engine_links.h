// Stand-in until the MMI parts around the engine land (screen manager, attachment values, radio view records, message switch, indications, illumination, keys, control head, lock check)
// The engine's calls into its neighbours. Each stand-in records its calls
// (name and first argument) so the engine's tests can see them; the ones
// that answer return a neutral value that the tests may set.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// ---- recording
uint32_t UIMMI_LinkCount(const char* name);
uint32_t UIMMI_LinkLastArg(const char* name);
void UIMMI_LinkResetForTest(void);
void UIMMI_LinkSetAnswer(const char* name, uint32_t value);

// ---- screen manager
void GUI_DeliverSignal(const OS_Message* msg);
void GUI_DeliverSignalNumber(uint16_t number);
uint8_t GUI_Init(uint32_t screen_type);
void GUI_Shutdown(void);
uint8_t GUI_IsUp(void);
void GUI_RefreshTopScreen(uint8_t full);
void GUI_DisableDisplayOutput(void);
void GUI_ScheduleRedraw(void);
void GUI_RestartRepeat500(void);
void GUI_ScheduleKeyRepeat(void);
void GUI_OpenErrorNode(uint32_t crash_info);
void GUI_PopupText(uint32_t text);

// ---- attachment values and engine helpers
uint8_t UIMMI_IsNotConventional(void);
uint32_t UIMMI_GetSystemType(void);
void UIMMI_SetSystemType(uint32_t kind);
uint8_t UIMMI_IsDisplaySuppressed(void);
void UIMMI_StoreAttachmentValues(uint32_t display_variant, uint32_t power_variant, uint32_t value24, uint32_t value28);
uint32_t UIMMI_GetAttachValue28(void);
uint8_t UIMMI_GetStandbyDisplayFlag(void);
void UIMMI_StoreStartupFlags(uint8_t boot_flag, uint8_t startup_flag);
void UIMMI_RecordStartupNotice(uint32_t slot, uint32_t value, uint32_t source);
void UIMMI_StoreModeValue(uint32_t value);
void UIMMI_SetRemoteDisplayRequester(uint8_t node);
void UIMMI_ClearIndicationMasks(void);
void UIMMI_RunOptionSetup(void);
void UIMMI_EngineLeaveStep(void);
void UIMMI_EngineRestartHook(void);
void UIMMI_EngineStep(void);
void UIMMI_State9Setup(void);
uint8_t UIMMI_LocalNode(void);
uint8_t UIMMI_NodeSlot(uint8_t node);

// ---- radio view records, message switch, override capture
void UIMMI_AddRadioRecord(uint32_t slot, uint32_t kind, uint32_t argument);
uint8_t UIMMI_HasRecordForNode(uint8_t node);
uint8_t UIMMI_IsFromKnownNode(const OS_Message* msg);
uint8_t UIMMI_IsFromCurrentRecord(const OS_Message* msg);
void UIMMI_SwitchRecord(void);
void UIMMI_SetRecordLabel(const uint8_t* text, uint8_t node);
void UIMMI_SetRecordLinkState(uint8_t node, uint32_t state);
uint8_t UIMMI_IsCurrentRecordNode(uint8_t node);
void UIMMI_SetAllLinkStates(void);
uint8_t UIMMI_AllLinkStates4(void);
void UIMMI_SwitchIfNotCurrent(uint8_t node);
void UIMMI_UpdateRadioRecord(OS_Message* msg);
uint8_t UIMMI_DispatchSignal(OS_Message* msg);
uint8_t UIMMI_IsSignalForAllRecords(const OS_Message* msg);
uint8_t UIMMI_OvrCaptureMessage(OS_Message* msg, uint8_t* result);

// ---- indications, LEDs, illumination
void UIMMI_IndicationsInit(void);
void UIMMI_IndicationOn(uint32_t id);
void UIMMI_IndicationOff(uint32_t id);
void UIMMI_AllowIndications(void);
void UIMMI_RestrictIndications(void);
void UIMMI_OpenGatedIndications(void);
void UIMMI_CloseGatedIndications(void);
void UIMMI_ClearLedRequests(void);
void UIMMI_SetLedSuppression(uint8_t on, uint32_t bit);
void UIMMI_Feature12Set(void);
void UIMMI_Feature12Clear(uint8_t flag);
void UIMMI_Feature12Refused(void);
void UIMMI_IndicationOnRange104(uint8_t value);
void UIMMI_NotifyRecordText(const OS_Message* msg);
void UIMMI_Notify6Text425(void);
void UIMMI_IlluminationInit(void);
void UIMMI_StartIllumination(void);
void UIMMI_FreezeIllumination(void);
void UIMMI_RestartBacklightTimer(uint8_t value);
void UIMMI_SetForceOff(uint32_t reason);
void UIMMI_ClearForceOff(uint32_t reason, uint8_t restart);
void UIMMI_LeaveAutomaticMode(void);
void UIMMI_ForceIlluminationOn(void);
void UIMMI_IlluminationKeyPressed(void);
void UIMMI_IlluminationKeyReleased(void);

// ---- keys, knobs, display descriptor, control head, options
void UIMMI_KeyTimingInit(void);
void UIMMI_KnobsInit(void);
void UIMMI_LoadDbFlag25303(void);
void UIMMI_ResetKeyState(void);
uint8_t UIMMI_KeyLineState(uint32_t key);
void UIMMI_PostKeyEvent(uint32_t key, uint32_t a, uint32_t b);
void UIMMI_EngineDefaultInput(const OS_Message* signal);
void UIMMI_StateInput(uint32_t state, const OS_Message* signal);
void UIMMI_KeyService(uint16_t number, const OS_Message* msg);
void UIMMI_SetOwnerNode(uint8_t node, uint8_t owned);
void UIMMI_ResetControlHead(void);
void UIMMI_InitControlHeadLevel(void);
void UIMMI_ApplyStoredSettings(void);
void UIMMI_ClearModeByte(void);
void UIMMI_InitControlHeadMode(void);
void UIMMI_ApplyModeOption(void);
void UIMMI_ApplyModeSelector(void);
void UIMMI_PostModeReport(uint32_t a, uint32_t b);
void UIMMI_ClearStatusBarFlag(void);
void UIMMI_SetStatusBarFlag(void);
void UIMMI_ReevaluateKnobsKind1(void);
void UIMMI_DualViewRefresh(void);
void UIMMI_SetExternalKeypad(void);
void UIMMI_GroupService(uint16_t number, const OS_Message* msg);
void UIMMI_RequestLedCapabilities(void);
void UIMMI_RequestKeyMasks(void);
void UIMMI_RequestKnobs(void);
void UIMMI_DeleteMirrorTimer(void);
void UIMMI_SendDialString(const uint8_t* text, uint8_t flag);
void UIMMI_RequestPers(uint16_t number, uint32_t word12);
uint32_t UIMMI_ReadDb2(uint32_t parameter, uint32_t fallback);

// ---- lock check and completion of the start
void UIMMI_CompleteStart(void);
void UIMMI_LockEnter(void);
void UIMMI_LockExit(void);
void UIMMI_OperationalSetup(void);
void UIMMI_OnDisplayUpdateDone(uint8_t result);

// ---- platform
uint32_t UIMMI_ReadPlatformId(void);
void UIMMI_ErrorDisplayRefresh(void);
void UIMMI_MarkRebootPending(void);
void UIMMI_SettingWrite(uint32_t item, uint8_t value);
uint8_t UIMMI_SettingRead(uint32_t item);
}
