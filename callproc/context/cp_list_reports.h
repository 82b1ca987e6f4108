// List reports (0x1CAF), list edit requests (0x1CAC, answered by 0x1CAD),
// the data-call state behind CP_GetChannelFlag and the radio-state journal
// record. "PERS task".
//
// Bodies (after the 8-byte message head, big-endian):
//   0x1CAC  u8 node, u8 sub-address, u8, u8, u16 list entry, u16 value,
//           u32 pointer word (the edit operation)
//   0x1D4E  u8 node, u8 sub-address, u8, u8, u16 list entry, u8 byte
//   0x0C07  u8 a, u8 b
//   0x0C03  u32 c
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t CP_MSG_LIST_REPORT = 0x1CAF;
inline constexpr uint16_t CP_MSG_LIST_REPORT_REQUEST = 0x1D4E;
inline constexpr uint16_t CP_MSG_LIST_EDIT = 0x1CAC;
inline constexpr uint16_t CP_MSG_LIST_EDIT_REPLY = 0x1CAD;
inline constexpr uint16_t CP_MSG_DATA_CONDITION = 0x0C00;
inline constexpr uint16_t CP_MSG_DATA_ITEM16 = 0x0C02;
inline constexpr uint16_t CP_MSG_DATA_ITEM8 = 0x0C03;
inline constexpr uint16_t CP_MSG_RADIO_STATE_CLEAR = 0x0C04;
inline constexpr uint16_t CP_MSG_RADIO_STATE_SET = 0x0C05;
inline constexpr uint16_t CP_MSG_DATA_CALL_ENDED = 0x0C06;
inline constexpr uint16_t CP_MSG_DATA_CALL_STARTED = 0x0C07;

// Result codes of 0x1CAD from this module.
inline constexpr uint32_t CP_LIST_EDIT_BUSY = 8;
inline constexpr uint32_t CP_LIST_EDIT_NOT_EDITABLE = 13;
inline constexpr uint32_t CP_LIST_EDIT_ERR_STATE = 242;

extern "C" {
// ---- list report
void CP_SendChannelReport(uint16_t entry, uint8_t node, uint8_t sub_address, uint8_t byte);

// ---- list edit
void CP_HandleListEdit(const OS_Message* msg);
void CP_ListEditDone(uint32_t result);
void CP_ListEditTimeout(void);

// ---- data-call state
uint32_t CP_GetChannelFlag(void);  // data call active, else the pending byte
void CP_StartDataCallWait(uint8_t value);  // any task: posted to the "PERS task"
void CP_DataCallWaitOver(void);
void CP_DataCallStarted(const OS_Message* msg);
void CP_DataCallEnded(void);
void CP_FinishDataCall(void);
void CP_ResetDataCallState(void);

// ---- radio-state journal
void CP_SetRadioStateFlag(uint8_t flag);

// The messages above, 0x0C00..0x0C07, 0x1CAC and 0x1D4E, and those of the
// list selection (0x1436, 0x1437, 0x1D1A, 0x0C31); others are left alone.
void CP_DispatchListMessage(const OS_Message* msg);

// Every state of this module back to its start (tests).
void CP_ListReportsResetForTest(void);
}
