// MPT1327 standard data on a traffic channel assigned for a data call: the
// application's data split into 47-bit data codewords after a SITHN header,
// sent with retries and an alternating bit, answered with DACKDN or SACKDN;
// received data acknowledged, re-assembled and handed to the application;
// the five timers that pace the exchange.
#pragma once

#include <cstdint>

// Timer events of standard data (MPT_MSG_TIMER_EVENT codes).
inline constexpr uint32_t MPT_DATA_ANSWER_WAIT_EVENT = 12;
inline constexpr uint32_t MPT_DATA_IDLE_WAIT_EVENT = 13;
inline constexpr uint32_t MPT_DATA_RECEIVE_START_EVENT = 14;
inline constexpr uint32_t MPT_DATA_RECEIVE_WINDOW_EVENT = 15;
inline constexpr uint32_t MPT_DATA_SENDER_START_EVENT = 16;

extern "C" {
// At the traffic-channel assignment of a data call.
void MPT_StartDataCall(void);
// Splits the data (a heap buffer, freed here) into data codewords and sends
// it now or marks it waiting.
void MPT_QueueDataToSend(uint8_t* data, uint32_t bytes);
// Every codeword received on the traffic channel during a data call.
void MPT_DataOnCodeword(void);
// Timer events 12..16.
void MPT_DataOnTimer(uint32_t event);
// Releases the buffers and deletes the five timers.
void MPT_EndDataCall(void);

// The sending steps.
void MPT_SendDataMessage2(void);
void MPT_SendLoneHeader(void);
void MPT_RetryOrGiveUp(void);
void MPT_SendAnswer(uint32_t code);
void MPT_SendSelectiveAnswer(void);

void MPT_ResetStandardData(void);
}
