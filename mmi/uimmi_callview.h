// Call view state: the MMI's own view of the current voice call.
//
// A copy of the last call record of the current radio unit (0x1C13), the
// view state 0..5 that decides which call-related screen elements are
// active, the call flag tests the screens and status prompts use, the
// 0x1C15 requests about the call, the party text and the pattern hold that
// keeps the indicator pattern running while a call or a hold is shown.
// Everything runs in the "UIMMI_ENGINE task"; no lock is taken.
//
// View states: 0 no call shown; 1 the current record's call shown; 2 call
// set up; 3 waiting (event 6 other than ' ' or '!'); 4 call in progress;
// 5 event 6 with ' '.
#pragma once

#include <cstdint>

#include "mmi/api_call_record.h"

struct OS_Message;

inline constexpr uint32_t UIMMI_CALL_BLOCK_SIZE = 400;
inline constexpr uint32_t UIMMI_CALL_EVENT_SIZE = 12;
inline constexpr uint32_t UIMMI_HOLD_MODE_NONE = 3;
inline constexpr uint16_t UIMMI_REASON_CALL_VIEW = 0x100;
inline constexpr uint32_t UIMMI_ERR_CALL_EVENT = 378;

extern "C" {
// View state.
void UIMMI_SetViewState(uint32_t state);
uint32_t UIMMI_GetViewState(void);
bool UIMMI_IsViewActive(void);
bool UIMMI_IsViewIdle(void);
bool UIMMI_IsViewState1(void);
bool UIMMI_IsViewState2(void);
bool UIMMI_IsViewState3(void);
bool UIMMI_IsViewState4(void);
bool UIMMI_IsViewState5(void);
bool UIMMI_IsNotViewState4(void);
bool UIMMI_IsViewState1Not5(void);
bool UIMMI_IsViewActiveNoBit5(void);
bool UIMMI_IsViewActiveBit5(void);
void UIMMI_SetViewFlag(uint8_t value);
uint8_t UIMMI_GetViewFlag(void);

// Handlers of the UI message switch.
void UIMMI_HandleCallRecord(const OS_Message* msg);   // 0x1C13
void UIMMI_HandleCallEvent(const OS_Message* msg);    // 0x1C0F
void UIMMI_HandleCallEnd(const OS_Message* msg);      // 0x1C14
void UIMMI_ViewStateFromCallEnd(const OS_Message* msg);
void UIMMI_ViewStateFromEvent0(const OS_Message* msg);
void UIMMI_ViewStateFromEvent1(const OS_Message* msg);

// Call record accessors.
API_CallRecord* UIMMI_GetCallView(void);
void UIMMI_StoreCallView(const API_CallRecord* record);
void UIMMI_StoreCallEvent(const uint8_t* bytes12);
uint32_t UIMMI_GetCallEventKind(void);
bool UIMMI_IsCallEventKind5(void);
void UIMMI_SetCallFlag6(uint32_t kind);
bool UIMMI_IsCallRecordForm0(void);
bool UIMMI_IsCallRecordForm1(void);
bool UIMMI_IsCallWord20In56(void);
uint32_t UIMMI_GetCallWord4(void);
uint32_t UIMMI_GetCallWord16(void);
uint32_t UIMMI_GetCallWord24(void);
uint32_t UIMMI_GetCallWord108(void);
uint8_t UIMMI_GetCallByte41(void);
uint16_t UIMMI_GetCallHalf604(void);
uint32_t UIMMI_GetPrevCallWord(void);
const char* UIMMI_GetCallText61(void);
const char* UIMMI_GetAliasText(void);
uint32_t UIMMI_GetCallPartyNumber(void);
const char* UIMMI_GetPartyTextOf(uint8_t* isAlias);
const char* UIMMI_GetCallPartyText(void);
void UIMMI_UpdateCallParty(const OS_Message* msg);
void UIMMI_StoreCallBlock(const uint8_t* block400);
const uint8_t* UIMMI_GetCallBlock(void);

// Flag tests on flag half B (byte 28) and flag word A (byte 12).
bool UIMMI_CallFlagBit0(void);
bool UIMMI_CallFlagBit0Clear(void);
bool UIMMI_CallFlagField3Is4(void);
bool UIMMI_CallFlagField3Any(void);
bool UIMMI_CallFlagBit4(void);
bool UIMMI_CallFlagBit5(void);
bool UIMMI_CallFlagBit7(void);
bool UIMMI_CallFlagBit8(void);
bool UIMMI_CallFlagField2Is1(void);
bool UIMMI_CallFlagField2Is2(void);
bool UIMMI_CallFlagBit11(void);
bool UIMMI_CallFlagBit11Clear(void);
bool UIMMI_CallFlagBit13(void);
bool UIMMI_CallFlagBit6Clear(void);
bool UIMMI_CallFlagBit0ClearNo6(void);
bool UIMMI_CallFlagABit0(void);
bool UIMMI_CallFlagABit1Clear(void);
bool UIMMI_CallFlagABit7(void);
bool UIMMI_FlagBit1Clear(uint32_t value);
void UIMMI_ApplyCallLight(void);

// Requests 0x1C15 about the call (word 12, call id at 16, kind at 18).
void UIMMI_RequestPers1C15Off(void);
void UIMMI_RequestPers1C15On(void);
uint8_t UIMMI_RequestPers1C15OnIfActive(void);
void UIMMI_RequestPers1C15Mode(uint8_t flag);
void UIMMI_RequestPers1C15Three(void);
void UIMMI_RequestPers1C15Four(void);

// Pattern hold and the light hold.
void UIMMI_HandleHoldMode(const OS_Message* msg);       // 0x1CCB
void UIMMI_HandleHoldCall(const OS_Message* msg);       // 0x1C72
void UIMMI_HandleHoldEntry(const OS_Message* msg);      // 0x1C83
void UIMMI_UpdatePatternHold(void);
void UIMMI_HandlePatternCommand(const OS_Message* msg); // 0x1D65
void UIMMI_PatternRepeatIfValid(uint32_t n);
void UIMMI_SetLightHold(uint8_t flag);
uint32_t UIMMI_DetailItemKind(void);
bool UIMMI_AnyDetailItem(void);

// Tests: back to the power-on state.
void UIMMI_CallViewResetForTest(void);
}
