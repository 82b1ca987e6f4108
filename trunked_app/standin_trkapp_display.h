// Least forms, kept on purpose: the trunked display functions the trunked
// status display and the caller display call (in-service and no-service
// functions, refresh, change and idle functions, the unit line and the
// dial-string line, the display-free test). Nothing gives them an effect
// beyond their names; each is recorded in the stand-ins' call log, and the
// display-free test answers what a test has set (free at the reset).
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// The in-service and no-service display functions (two each).
void TRKAPP_DisplayInServiceA(void);
void TRKAPP_DisplayInServiceB(void);
void TRKAPP_DisplayNoServiceA(void);
void TRKAPP_DisplayNoServiceB(void);
// The trunked display's refresh, change and idle functions.
void TRKAPP_RefreshTrunkedDisplay(void);
void TRKAPP_DisplayChanged(void);
void TRKAPP_DisplayIdle(void);
bool TRKAPP_IsDisplayFree(void);
// The unit line (recorded: unit, level).
void TRKAPP_RedrawUnitLine(uint32_t unit, uint32_t ident, uint8_t current, int16_t level, const char* text,
                           uint16_t extra_value, uint8_t extra_flag, uint8_t unit_kind);
// The dial-string line (recorded: address format, value).
void TRKAPP_ShowDialStringLine(const char* text, uint32_t format, uint32_t value);

void TRKAPP_SetDisplayFreeForTest(bool free);
}
