// Display modes of the conventional idle screen: the dispatcher that picks
// the idle picture by testing the radio's state in a fixed order and runs
// one of 23 registered mode operations (storing the chosen display mode
// code in the MMI status record), the mode operations of the engine's
// share (alert-timer picture, status information, last party, last-call
// summary), the call bookkeeping behind them (0x1C13), the send key and
// call back, the hold display; and the call-state prompts of a
// conventional channel (0x1C0F), with the nine idle-screen operations they
// fill (0, 1, 2, 5..10).
// The screen is the idle screen's record (owned by the idle screen module),
// the window its screen window. Requests to the "PERS task" are big-endian
// images built in a heap message (UIMMI_AllocPersRequest).
// "UIMMI_ENGINE task"; the party timer's expiry only posts a call-message.
#pragma once

#include <cstdint>

#include "mmi/display/uimmi_status_record.h"

struct OS_Message;
struct Pw_Window;
struct UISCR_MainRecord;  // the idle (main display) screen's record, idle screen module

// ---- the display-mode operations table
typedef uint32_t UIMMI_ModeScreenWindowOp(UISCR_MainRecord* screen, Pw_Window* window);  // slots 0, 15
typedef void UIMMI_ModeScreenOp(UISCR_MainRecord* screen);
typedef void UIMMI_ModeScreenFlagOp(UISCR_MainRecord* screen, uint32_t flag);  // slots 5, 6
typedef void UIMMI_ModeHookOp(void);                                          // slots 16, 17, 19

inline constexpr uint32_t UIMMI_DISPLAY_MODE_SLOTS = 23;

// Every slot optional (null): an empty slot is skipped as if its
// condition were false.
struct UIMMI_DisplayModeOps {
    UIMMI_ModeScreenWindowOp* slot0;  // alert-timer picture, code 9
    UIMMI_ModeScreenOp* slot1;        // status information, code 10
    UIMMI_ModeScreenOp* slot2;        // override picture, code 1
    UIMMI_ModeScreenOp* slot3;        // code 21
    UIMMI_ModeScreenOp* slot4;        // last party, code 3
    UIMMI_ModeScreenFlagOp* slot5;    // last-call summary (flag), code 5 or 2
    UIMMI_ModeScreenFlagOp* slot6;    // normal idle picture (variant)
    UIMMI_ModeScreenOp* slot7;        // code 8
    UIMMI_ModeScreenOp* slot8;        // code 12
    UIMMI_ModeScreenOp* slot9;        // code 19
    UIMMI_ModeScreenOp* slot10;       // active alert, code 20
    UIMMI_ModeScreenOp* slot11;       // status names, code 13
    UIMMI_ModeScreenOp* slot12;       // code 14
    UIMMI_ModeScreenOp* slot13;       // code 15
    UIMMI_ModeScreenOp* slot14;       // code 16
    UIMMI_ModeScreenWindowOp* slot15; // call alert, code 4
    UIMMI_ModeHookOp* slot16;         // after-dispatch hook
    UIMMI_ModeHookOp* slot17;         // alert prompt hook
    UIMMI_ModeScreenOp* slot18;       // code 24 (empty)
    UIMMI_ModeHookOp* slot19;         // hook of 0x1C85
    UIMMI_ModeScreenOp* slot20;       // code 25 (empty)
    UIMMI_ModeScreenOp* slot21;       // held second call, code 22
    UIMMI_ModeScreenOp* slot22;       // code 23
};

// The last-call summary of a radio view record. Its stored form is the
// record's 196-byte big-endian image (UIMMI_EncodeLastCallSummary):
// 0 u32 kind, 4 u32 class, 8 u16 flags, 12 address block (u32, u32, u16,
// u16, u16), 28 first-text length, 29 first text (45 bytes), 74 the call
// record's byte 290, 75 second-text length, 76 second text (115 bytes),
// 191 valid flag.
inline constexpr uint32_t UIMMI_SUMMARY_FIRST_MAX = 44;
inline constexpr uint32_t UIMMI_SUMMARY_SECOND_MAX = 114;
inline constexpr uint32_t UIMMI_SUMMARY_BYTES = 196;
inline constexpr uint32_t UIMMI_LAST_DIAL_TEXT_MAX = 114;
struct UIMMI_LastCallSummary {
    uint32_t kind;
    uint32_t cls;    // result code of the party-text composition
    uint16_t flags;  // the call record's flag word without bit 6
    UIMMI_AddressBlock address;
    uint8_t firstLen;
    char first[UIMMI_SUMMARY_FIRST_MAX + 1];
    uint8_t byte290;
    uint8_t secondLen;
    char second[UIMMI_SUMMARY_SECOND_MAX + 1];
    uint8_t valid;
};

extern "C" {
// ---- codecs of the stored forms
void UIMMI_EncodeLastCallSummary(const UIMMI_LastCallSummary* s, uint8_t* out196);
void UIMMI_DecodeLastCallSummary(const uint8_t* in196, UIMMI_LastCallSummary* s);
// The 16 address bytes of a call record (at byte 44) or of a block image.
void UIMMI_DecodeAddressBlock(const uint8_t* in16, UIMMI_AddressBlock* a);
void UIMMI_EncodeAddressBlock(const UIMMI_AddressBlock* a, uint8_t* out16);

// ---- dispatcher
void UIMMI_InstallDisplayModeOps(void);
// Tests and the idle screen: another table (null: none installed).
void UIMMI_SetDisplayModeOps(const UIMMI_DisplayModeOps* ops);
const UIMMI_DisplayModeOps* UIMMI_GetDisplayModeOps(void);
void UIMMI_RunDisplayModeDispatch(UISCR_MainRecord* screen, Pw_Window* window);

// ---- mode operations of this module
uint32_t UIMMI_ShowAlertTimerMode(UISCR_MainRecord* screen, Pw_Window* window);  // slot 0
void UIMMI_ShowStatusInfoMode(UISCR_MainRecord* screen);                          // slot 1
void UIMMI_ShowLastCallParty(UISCR_MainRecord* screen);                           // slot 4
void UIMMI_ShowLastCallSummary(UISCR_MainRecord* screen, uint32_t flag);          // slot 5

// ---- messages and events routed here by the idle screen
void UIMMI_OnStatusInfo(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window);  // 0x1C26
// 0x1C4A: 1 when a mode was ended (the caller then switches indication 5 on).
uint32_t UIMMI_EndDisplayMode(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window);
void UIMMI_SetMode19Flag(void);    // 0x1D3B byte set (the caller dispatches)
void UIMMI_ClearMode19Flag(void);  // 0x1D3B byte clear
void UIMMI_ClearLastCallFlag(void);
uint32_t UIMMI_IsLastCallPending(void);
void UIMMI_SetHoldDisplay(uint32_t on, UISCR_MainRecord* screen, Pw_Window* window);  // 0x800B
void UIMMI_ReleaseHoldDisplay(UISCR_MainRecord* screen, Pw_Window* window);
void UIMMI_ClearCallDisplay(uint32_t flag);
void UIMMI_RefreshIdleData(uint32_t flag);
void UIMMI_OnMode20Event(void);  // 0x1C85
void UIMMI_StoreCallForParty(const OS_Message* msg);            // 0x1C13
uint32_t UIMMI_StoreLastCallSummary(const OS_Message* msg);     // 0x1C13 -> flag
void UIMMI_ReapplyLastCallSummary(void);
// The idle screen sets it after it stored a summary.
void UIMMI_SetSummaryStoredFlag(uint32_t on);

// ---- dialling, call back and the send key
void UIMMI_DialText(const char* text, uint32_t argument);
// The engine's older name of the same: a terminated text of up to 114
// characters posted as a dial request with the flag.
void UIMMI_SendDialString(const uint8_t* text, uint8_t flag);
void UIMMI_ClearDialText(void);
const char* UIMMI_GetLastDialText(void);
void UIMMI_PostCallBack(void);
void UIMMI_CallBackLastCall(void);
void UIMMI_OnIdleSendKey(uint32_t argument);
void UIMMI_DialStoredNumber(void);
void UIMMI_DialEmptyEntry(void);

// A heap message for OS_ForwardMessage to the "PERS task": length, storage
// kind 126 and the node address block (local node both ways, destination
// sub-address 0, source sub-address OS_GetLocalSubAddress).
OS_Message* UIMMI_AllocPersRequest(uint32_t size);

// ---- call-state prompts (0x1C0F) and the idle-screen operations they fill
uint32_t UIMMI_SelectStatusPrompt(void);
void UIMMI_ShowConventionalPrompt(Pw_Window* window);
void UIMMI_ShowCallPrompt(UISCR_MainRecord* screen, uint32_t text_id, uint32_t clear_detail, uint32_t detail_kind,
                          uint32_t left_key);
void UIMMI_ShowCallStateIndication(uint32_t id, uint32_t value);
void UIMMI_OnCallStateEventA(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window);
void UIMMI_OnCallStateEventB(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window);
void UIMMI_OnCallStateKind2(UISCR_MainRecord* screen, Pw_Window* window);
void UIMMI_OnCallEnded(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window);
void UIMMI_SetIdleSoftKeys(UISCR_MainRecord* screen);
// Idle-screen operations 0, 1, 2, 5..10 (the forms of the idle screen's
// operations table; the result is 0).
uint32_t UIMMI_SetIdleArrows(UISCR_MainRecord* screen);
uint32_t UIMMI_BeginCallStatePicture(UISCR_MainRecord* screen);
uint32_t UIMMI_ShowCallStateDetails(uint32_t kind, UISCR_MainRecord* screen, Pw_Window* window);
uint32_t UIMMI_ShowStatusPromptPicture(UISCR_MainRecord* screen, uint32_t flag);
uint32_t UIMMI_ShowCallPrompt18(UISCR_MainRecord* screen, uint32_t value);
uint32_t UIMMI_ShowCallPromptText(UISCR_MainRecord* screen, uint32_t text_id);
uint32_t UIMMI_ShowIdleCallPrompt(UISCR_MainRecord* screen, Pw_Window* window);
uint32_t UIMMI_ShowElapsedTime(UISCR_MainRecord* screen, uint32_t seconds);
uint32_t UIMMI_ShowDetail16(uint32_t clear_prompt);

// ---- the idle screen's flags that the pictures set and its key handling
// reads: the alternate-key flag (the send key's second meaning) and the key
// count word.
void UIMMI_SetAlternateKeyFlag(UISCR_MainRecord* screen, uint32_t on);
uint32_t UIMMI_GetAlternateKeyFlag(UISCR_MainRecord* screen);
void UIMMI_SetKeyCountWord(UISCR_MainRecord* screen, uint32_t value);
uint32_t UIMMI_GetKeyCountWord(UISCR_MainRecord* screen);

// Tests: told of every output of the pictures (what, text id or label,
// text, state or time or right arrow); null: none.
enum : uint32_t {
    UIMMI_OUT_PROMPT = 1,
    UIMMI_OUT_DETAIL,
    UIMMI_OUT_CLEAR_PROMPT,
    UIMMI_OUT_CLEAR_DETAIL,
    UIMMI_OUT_LEFT_KEY,
    UIMMI_OUT_RIGHT_KEY,
    UIMMI_OUT_DEFAULT_LEFT_KEY,
    UIMMI_OUT_ARROWS,
    UIMMI_OUT_POPUP,
    UIMMI_OUT_IDLE_OP,  // id: the idle-screen operation
};
typedef void UIMMI_DisplayObserver(uint32_t what, uint32_t id, const char* text, uint32_t state);
void UIMMI_SetDisplayObserver(UIMMI_DisplayObserver* observer);

// The idle screen's answers the dispatcher and the call bookkeeping ask
// (the idle screen's own functions; tests replace them, null: those).
struct UIMMI_DisplayModeLinks {
    bool (*isAlertTimerRunning)(void);
    bool (*isSecondCallShown)(void);
    uint8_t (*isNoticePending)(void);
    uint32_t (*getPartyText)(char* out, const uint8_t* call_record, uint32_t size, uint32_t allow_large,
                             uint32_t prefer_alias);
    uint32_t (*getSummaryText)(char* out, uint32_t size, const uint8_t* party_data);
};
void UIMMI_SetDisplayModeLinksForTest(const UIMMI_DisplayModeLinks* links);

// Tests: module state back to the start (record, table, timers, texts).
void UIMMI_DisplayModesResetForTest(void);
}
