// The "UILOW task" (task 8): starts the MMI at boot with the start-up report
// 0x8406 to the engine, routes the group-0x1C and 0x2400-0x27FF messages that
// reach it, runs the thread-usage sample on 0x7808 and answers the engine's
// power-down hand-shake (0x8811 -> 0x8408).
// Everything here runs in the "UILOW task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t UILOW_EVT_START = 0x7805;
inline constexpr uint16_t UILOW_EVT_THREAD_SAMPLE = 0x7808;
inline constexpr uint16_t UILOW_EVT_POWER_DOWN = 0x8811;
inline constexpr uint16_t UILOW_MSG_STARTUP_REPORT = 0x8406;
inline constexpr uint16_t UILOW_MSG_POWER_DOWN_ACK = 0x8408;
inline constexpr uint16_t UILOW_MSG_START_REQUEST = 0x1D4F;

// The start-up report as it is posted (24 bytes, big-endian body):
// u8 start-up flag at 8; u32 start mode at 12; u32 start value at 16;
// u8 boot-loader flag at 20; u8 report valid at 21.
inline constexpr uint32_t UILOW_STARTUP_REPORT_SIZE = 24;
inline constexpr uint32_t UILOW_REPORT_STARTUP_FLAG = 8;
inline constexpr uint32_t UILOW_REPORT_START_MODE = 12;
inline constexpr uint32_t UILOW_REPORT_START_VALUE = 16;
inline constexpr uint32_t UILOW_REPORT_BOOT_FLAG = 20;
inline constexpr uint32_t UILOW_REPORT_VALID = 21;

extern "C" {
// Init function of the task: posts 0x7805 to itself unless a crash record
// is pending (then the radio goes into the error mode and the task idles).
void UILOW_Init(void);
// Message handler of the task.
void UILOW_HandleMessage(OS_Message* msg);
// Start-up (0x7805): fills and posts the start-up report, sends 0x1D4F.
void UILOW_Start(void);
// Back to the power-on report values (start mode 6, value 0; tests).
void UILOW_ResetForTest(void);
}
