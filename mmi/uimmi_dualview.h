// Dual view and display application.
//
// With two radio units followed the MMI shows one unit alone or both (the
// dual view), and in the dual view either unit in front (swapped). The
// mode is persisted as settings item 94 (4 bytes, big-endian); item 92
// keeps the slot last shown and item 96 the view count. The display
// application routines switch the indications, icons and status-bar
// content a radio view record's flags call for whenever it is shown; the
// call display operations serve the UI message switch.
// Everything runs in the "UIMMI_ENGINE task"; no lock is taken.
#pragma once

#include <cstdint>

struct OS_Message;
struct UIMMI_RadioData;

inline constexpr uint32_t UIMMI_ITEM_LAST_SLOT = 92;
inline constexpr uint32_t UIMMI_ITEM_DUAL_VIEW_MODE = 94;
inline constexpr uint32_t UIMMI_ITEM_VIEW_COUNT = 96;
inline constexpr uint32_t UIMMI_DUAL_OFF = 0;
inline constexpr uint32_t UIMMI_DUAL_ON = 1;
inline constexpr uint32_t UIMMI_DUAL_SWAPPED = 2;

extern "C" {
// Dual view.
bool UIMMI_IsDualView(void);
bool UIMMI_IsDualSwapped(void);
uint8_t UIMMI_GetDualSwapShown(void);
uint32_t UIMMI_GetDualViewMode(void);
void UIMMI_SendDualViewState(void);
void UIMMI_DualViewOn(void);
void UIMMI_DualViewSwapOn(void);
void UIMMI_DualViewOff(void);
void UIMMI_DualViewCycle(void);
void UIMMI_DualViewKey(void);
void UIMMI_DualViewEnsureOn(void);
void UIMMI_DualViewReconcile(void* unused);   // call-message after the settle time
void UIMMI_DualViewRefresh(void);
void UIMMI_WriteLastSlot(uint8_t slot);
void UIMMI_WriteDualViewMode(uint32_t mode);
void UIMMI_WriteViewCount(uint8_t flag);
void UIMMI_RequestDualDisplay(void);
void UIMMI_RequestSingleDisplay(void);

// Display application of a shown record.
void UIMMI_ApplyRecordIndications(const UIMMI_RadioData* data, uint8_t notify, uint8_t quiet, uint8_t node);
void UIMMI_ApplyRecordFull(const UIMMI_RadioData* data, uint8_t notify, uint8_t quiet, uint8_t node);
void UIMMI_ApplyRecordShort(const UIMMI_RadioData* data, uint8_t notify, uint8_t quiet, uint8_t node);
void UIMMI_ApplyRecordMode1(const UIMMI_RadioData* data);

// Call display.
void UIMMI_ShowCallIndication(uint8_t flag, uint8_t node);
void UIMMI_LoopCallStart(const OS_Message* msg);
void UIMMI_CallEndCheck(const OS_Message* msg);
void UIMMI_IndicationOn6Now(void);
void UIMMI_ShowParty(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
uint32_t UIMMI_ShowPartyIfIdle(uint32_t a, uint32_t b);
void UIMMI_EndPartyDisplay(void);
uint32_t UIMMI_TalkerKindOf(uint32_t kind);
void UIMMI_PartyIndicationOff(void);
bool UIMMI_IsCurCallActive(void);
bool UIMMI_IsCurCallKindC1(void);
uint8_t UIMMI_GetCurCallWordB(void);
bool UIMMI_IsCurTalkerKnown(void);

// Constant operations.
uint8_t UIMMI_AlwaysFalse(void);
uint8_t UIMMI_AlwaysTrue(void);
void UIMMI_DoNothing(void);
void UIMMI_Ignore1CF8(const OS_Message* msg);

// Tests: back to the power-on state.
void UIMMI_DualViewResetForTest(void);
}
