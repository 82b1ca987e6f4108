// Diagnostic lines of the vote scan on a serial port ("CP task"). A test
// command (0x1855) names the port and switches each kind of line on or off;
// the vote-scan machines call the builders, which do nothing while their
// kind is off. Each line ends in a carriage return; nothing is stored.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t CP_EVT_TRACE_PERIOD = 0x1021;
inline constexpr uint32_t CP_ERR_TRACE_TIMER = 912;

// Member line types ("A", "P", "S"; anything else "U").
inline constexpr uint32_t CP_TRACE_TYPE_NONE = 0;

extern "C" {
// ---- control
void CP_ScanTraceControl(const OS_Message* msg);   // 0x1855
void CP_ScanTraceOnPeriod(const OS_Message* msg);  // 0x1021
// Writes the NUL-terminated text with its NUL replaced by a carriage return.
void CP_ScanTraceWrite(char* text);

// ---- member lines
void CP_ScanTraceMember(uint8_t sc, uint16_t entry, bool measured, bool qualified, uint32_t type, int16_t level);
// VC lines of the channel check: qualified (with its type), unqualified and
// no result, with a given level or with the receiver's (no line when it
// cannot be read).
void CP_ScanTraceStatus(uint16_t entry, int16_t level, uint32_t type);
void CP_ScanTraceStatusUnqualified(uint16_t entry, int16_t level);
void CP_ScanTraceStatusNone(uint16_t entry, int16_t level);
void CP_ScanTraceStatusNow(uint16_t entry, uint32_t type);
void CP_ScanTraceStatusUnqualifiedNow(uint16_t entry);
void CP_ScanTraceStatusNoneNow(uint16_t entry);
// SC lines: one rotation per period (every line with period 0).
void CP_ScanTracePeriodic(uint16_t entry, bool measured, bool qualified);

// ---- timing, rate and list lines
void CP_ScanTraceRate(void);
void CP_ScanTraceVoteTime(uint8_t start);
void CP_ScanTraceChannelTime(uint32_t kind);
void CP_ScanTraceCurrent(uint16_t entry);
void CP_ScanTraceReleaseTime(void);
void CP_ScanTraceClearReleaseStart(void);
void CP_ScanTraceReferences(void);
void CP_ScanTraceRanking(void);
void CP_ScanTraceVotingSystem(void);

// ---- tests
void CP_ScanTraceResetForTest(void);
}
