// Synthesiser, lock-detect and RF switch test commands of the "CP task"
// table: the reference offset the spur-removal choice uses (and its forced
// override), the synthesiser parameters of both sides, the lock-detect
// status bits and reporters, and a few RF switches.
// "CP task" (the lock reporters run in the "IO_HI task" and post).
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t CCTM_SYNTH_ERR_NO_REQUEST = 3551;
inline constexpr uint32_t CCTM_SYNTH_ERR_FOREIGN_ID = 3552;
inline constexpr uint32_t CCTM_SYNTH_ERR_NO_REPLY = 3553;

inline constexpr uint32_t CCTM_LOCK_DETECT_ID = 32;
inline constexpr uint32_t CCTM_REF_OFFSET_HELP_LINES = 19;

extern "C" {
void CCTM_RefOffset(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 407 (166)
void CCTM_SynthParameter(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 333 (97)
void CCTM_LockStatus(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 72 (31)
void CCTM_LockDetect(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 73 (32)
void CCTM_BoardPin2(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 334 (98)
void CCTM_Control0Pulse(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 335 (99)
void CCTM_Control4Mode(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 390 (150)
void CCTM_Switch389(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 389 (149)

// The help lines of 407, in order.
extern const char* const CCTM_RefOffsetHelp[CCTM_REF_OFFSET_HELP_LINES];
}
