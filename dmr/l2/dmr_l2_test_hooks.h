// Layer-2 test hooks: the test-console commands that read and set the MAC
// test harness's trace mode (203) and second setting (204), the idle
// command 214, and the raw trace of six 16-bit values to the console port.
// All run in the "CP task".
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t DMR_L2_CMD_TRACE_MODE = 203;
inline constexpr uint32_t DMR_L2_CMD_HARNESS_SETTING = 204;
inline constexpr uint32_t DMR_L2_CMD_IDLE = 214;

extern "C" {
// 203: no parameters reads the mode; one value 0..2 sets it (result 0),
// anything else answers 3.
void DMR_L2TestTraceModeCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
// 204: no parameters reads the setting; exactly one value sets it.
void DMR_L2TestSettingCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
// 214: does nothing and answers 2.
void DMR_L2TestIdleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
// Writes the six values as 12 big-endian bytes to the console port, when
// one is open.
void DMR_L2RawTrace(const uint16_t values[6]);
}
