// Stand-in until the location service's reporting session exists: the
// session a reporting client starts with its event and data functions, the
// sender of location answers a client registers, and the result posted to
// the service's data-request handler. The session start goes through the
// reporting engine's start; everything is recorded for tests.
// "PERS task".
#pragma once

#include <cstdint>

struct TRKAPP_LocationEvent;
struct TRKAPP_LocationAnswer;

// The two functions of a reporting session: location events, and the
// service's requests for data (a 432-byte record).
struct LOC_SessionFunctions {
    void (*event)(const TRKAPP_LocationEvent* event);
    void (*data)(const uint8_t* record);
};

typedef uint32_t LOC_SenderFn(const TRKAPP_LocationAnswer* answer);

extern "C" {
// True when the session was started (false when another holds it).
bool LOC_StartReportSession(const LOC_SessionFunctions* functions);
void LOC_RegisterSender(uint32_t mode, LOC_SenderFn* sender);
void LOC_PostDataResult(uint32_t code);

// Tests: the session's functions (null when none was started since the
// reset), the registered sender and its mode, the data results posted.
const LOC_SessionFunctions* LOC_SessionFunctionsForTest(void);
LOC_SenderFn* LOC_SenderForTest(uint32_t* mode);
uint32_t LOC_DataResultsForTest(uint32_t* last);
void LOC_SessionResetForTest(void);
}
