// List selector state of the "PERS task": which list (zone) is active,
// which channel the radio is on, and the running selection over a group
// record of table 0x10. List providers read it to place their cursors and
// mark the active item; the PERS dispatchers write it from the events of
// the call-processing core. "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// Values after the start: channels and records 0xFFFF, mode 2, entry value
// 100, entry key 0xFFFF, column 0, active list id 0xFFFF (derived).
void UILIST_SelectorInit(void);

// ---- readers
// The chosen list; else the zone (field 0x10700) of the stored channel
// (settings item 42, through call processing), or 1 without one.
uint16_t UILIST_GetActiveListId(void);
// The user's choice (0xFFFF: none, the stored channel's zone answers).
void UILIST_SetActiveListId(uint16_t list);
uint8_t UILIST_GetActiveListColumn(void);
uint16_t UILIST_GetCurrentEntry(void);  // the current channel (0xFFFF none)
uint16_t UILIST_GetSecondChannel(void);
uint16_t UILIST_GetSelectionRecord(void);
uint16_t UILIST_GetLastSelectionRecord(void);
uint16_t UILIST_GetSelectionChannel(void);
uint16_t UILIST_GetEntryValue(void);
uint16_t UILIST_GetEntryKey(void);
uint8_t UILIST_IsSelectionRunning(void);
uint8_t UILIST_GetSelectionSubFlag(void);
uint16_t UILIST_GetHeldValue(void);
uint8_t UILIST_IsSelectorHeld(void);
uint32_t UILIST_GetSelectorMode(void);
// Selection running, type A 0 and type B 1, 2 or 3.
bool UILIST_IsSelectionType1(void);
bool UILIST_IsSelectionType2(void);
bool UILIST_IsSelectionType3(void);
// The mode is neither 2 nor 4.
bool UILIST_IsModeNotTwo(void);

// ---- writers (the message the PERS dispatcher is handling)
// 0x2C00: the channel is the low half of the u32 at byte 12 (byte 14).
void UILIST_ClearSelectorAndReload(const OS_Message* msg);
// 0x1C80: the clear when its u32 at byte 20 is 1.
void UILIST_ClearSelectorOnDisplay(const OS_Message* msg);
// The clear's three fields one by one (0x1CAA): second channel, selection
// channel, sub-flag.
void UILIST_SelectorSetWordA(uint16_t value);
void UILIST_SelectorSetWordB(uint16_t value);
void UILIST_SelectorSetFlagC(uint8_t value);
// 0x2C16: owner pair (the selection argument) at 12, record at 14, channel
// at 16; answers the value handed on to call processing's selection (0).
uint32_t UILIST_SelectorStart(const OS_Message* msg);
void UILIST_SelectorStop(void);                         // 0x2C17
void UILIST_SelectorHold(const OS_Message* msg);        // 0x2C19
void UILIST_SelectorRelease(void);                      // hold release
void UILIST_SelectorSetEntry(const OS_Message* msg);    // 0x2C1D
void UILIST_SelectorSetPair(const OS_Message* msg);     // 0x2C0F
void UILIST_SelectorSetMode(const OS_Message* msg);     // mode event: u32 at 12
void UILIST_SetGroup(uint8_t group);                    // the trunked list module's column

void UILIST_SetCurrentEntryForTest(uint16_t entry);
}
