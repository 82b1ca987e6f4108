// Stand-in until the location reporting engine is built: reporting as call
// processing drives it per channel. Loading a reporting profile from the
// configuration is real; configuring reporting and the reporting session
// with its events answer success and record their calls so the callers'
// behaviour can be followed.
#pragma once

#include <cstdint>

// A reporting profile as loaded from table 0x14A (rows sorted by key).
struct LOC_ReportingProfile {
    uint8_t state;  // 0 once loaded; the caller's own use afterwards
    uint8_t flag;   // the caller's flag passed to the load
    uint16_t key;
    uint16_t speed;
    uint16_t distance;
};

extern "C" {
// Fills record from the row of table 0x14A whose key is profile; answers the
// profile, or 0 when the table holds no such key.
uint32_t LOC_LoadReportingProfile(LOC_ReportingProfile* record, uint32_t profile, uint32_t flag, uint32_t mode);
// Record null: reporting off. Answers 0 (ok).
uint32_t LOC_ConfigureReporting(const LOC_ReportingProfile* record);
uint32_t LOC_StartSession(void);  // 0 ok
void LOC_StopSession(void);
void LOC_PostEvent(uint32_t code);  // 0, 2 or 3

// ---- tests: the calls made, in order ("name" or "name:arg"), and failure
// answers to hand out instead of 0.
struct LOC_Trace {
    char calls[16][40];
    uint32_t count;
};
const LOC_Trace* LOC_GetTraceForTest(void);
void LOC_ResetForTest(void);
void LOC_SetFailForTest(uint32_t configure_answer, uint32_t start_answer);
}
