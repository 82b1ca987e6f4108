// Linked send operations (database-1 table 0x50): a directory entry may be
// linked to an operation that first brings the radio to a suitable channel
// and then sends a text message or a status. The operation runs as five
// steps of one of two step tables; each step ends by posting event 0x142C
// (next step) or 0x142D (failure) to the "PERS task", whose dispatcher calls
// back here. One operation runs at a time.
// Everything runs in the "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t LOC_EVT_OP_NEXT = 0x142C;
inline constexpr uint16_t LOC_EVT_OP_FAILED = 0x142D;
inline constexpr uint16_t LOC_MSG_OP_REQUEST = 0x1C16;
inline constexpr uint16_t LOC_MSG_OP_TEXT_REQUEST = 0x2828;
inline constexpr uint16_t LOC_MSG_OP_RESULT = 0x1C48;
inline constexpr uint32_t LOC_OP_RESULT_BYTES = 116;
// Results of 0x1C48.
inline constexpr uint32_t LOC_OP_RESULT_BUSY = 5;
inline constexpr uint32_t LOC_OP_RESULT_ABORTED = 9;
// Texts of an operation.
inline constexpr uint32_t LOC_OP_TEXT_MAX = 128;
inline constexpr uint32_t LOC_OP_IDENT_MAX = 8;
// Levels above this are not applied to the channel.
inline constexpr uint32_t LOC_OP_LEVEL_MAX = 98;
// Steps 0..4; the index stops at 5.
inline constexpr uint32_t LOC_OP_STEPS = 5;

extern "C" {
// Starts the operation of table-0x50 entry `entry`; a text (even an empty
// one) replaces the entry's own and selects step table A, as does kind 4.
// Answers whether database 1 is loaded; a start while one runs is answered
// with 0x1C17.
bool LOC_OpStart(uint16_t callerWord, uint16_t entry, uint16_t callerValue1, uint32_t callerValue2,
                 const char* text, const char* identifier, uint8_t node, uint8_t subAddress);
// The directory's link handler (no texts; the directory's value C is not
// used: caller value 2 is 0).
void LOC_OpStartNoText(uint16_t callerWord, uint16_t entry, uint16_t callerValue1, uint32_t directoryValue,
                       uint8_t node, uint8_t subAddress);
// 0x1C16 (the u32 at 16 is not 1) and 0x2828 (byte 14 is not 0).
void LOC_OpFromRequest(const OS_Message* msg);
void LOC_OpFromTextRequest(const OS_Message* msg);
// Idle again, and the directory's link handler registered; the "PERS task"
// runs it with its conventional modules' start.
void LOC_OpReset(void);
// Events 0x142C and 0x142D.
void LOC_OpNextStep(void);
void LOC_OpAbort(void);
void LOC_OpRunStep(void);

// ---- tests
bool LOC_OpIsRunningForTest(void);
uint32_t LOC_OpStepForTest(void);
// 'A' or 'B' while an operation runs, else 0.
char LOC_OpTableForTest(void);
}
