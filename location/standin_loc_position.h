// Stand-in until the location service's position and query answers exist:
// the position callback's installation, and the answers to 0x2405 (position
// for a report slot), 0x2406 (position for the display or a one-shot
// request) and 0x2407 (the five-letter query). Positions come from
// GPS_GetPosition (fix state 3 when there is no data) or a record a test
// sets; the query answers with a text a test sets. "PERS task".
#pragma once

#include <cstdint>

#include "location/gps/gps_driver.h"

extern "C" {

// ---- tests
LOC_PositionCallback* LOC_GetPositionCallbackForTest(void);
// The position every answer carries (null: GPS_GetPosition's snapshot).
void LOC_SetPositionForTest(const GPS_Position* position);
// The query answer (null: an empty answer with the default header).
void LOC_SetQueryAnswerForTest(const LOC_QueryAnswer* answer);
// While off, 0x2406 and 0x2407 are taken without an answer (the answer
// comes later, from the test, through the installed functions).
void LOC_SetAnswersOnForTest(bool on);
// The last 0x2407 message's query record bytes (8..23) and its answer function.
const uint8_t* LOC_LastQueryForTest(LOC_QueryAnswerFn** answer);
void LOC_PositionResetForTest(void);
}
