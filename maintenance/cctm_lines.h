// Test console commands of the "PERS task" that switch and read the
// control lines powering the radio's subsystems, show the stun state and
// stun, kill, revive or erase the stun record.
// "PERS task" (the line table is constant and read from any task).
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t CCTM_CONTROL_LINES = 10;
inline constexpr uint32_t CCTM_LINE_HELP_TEXTS = 18;
// The line the codec's receive converter power-down is on.
inline constexpr uint32_t CCTM_LINE_CDC_RX_ADC_PWR_DWN = 62;

typedef void CCTM_LineSwitch(uint32_t line, uint32_t state);
typedef uint32_t CCTM_LineRead(uint32_t line);

// One row of the control-line table; absent operations are null.
struct CCTM_ControlLine {
    uint32_t line;
    const char* name;
    CCTM_LineSwitch* on;
    CCTM_LineSwitch* off;
    CCTM_LineRead* read;
};

extern "C" {
void CCTM_PowerLines(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 135
void CCTM_StunStatus(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 190
void CCTM_StunControl(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 191
// The table's row for the line, null when it has none.
const CCTM_ControlLine* CCTM_FindControlLine(uint32_t line);
// The help list of typed 374 (CCTM_LINE_HELP_TEXTS texts).
const char* const* CCTM_PowerLineHelp(void);
}
