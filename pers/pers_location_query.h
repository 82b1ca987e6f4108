// Remote location query: a station sends a short text over FFSK data (five
// query letters, optionally a comma and an 8-character header); the radio
// runs the query at the location side and sends the answer back as a data
// transaction on the revert channel. A three-state machine with a delay
// timer and an overall time-out. "PERS task".
#pragma once

#include <cstdint>

#include "location/gps/gps_driver.h"

struct OS_Message;

inline constexpr uint16_t PERS_MSG_QUERY_DELAY = 0x1424;
inline constexpr uint16_t PERS_MSG_QUERY_TIMEOUT = 0x1425;
inline constexpr uint16_t PERS_MSG_QUERY_ANSWER = 0x1426;
inline constexpr uint16_t PERS_MSG_LOCATION_QUERY = 0x2407;
inline constexpr uint16_t PERS_EVT_QUERY_ENDED = 0x2408;

inline constexpr uint32_t PERS_QUERY_LETTERS = 5;
inline constexpr uint32_t PERS_QUERY_TEXT_WITH_HEADER = 14;
inline constexpr uint8_t PERS_QUERY_SEND_KIND = 0x44;
inline constexpr uint32_t PERS_ERR_TIMER_EXISTS = 693;
inline constexpr uint32_t PERS_ERR_SENDING_INPUT = 517;
inline constexpr uint32_t PERS_ERR_QUERY_STATE = 525;

// Machine states and inputs.
inline constexpr uint32_t PERS_QUERY_IDLE = 0;
inline constexpr uint32_t PERS_QUERY_ASKING = 1;
inline constexpr uint32_t PERS_QUERY_SENDING = 2;
inline constexpr uint32_t PERS_QUERY_IN_START = 0;
inline constexpr uint32_t PERS_QUERY_IN_ARRIVAL = 1;
inline constexpr uint32_t PERS_QUERY_IN_DONE = 2;
inline constexpr uint32_t PERS_QUERY_IN_END = 3;

// What a test reads of the machine.
struct PERS_QueryView {
    uint32_t state;
    char letters[PERS_QUERY_LETTERS + 1];
    char header[9];
    uint8_t default_header;
    uint8_t have_query;
    uint8_t arrivals;  // bit 0 answer arrived, bit 1 delay passed
    uint32_t timeout_ms;  // the overall timer's start, 0 when none
};

extern "C" {
void PERS_HandleQueryText(OS_Message* msg);  // 0x1423: text at 8, u16 length at 22
// The location side's answer (any task): posts PERS_StoreQueryAnswer.
void PERS_PostQueryAnswer(const LOC_QueryAnswer* answer);
void PERS_StoreQueryAnswer(const LOC_QueryAnswer* answer);
void PERS_QueryStep(uint32_t input);
void PERS_FinishQuery(void);
void PERS_ResetQuery(void);
// 0x1421..0x1426 in conventional operation: the refusals and answers of
// the position reports, and the query's text, delay, time-out and answer.
void PERS_HandleLocationQueryEvent(OS_Message* msg);

// ---- tests
PERS_QueryView PERS_GetQueryForTest(void);
void PERS_LocationQueryResetForTest(void);
}
