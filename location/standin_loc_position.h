// Stand-in until the location service's position and query answers exist:
// the position callback's installation, and the answers to 0x2405 (position
// for a report slot), 0x2406 (position for the display or a one-shot
// request) and 0x2407 (the five-letter query). Positions come from
// GPS_GetPosition (fix state 3 when there is no data) or a record a test
// sets; the query answers with a text a test sets. "PERS task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "location/gps.h"

struct OS_Message;

// The position record the location service hands its clients: the first
// 16-bit word is the report slot (0x2405) or the result code (0x2406:
// 0 display update, 1 or 4 a formatted request), then the snapshot.
struct LOC_PositionRecord {
    uint16_t first;  // slot or result code
    uint16_t unused;
    uint32_t reserved;
    GPS_Position position;
};
static_assert(sizeof(LOC_PositionRecord) == 360);
static_assert(offsetof(LOC_PositionRecord, position) == 8);

inline constexpr uint32_t LOC_QUERY_ANSWER_MAX = 128;

// The answer of a five-letter query (132 bytes).
struct LOC_QueryAnswer {
    uint16_t length;
    uint8_t bytes[LOC_QUERY_ANSWER_MAX];
    uint8_t use_default_header;
    uint8_t unused;
};
static_assert(sizeof(LOC_QueryAnswer) == 132);
static_assert(offsetof(LOC_QueryAnswer, use_default_header) == 130);

typedef void LOC_PositionCallback(const LOC_PositionRecord* record);
typedef void LOC_QueryAnswerFn(const LOC_QueryAnswer* answer);

extern "C" {
// Posts to the "PERS task" the installation of the function the location
// service calls with each position (0x2406's answers).
void LOC_PostSetPositionCallback(LOC_PositionCallback* fn);
void LOC_HandlePositionForSlot(OS_Message* msg);  // 0x2405 {u16 slot at 8, u32 function at 12}
void LOC_HandlePositionRequest(OS_Message* msg);  // 0x2406 {byte 8, u32 kind at 12}
void LOC_HandleQuery(OS_Message* msg);            // 0x2407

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
