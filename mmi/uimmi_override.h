// Radio value override layer.
//
// While the user changes the radio's mode through a screen, the display
// keeps showing the values of the requested mode before the application
// side has switched over: the mode-change request 0x1C10 goes to the
// "PERS task"; its answer 0x1C12 begins the override (status messages of the
// current unit are captured into shadow images instead of updating the
// record) and 0x1C11 commits it (the getters below answer from the shadows)
// until the screen ends its wait. Every display reader of these values goes
// through the getters here. Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;

inline constexpr uint16_t UIMMI_OVR_VALUE_UNSET = 0xFFFF;

// Called with the answer 0x1C11 and the argument given with the request.
typedef void UIMMI_ModeCallback(const OS_Message* answer, uint32_t argument);

extern "C" {
// ---- override control
void UIMMI_OvrBegin(uint16_t value);
uint32_t UIMMI_OvrCommit(uint32_t x);
uint32_t UIMMI_OvrEnd(uint32_t x);
// 1 when the message was captured into its shadow (the filter then neither
// updates the record nor dispatches it, and answers *result, the capture's
// result: 1). result may be null.
uint8_t UIMMI_OvrCaptureMessage(const OS_Message* msg, uint8_t* result);
bool UIMMI_OvrIsValueSet(void);
uint16_t UIMMI_OvrGetViewValue(void);

// ---- mode-change request
// screen: the window that waits for the answer (its key capture is armed).
bool UIMMI_RequestModeChange(Pw_Window* screen, uint32_t mode, uint32_t value, uint32_t value2,
                             UIMMI_ModeCallback* callback, uint32_t callbackArg);
// Ends the request when the screen's wait may end (null: the active screen).
void UIMMI_EndModeRequestFor(Pw_Window* screen);
void UIMMI_EndModeRequest(void);
bool UIMMI_IsModeRequestPending(void);
void UIMMI_HandleModeBegin(const OS_Message* msg);  // 0x1C12
void UIMMI_HandleModeDone(const OS_Message* msg);   // 0x1C11

// ---- getters: from the shadows while committed, else the current record
bool UIMMI_OvrIsActivity1(void);
uint32_t UIMMI_OvrGetActivityState(void);
uint16_t UIMMI_OvrGetChanHalf(void);
bool UIMMI_OvrHasFlagBits(uint32_t mask);
bool UIMMI_OvrIsChanCountSet(void);
uint8_t UIMMI_OvrGetChanCount(void);
uint8_t UIMMI_OvrGetChanByteC(void);
uint32_t UIMMI_OvrGetChanWordB(void);
uint32_t UIMMI_OvrGetChanWordA(void);
bool UIMMI_OvrGetChanFlagBit0(void);
uint8_t UIMMI_OvrGetChanByte(void);
uint32_t UIMMI_OvrGetC3FByte13(void);
uint32_t UIMMI_OvrGetC3FWord20(void);
uint8_t UIMMI_OvrGetC3FByte16(void);
const uint8_t* UIMMI_OvrGetC3FBlock(void);
uint32_t UIMMI_OvrLookupC40(void);
uint8_t UIMMI_OvrGetExtByte4(void);
uint8_t UIMMI_OvrGetExtByte3(void);
uint8_t UIMMI_OvrGetExtByte5(void);
uint8_t UIMMI_OvrGetExtByte2(void);
uint8_t UIMMI_OvrGetExtByte1(void);
bool UIMMI_OvrGetExtWordBit0(void);
bool UIMMI_OvrGetExtWordBit1(void);
bool UIMMI_OvrIsC46TextC(const char* text);
// Combined getters.
bool UIMMI_OvrIsChanCount23(void);
bool UIMMI_OvrFlagBit6If1(void);
bool UIMMI_OvrFlagBit5If1(void);
bool UIMMI_OvrFlagBit3If1(void);
bool UIMMI_OvrFlagBit2If1(void);
bool UIMMI_OvrFlagBit1If1(void);
bool UIMMI_OvrFlagBit4(void);
bool UIMMI_OvrExtByte4AndC70(void);
bool UIMMI_OvrChanByteClearIf1(void);

// Tests: back to the idle state, shadows cleared.
void UIMMI_OverrideResetForTest(void);
// Tests of the screens' key capture: the answers of UIMMI_IsModeRequestPending,
// UIMMI_OvrIsValueSet and UIMMI_OvrGetViewValue given directly (all false / 0
// returns them to the layer's own state).
void UIMMI_OvrSetForTest(bool request_pending, bool value_set, uint16_t value);
}
