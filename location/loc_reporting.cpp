// Stand-in until the location reporting engine is built (see the header).
#include "location/loc_reporting.h"

#include <cstdio>

#include "storage/db_image.h"

namespace {

constexpr DB_ParamId kProfileKey = 0x014A00;
constexpr DB_ParamId kProfileSpeed = 0x014A01;
constexpr DB_ParamId kProfileDistance = 0x014A02;

LOC_Trace g_trace{};
uint32_t g_configure_answer = 0;
uint32_t g_start_answer = 0;

// Keeps the first 16 calls and drops later ones, so count stays within the array. A negative
// argument means the name is written alone, and snprintf cuts an entry that is too long.
void Note(const char* name, long arg = -1) {
    if (g_trace.count >= 16) return;
    char* out = g_trace.calls[g_trace.count++];
    if (arg < 0) {
        std::snprintf(out, sizeof g_trace.calls[0], "%s", name);
    } else {
        std::snprintf(out, sizeof g_trace.calls[0], "%s:%ld", name, arg);
    }
}

// Values are cut to 16 bits, the width of the record's fields.
uint16_t Read16(DB_ParamId id, uint32_t entry) {
    return static_cast<uint16_t>(DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0));
}

}  // namespace

extern "C" {

uint32_t LOC_LoadReportingProfile(LOC_ReportingProfile* record, uint32_t profile, uint32_t flag, uint32_t mode) {
    Note("LOC_LoadReportingProfile", static_cast<long>(profile));
    (void)mode;
    // Profile 0 means none. The record is left untouched here and when no row matches.
    if (record == nullptr || profile == 0) return 0;
    const uint16_t rows = DB_GetEntryCount(nullptr, kProfileKey);
    for (uint32_t e = 0; e < rows; ++e) {
        // The first row with the key wins, and rows without a key are passed over.
        if (!DB_ParamExists(nullptr, kProfileKey, e) || Read16(kProfileKey, e) != profile) continue;
        record->state = 0;
        record->flag = static_cast<uint8_t>(flag);
        record->key = static_cast<uint16_t>(profile);
        // A missing speed or distance loads as 0 and does not fail the load.
        record->speed = DB_ParamExists(nullptr, kProfileSpeed, e) ? Read16(kProfileSpeed, e) : 0;
        record->distance = DB_ParamExists(nullptr, kProfileDistance, e) ? Read16(kProfileDistance, e) : 0;
        return profile;
    }
    return 0;
}

uint32_t LOC_ConfigureReporting(const LOC_ReportingProfile* record) {
    // A null record is noted with argument 0, as \"LOC_ConfigureReporting:0\".
    Note("LOC_ConfigureReporting", record != nullptr ? record->key : 0);
    return g_configure_answer;
}

uint32_t LOC_StartSession(void) {
    Note("LOC_StartSession");
    return g_start_answer;
}

void LOC_StopSession(void) { Note("LOC_StopSession"); }

void LOC_PostEvent(uint32_t code) { Note("LOC_PostEvent", static_cast<long>(code)); }

const LOC_Trace* LOC_GetTraceForTest(void) { return &g_trace; }
void LOC_ResetForTest(void) {
    // Clears the trace and both forced answers together, so a failure set by one test does not
    // reach the next.
    g_trace = LOC_Trace{};
    g_configure_answer = 0;
    g_start_answer = 0;
}
void LOC_SetFailForTest(uint32_t configure_answer, uint32_t start_answer) {
    g_configure_answer = configure_answer;
    g_start_answer = start_answer;
}
}
