// Test console commands of the "PERS task" for diagnostics: the error log
// and the crash dump, the settings reset, stack and heap statistics, the
// developer diagnostics command, the file console and the event journal's
// log types; and the console lines other modules send (0x1CF1 system error
// records, 0x1CF3 values from the MMI, 0x1D4D text lines).
// "PERS task"; completions of settings and file-system jobs post their
// answer back there.
#pragma once

#include <cstdint>

#include "system/sidata.h"

struct OS_Message;

// Fatal stop: a read of the event logging file that opened failed.
inline constexpr uint32_t CCTM_FATAL_EVENT_LOG_READ = 3321;

inline constexpr uint32_t CCTM_PART_CHARS = 340;
inline constexpr uint32_t CCTM_TIMING_ROUNDS = 1000;
inline constexpr char CCTM_EVENT_LOG_FILE[] = "EventLogFile";
inline constexpr char CCTM_SMLOG_PREFIX[] = "SMLOG/";

// Message 0x1CF1, a system error record (big-endian, after the 8-byte
// header and the 4-byte node address block): u32 error code at 12, u16 line
// at 16, u8 task id at 18, u32 auxiliary words at 20 and 24, the source
// file's name (up to 31 characters, zero-terminated) at 28; 60 bytes.
inline constexpr uint32_t CCTM_SYSERR_CODE_AT = 12;
inline constexpr uint32_t CCTM_SYSERR_LINE_AT = 16;
inline constexpr uint32_t CCTM_SYSERR_TASK_AT = 18;
inline constexpr uint32_t CCTM_SYSERR_AUX1_AT = 20;
inline constexpr uint32_t CCTM_SYSERR_AUX2_AT = 24;
inline constexpr uint32_t CCTM_SYSERR_FILE_AT = 28;
inline constexpr uint32_t CCTM_SYSERR_FILE_CHARS = 32;
inline constexpr uint32_t CCTM_SYSERR_RECORD_BYTES = 60;
// Message 0x1CF3: the MMI's 8-bit value at 16.
inline constexpr uint32_t CCTM_MMI_VALUE_AT = 16;
// Message 0x1D4D: the final flag at 12, the byte count at 14, the text at 16.
inline constexpr uint32_t CCTM_LINE_FINAL_AT = 12;
inline constexpr uint32_t CCTM_LINE_COUNT_AT = 14;
inline constexpr uint32_t CCTM_LINE_TEXT_AT = 16;

extern "C" {
void CCTM_ErrorStore(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 61
void CCTM_Diagnostics(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 62
void CCTM_SettingsReset(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 63
void CCTM_StackStatistics(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 64, 65
void CCTM_FileVolume(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 195
void CCTM_FileConsole(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 196
void CCTM_EventLogging(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 198

// Console lines of other modules, as the "PERS task" routes them.
void CCTM_OnSystemErrorRecord(OS_Message* msg);  // 0x1CF1
void CCTM_OnMmiValue(OS_Message* msg);           // 0x1CF3
void CCTM_OnConsoleLine(OS_Message* msg);        // 0x1D4D
// The names the "PERS task" host first knew them by.
void SICCTM_OnTest1CF1(OS_Message* msg);  // = CCTM_OnSystemErrorRecord
void SICCTM_OnTest1CF3(OS_Message* msg);  // = CCTM_OnMmiValue
void SICCTM_OnTest1D4D(OS_Message* msg);  // = CCTM_OnConsoleLine

// The help text of the diagnostics command (690 characters).
const char* CCTM_DiagnosticsHelp(void);
void CCTM_DiagResetForTest(void);
}
