// The main display's lines outside conventional operation: the rebuild of
// its two text areas from the radio's state (what the prompt and detail
// areas show, the soft-key labels and arrows, the layout code), the eight
// main-display notices that take the detail area's first line while their
// flag is set, the status name pair, the flag texts and the message
// handlers the main display's event handler runs before it rebuilds.
// "UIMMI_ENGINE task"; the 1500 ms counter timer posts event 0x8009 there.
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;
struct UISCR_MainRecord;
struct UISCR_TextArea;

inline constexpr uint32_t UISCR_NOTICE_SLOTS = 8;
inline constexpr uint32_t UISCR_NOTICE_CHARS = 30;
inline constexpr uint32_t UISCR_CALL_TEXT_BYTES = 184;
inline constexpr uint16_t UISCR_EVT_COUNTER_TIMER = 0x8009;
inline constexpr uint32_t UISCR_COUNTER_MS = 1500;

// Layout codes the rebuild stores.
inline constexpr uint32_t UISCR_LAYOUT_NONE = 0;
inline constexpr uint32_t UISCR_LAYOUT_NOTICE = 1;
inline constexpr uint32_t UISCR_LAYOUT_TEXT115 = 3;
inline constexpr uint32_t UISCR_LAYOUT_VIEW4 = 4;
inline constexpr uint32_t UISCR_LAYOUT_EMERGENCY = 5;
inline constexpr uint32_t UISCR_LAYOUT_NOTICE_LINES = 6;
inline constexpr uint32_t UISCR_LAYOUT_IDLE_LINES = 7;
inline constexpr uint32_t UISCR_LAYOUT_TEXT269 = 9;
inline constexpr uint32_t UISCR_LAYOUT_STANDARD = 10;
inline constexpr uint32_t UISCR_LAYOUT_SECOND_CALL = 12;
inline constexpr uint32_t UISCR_LAYOUT_CALL_ALERT = 14;
inline constexpr uint32_t UISCR_LAYOUT_ACTIVE_ALERT = 15;

extern "C" {
// ---- the rebuild
// Rebuilds both text areas, labels, arrows and the layout code, and hands
// the picture to the main display.
void UISCR_RefreshMainDisplayLines(UISCR_MainRecord* screen, uint32_t argument);
// The main display window asked to refresh: rebuilds through the above.
void UISCR_RefreshMainDisplay(Pw_Window* window, uint32_t argument);
uint32_t UISCR_GetMainDisplayLayout(void);
void UISCR_SetMainDisplayLayout(uint32_t code);
// Soft-key arrows by the screen's stored picture kind.
void UISCR_SetIdleArrowsByLayout(UISCR_MainRecord* screen);
void UISCR_ShowStandardPicture(UISCR_MainRecord* screen);
void UISCR_ShowSecondCallPicture(UISCR_MainRecord* screen, UISCR_TextArea* prompt, UISCR_TextArea* detail);

// ---- notices (slots 0..7)
void UISCR_InitNotices(void);
// The same eight texts under their older name.
void UISCR_FillNamedEntries(void);
// The six flags go, in argument order, to slots 0, 7, 4, 2, 5 and 6.
void UISCR_SetNoticeFlags(uint8_t flag0, uint8_t flag7, uint8_t flag4, uint8_t flag2, uint8_t flag5,
                          uint8_t flag6, uint32_t unused, uint8_t identity);
// A slot above 7 is a bounds violation.
void UISCR_ClearNotice(uint32_t slot);
uint8_t UISCR_IsAnyNoticeSet(void);
uint8_t UISCR_IsNoticeSet(uint32_t slot);
const char* UISCR_GetNoticeText(uint32_t slot);
void UISCR_SetNotice0(void);
void UISCR_SetNotice2(void);
void UISCR_ClearNotice0(void);
void UISCR_ClearNotice2(void);
void UISCR_ClearNotices5And6(void);
uint8_t UISCR_GetIdentityByte(void);

// ---- status names, flag and area texts
void UISCR_SetStatusNames(uint8_t flag, uint8_t identifier, const char* text1, const char* text2);
void UISCR_ClearStatusFlag(void);
void UISCR_AddFlagText(uint32_t flags);
void UISCR_AddAreaText(uint32_t text_id, uint32_t duration);

// ---- handlers the main display's event handler runs (each rebuilds unless noted)
void UISCR_OnNoticeSource(UISCR_MainRecord* screen, const OS_Message* msg);
void UISCR_RefreshLinesUnlessStarting(UISCR_MainRecord* screen);
void UISCR_OnStatusNameA(UISCR_MainRecord* screen, const OS_Message* msg);
void UISCR_OnStatusNameB(UISCR_MainRecord* screen, const OS_Message* msg);
void UISCR_OnStatusNameClear(UISCR_MainRecord* screen, const OS_Message* msg);
void UISCR_SetVariant1AndRefresh(UISCR_MainRecord* screen);
void UISCR_OnAlertKind(UISCR_MainRecord* screen, uint32_t kind);
void UISCR_OnSelectionResult(UISCR_MainRecord* screen, const OS_Message* msg);
void UISCR_OnIdentityRecord(UISCR_MainRecord* screen, const OS_Message* msg);
void UISCR_SetSecondLayout(UISCR_MainRecord* screen, uint32_t value);
uint32_t UISCR_GetSecondLayout(void);  // no rebuild
void UISCR_OnCallTextRecord(UISCR_MainRecord* screen, const OS_Message* msg);
// Message 0x1C5C (word 3 = event, word 4 = value) for the main display.
void UISCR_OnChannelEvent(const OS_Message* msg);
void UISCR_ShowChannelNotice869(uint32_t value);
void UISCR_EndSecondCall(uint32_t mode);
void UISCR_MaybeEndSecondCall(void);
void UISCR_AnswerSecondCall(void);
void UISCR_AnswerSecondCallIfShown(void);
void UISCR_SetSecondCallIndication(uint32_t layout);
void UISCR_OnMode7Call(void);
void UISCR_ClearMode7Flag(void);
uint8_t UISCR_IsKeptCallOffered(void);
uint8_t UISCR_IsCallTextShown(void);

// ---- the counter state (0..3) and its 1500 ms timer (event 0x8009)
void UISCR_SetCounterState(uint32_t state);
uint32_t UISCR_GetCounterState(void);

// Tests: the module back to its start (timers deleted).
void UISCR_MainLinesResetForTest(void);
}
