// The radio status service of the "PERS task": signal sample sets and the
// values derived from them, status queries (0x1CE5), status sources
// switched on and off (0x1CE7), the periodic status report of the serial
// command interface and the status session of source kind 0.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t PERS_MSG_STATUS_QUERY = 0x1CE5;
inline constexpr uint16_t PERS_MSG_STATUS_ANSWER = 0x1CE6;
inline constexpr uint16_t PERS_MSG_STATUS_SWITCH = 0x1CE7;
inline constexpr uint16_t PERS_MSG_GPS_TEXTS = 0x1D34;
inline constexpr uint16_t PERS_MSG_SESSION_STATE = 0x1C71;
inline constexpr uint16_t PERS_MSG_SESSION_RECORD = 0x1C45;
inline constexpr uint16_t PERS_EVENT_FREQ_QUERY = 0x1857;

inline constexpr uint16_t PERS_STATUS_SAMPLE_MAX = 10000;
inline constexpr uint16_t PERS_AVERAGE1_NONE = 0xB0FF;
inline constexpr uint16_t PERS_AVERAGE2_NONE = 0xF0FF;
inline constexpr uint32_t PERS_STATUS_SET_LIMIT = 32;
inline constexpr uint32_t PERS_GPS_TEXT_FIELD = 129;
inline constexpr uint32_t PERS_ERR_GPS_TEXT_LONG = 1041;  // 1041, 1043, 1045, 1047 by text

inline constexpr uint32_t PERS_STATUS_ANSWER_BYTES = 28;
inline constexpr uint32_t PERS_GPS_TEXTS_BYTES = 532;
inline constexpr uint32_t PERS_SESSION_RECORD_BYTES = 16;

extern "C" {
void PERS_AddSignalSample(uint16_t first, uint16_t second);
// Posts the pair to the "PERS task" (from any task).
void PERS_PostSignalSample(uint16_t first, uint16_t second);
uint16_t PERS_GetAverage1(void);
uint16_t PERS_GetAverage2(void);
uint8_t PERS_GetQualityPercent(void);
int16_t PERS_GetSignalLevel(void);

void PERS_HandleStatusQuery(OS_Message* msg);    // 0x1CE5
void PERS_EnableStatusSource(OS_Message* msg);   // 0x1CE7 operation 0
void PERS_DisableStatusSource(OS_Message* msg);  // 0x1CE7 operation 1
void PERS_HandleGroup1CEvent(uint32_t type, uint32_t a);
void PERS_EndStatusSession(void);
void PERS_SetStatusByte(uint8_t byte);
void PERS_SetSessionRecord(const uint8_t* record16);

// ---- tests
struct PERS_RadioStatusState {
    uint16_t last;
    uint32_t sum1;
    uint16_t count1;
    uint32_t sum2;
    uint16_t count2;
    uint8_t flags[3];  // kinds 25, 26, 27
    uint8_t session;
    uint8_t status_byte;
    uint8_t session_record[PERS_SESSION_RECORD_BYTES];
    uint32_t report_period;  // 0: no periodic report
    uint32_t group_events;   // group events taken
    uint32_t samples;        // sample pairs taken, and the last pair's second value
    uint16_t last_second;
};
const PERS_RadioStatusState* PERS_RadioStatusGetStateForTest(void);
void PERS_RadioStatusResetForTest(void);
}
