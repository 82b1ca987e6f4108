// First forms of the idle screen's operations, its event handler and the
// main display: every call answers neutrally until the bodies are written.
#include <cstdint>

#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_main_display.h"

extern "C" {
// Neither argument is read and no operations table is installed. uiscr_idle_ops.cpp defines this
// and many of the names below with C linkage too, so a program can link only one of the two
// definitions.
void UISCR_InitIdleScreen(UISCR_MainRecord*, Pw_Window*) {}
// Null stands for "no table", so a caller has to test the pointer before it reaches for an
// operation. Installing a table does not change that, because the installer drops its argument.
const UISCR_IdleScreenOpsTable* UISCR_GetIdleScreenOps(void) { return nullptr; }
const UISCR_IdleScreenOpsTable* UISCR_GetInstalledIdleScreenOps(void) { return nullptr; }
void UISCR_InstallIdleScreenOps(const UISCR_IdleScreenOpsTable*) {}
uint32_t UISCR_IdleOp0(UISCR_MainRecord*) { return 0; }
uint32_t UISCR_IdleOp1(UISCR_MainRecord*) { return 0; }
uint32_t UISCR_IdleOp2(uint32_t, UISCR_MainRecord*, Pw_Window*) { return 0; }
uint32_t UISCR_IdleOp3(UISCR_MainRecord*, Pw_Window*) { return 0; }
uint32_t UISCR_IdleOp4(UISCR_MainRecord*) { return 0; }
uint32_t UISCR_IdleOp5(UISCR_MainRecord*, uint32_t) { return 0; }
uint32_t UISCR_IdleOp6(UISCR_MainRecord*, uint32_t) { return 0; }
uint32_t UISCR_IdleOp7(UISCR_MainRecord*, uint32_t) { return 0; }
uint32_t UISCR_IdleOp8(UISCR_MainRecord*, Pw_Window*) { return 0; }
uint32_t UISCR_IdleOp9(UISCR_MainRecord*, uint32_t) { return 0; }
uint32_t UISCR_IdleOp10(uint32_t) { return 0; }
// The buffer is not written, not even with a terminator. A caller that prints it regardless of the
// returned length 0 must have initialised it first.
uint32_t UISCR_IdleOp11(char*, uint32_t) { return 0; }
uint32_t UISCR_IdleOp12(char*, uint32_t) { return 0; }
uint32_t UISCR_IdleOp13(uint32_t, uint32_t) { return 0; }
uint8_t UISCR_IdleOp14(uint32_t) { return 0; }
// Gives 0 for any direction. The definition in uiscr_idle_ops.cpp hands the direction back
// unchanged when no hook is installed, so 2 stays 2 there and becomes 0 here.
uint32_t UISCR_IdleOp15(uint32_t) { return 0; }
uint32_t UISCR_PaintIdleAreas(UISCR_MainRecord*, Pw_Window*) { return 0; }
uint32_t UISCR_GetRecordNumberText(char*, uint32_t) { return 0; }
uint32_t UISCR_GetRecordTwoLineText(char*, uint32_t) { return 0; }
void UISCR_SetSoftKeyState(uint32_t, uint32_t) {}
// Reads 0 even straight after UISCR_SetSoftKeyState, since that setter keeps nothing.
uint32_t UISCR_GetSoftKeyState(uint32_t) { return 0; }
void UISCR_SetLeftSoftKey(UISCR_MainRecord*, uint32_t, uint32_t) {}
void UISCR_SetRightSoftKey(UISCR_MainRecord*, uint32_t, uint32_t) {}
void UISCR_ClearLeftSoftKey(UISCR_MainRecord*) {}
void UISCR_ClearRightSoftKey(UISCR_MainRecord*) {}
void UISCR_SetDefaultLeftSoftKey(UISCR_MainRecord*) {}
void UISCR_SetIdleElement(uint32_t, uint32_t) {}
void UISCR_RequestStatusA(uint32_t) {}
void UISCR_RequestStatusB(uint32_t) {}
// Stays false after a status request, because the two request calls above start no timer; the
// flush below therefore has nothing to send.
bool UISCR_IsUserRequestPending(void) { return false; }
void UISCR_FlushUserRequest(void) {}
void UISCR_OnUserRequestTimer(void) {}
void UISCR_StartAlertTimer(void) {}
void UISCR_StopAlertTimer(void) {}
bool UISCR_IsAlertTimerRunning(void) { return false; }
void UISCR_OnAlertTimer(UISCR_MainRecord*, Pw_Window*) {}
void UISCR_DeleteInactivityTimer(void) {}
bool UISCR_IsInactivityTimerPresent(void) { return false; }
void UISCR_OnLastCallTimeout(void) {}
void UISCR_ClearAfterDispatchFlag(void) {}
void UISCR_OpenStatusMenu109(uint32_t) {}
int UISCR_StatusMenu109Select(Pw_Window*, uint32_t) { return 0; }
bool UISCR_IsDbOption2640ESet(void) { return false; }
void UISCR_LoadDbOption2640E(void) {}
// Result 0 is also the full form's code for "no text found", but that form empties the buffer
// first and this one leaves it as it was.
uint32_t UISCR_GetPartyText(char*, const uint8_t*, uint32_t, uint32_t, uint32_t) { return 0; }
void UISCR_ShowPartyText(uint32_t, const uint8_t*) {}
void UISCR_GetPartyTextCopy(char*, uint32_t) {}
void UISCR_ClearPartyText(void) {}
uint32_t UISCR_GetSummaryText(char*, uint32_t, const uint8_t*) { return 0; }
void UISCR_ShowPartyWithPrefix(UISCR_MainRecord*, uint32_t) {}
void UISCR_ShowRecordNameInPrompt(void) {}
void UISCR_ShowRecordNameInDetail(void) {}
void UISCR_ShowRecordTextInPrompt(void) {}
void UISCR_ShowOp11InPrompt(void) {}
void UISCR_OnMessage1C18(UISCR_MainRecord*, Pw_Window*) {}
bool UISCR_Is1C18FlagSet(void) { return false; }
void UISCR_OnMessage1C7F(uint32_t) {}
// Remains false after UISCR_SetSecondCallShown, which keeps neither a flag nor a record.
bool UISCR_IsSecondCallShown(void) { return false; }
void UISCR_ClearSecondCallShown(void) {}
void UISCR_SetSecondCallShown(const uint8_t*) {}
// Null here, whereas uiscr_idle_ops.cpp returns the address of its own buffer. Code that has to
// work with both must test the pointer before reading a byte.
const uint8_t* UISCR_GetSecondCallRecord(void) { return nullptr; }
uint32_t UISCR_RunDisplayModeSlot5(UISCR_MainRecord*, uint32_t) { return 0; }
void UISCR_ShowOverridePicture(UISCR_MainRecord*) {}
void UISCR_ShowMode21Picture(UISCR_MainRecord*) {}
void UISCR_ShowNormalIdlePicture(UISCR_MainRecord*, uint32_t) {}
void UISCR_ShowMode8Picture(UISCR_MainRecord*) {}
void UISCR_ShowMode12Picture(UISCR_MainRecord*) {}
void UISCR_ShowMode19Picture(UISCR_MainRecord*) {}
void UISCR_ShowActiveAlertPicture(UISCR_MainRecord*) {}
// 0 is the "no alert drawn" answer, so the caller goes on as if no alert were waiting.
uint32_t UISCR_ShowCallAlertSlot(UISCR_MainRecord*, Pw_Window*) { return 0; }
void UISCR_AfterDispatchHook(void) {}
void UISCR_OpenScreen130(void) {}
void UISCR_ShowSecondCallParty(UISCR_MainRecord*) {}
void UISCR_ShowMode23Picture(UISCR_MainRecord*) {}
void UISCR_IdleOpsResetForTest(void) {}
int UISCR_ConvIdleHandleEvent(Pw_Event*) { return 0; }
void UISCR_OnSoftKey(UISCR_MainRecord*, Pw_Window*, uint32_t) {}
void UISCR_OnStepKey(uint32_t, UISCR_MainRecord*, Pw_Window*) {}
void UISCR_OnSendKey(uint32_t) {}
void UISCR_OnCallStateEvent(const uint8_t*, UISCR_MainRecord*, Pw_Window*) {}
void UISCR_OnSecondCall(const uint8_t*, UISCR_MainRecord*, Pw_Window*) {}
void UISCR_OnCallRecord(const uint8_t*) {}
void UISCR_OnCallEndReason(const uint8_t*, UISCR_MainRecord*, Pw_Window*) {}
void UISCR_SetAlertCallback(UISCR_AlertCallbackFn*) {}
bool UISCR_IsSoftKeyActive(UISCR_MainRecord*, uint32_t) { return false; }
uint32_t UISCR_NoticeCallback(uint32_t, uint32_t) { return 0; }
uint32_t UISCR_GetPartySource(void) { return 0; }
void UISCR_ConvIdleResetForTest(void) {}
void UISCR_PaintMainDisplay(Pw_GC*) {}
int UISCR_MainDisplayHandleEvent(Pw_Event*) { return 0; }
UISCR_MainDisplay* UISCR_GetMainDisplay(Pw_Window*) { return nullptr; }
// Code that looks up the main display through this gets null and has to skip its drawing; the
// soft-key setters in uiscr_idle_ops.cpp do so by testing the window first.
Pw_Window* UISCR_GetMainDisplayWindow(void) { return nullptr; }
UISCR_MainRecord* UISCR_GetMainRecord(void) { return nullptr; }
void UISCR_SetSoftKeyArrows(UISCR_MainRecord*, uint32_t, uint32_t) {}
// The last parameter is left unwritten as well, so the caller's window variable keeps its earlier
// content and only the null result can be relied on.
Pw_Window* UISCR_CreateInfoArea(Pw_Window*, int16_t, int16_t, int16_t, int16_t, Pw_Window**) { return nullptr; }
void UISCR_SetInfoArea(Pw_Window*, const char*, const char*, const uint8_t*, const uint8_t*, uint32_t) {}
const UISCR_InfoArea* UISCR_GetInfoArea(Pw_Window*) { return nullptr; }
void UISCR_OpenNode75(void) {}
void UISCR_OpenNode377(void) {}
bool UISCR_IsDbFlag25301(void) { return false; }
bool UISCR_IsDbFlag25308(void) { return false; }
// No state is held behind these functions, so there is nothing to put back.
void UISCR_MainDisplayResetForTest(void) {}

}  // extern "C"
