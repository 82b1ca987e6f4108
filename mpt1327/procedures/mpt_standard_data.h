// MPT1327 standard data on a traffic channel assigned for a data call: the
// application's data split into 47-bit data codewords after a SITHN header,
// sent with retries and an alternating bit, answered with DACKDN or SACKDN;
// received data acknowledged, re-assembled and handed to the application;
// the five timers that pace the exchange. Runs in the "MPT task".
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

struct OS_Timer;

// Timer events of standard data (MPT_MSG_TIMER_EVENT codes).
inline constexpr uint32_t MPT_DATA_ANSWER_WAIT_EVENT = 12;
inline constexpr uint32_t MPT_DATA_IDLE_WAIT_EVENT = 13;
inline constexpr uint32_t MPT_DATA_RECEIVE_START_EVENT = 14;
inline constexpr uint32_t MPT_DATA_RECEIVE_WINDOW_EVENT = 15;
inline constexpr uint32_t MPT_DATA_SENDER_START_EVENT = 16;
inline constexpr uint32_t MPT_DATA_TIMERS = 5;

// Codeword kinds of the exchange.
inline constexpr uint32_t MPT_KIND_SITHN = 27;
inline constexpr uint32_t MPT_KIND_DATA = 28;
inline constexpr uint32_t MPT_KIND_DACKDN = 29;
inline constexpr uint32_t MPT_KIND_SACKDN = 30;

inline constexpr uint32_t MPT_DATA_CODEWORD_BITS = 47;
inline constexpr uint32_t MPT_DATA_MAX_RECEIVED = 19;  // data codewords of a received message (the map's bits)
inline constexpr uint32_t MPT_DATA_ENTRY_BYTES = 6;    // 47 bits, most significant first

// Data flags (MPT_Common::dataFlags).
inline constexpr uint16_t MPT_DF_OPEN = 1u << 0;          // exchange open for receiving
inline constexpr uint16_t MPT_DF_SENDS = 1u << 1;         // the radio sends data in this call
inline constexpr uint16_t MPT_DF_SENDING = 1u << 2;       // a message is being sent
inline constexpr uint16_t MPT_DF_WAITING_SEND = 1u << 3;  // a message waits to be sent
inline constexpr uint16_t MPT_DF_AWAIT_ANSWER = 1u << 4;
inline constexpr uint16_t MPT_DF_WINDOW = 1u << 5;        // receive window open
inline constexpr uint16_t MPT_DF_DAMAGED = 1u << 6;       // received message damaged
inline constexpr uint16_t MPT_DF_REPEAT = 1u << 7;
inline constexpr uint16_t MPT_DF_RESEND_ASKED = 1u << 8;  // DACKDN 0 (or SACKDN) received
inline constexpr uint16_t MPT_DF_SELECTIVE = 1u << 9;     // answering with SACKDN
inline constexpr uint16_t MPT_DF_SENDER_ROLE = 1u << 10;

// Data mode (MPT_Common::dataMode).
inline constexpr uint8_t MPT_DM_RECEIVER = 1u << 0;
inline constexpr uint8_t MPT_DM_GROUP = 1u << 1;         // group call without answers
inline constexpr uint8_t MPT_DM_SECOND_COPY = 1u << 3;
inline constexpr uint8_t MPT_DM_ANSWER_DEFERRED = 1u << 4;
inline constexpr uint8_t MPT_DM_NO_ANSWERS = 1u << 5;

// Call alert kinds reported to the application.
inline constexpr uint32_t MPT_DATA_RESULT_DELIVERED = 0;
inline constexpr uint32_t MPT_DATA_RESULT_NO_ANSWER = 1;

// One block of a message to send: a node on the checked heap.
struct MPT_DataBlock {
    uint8_t bits[MPT_DATA_ENTRY_BYTES];  // 47 data bits, most significant first
    uint16_t unused;
    OS_Ptr32<MPT_DataBlock> next;        // null ends the chain
};

// The module's record (one instance). The module reset zeroes everything
// before the timer handles.
struct MPT_StandardDataRecord {
    uint16_t address;        // 10-bit data address of this call
    uint8_t lastDackdn;      // last DACKDN code sent
    uint8_t lastAltSeen;     // alternating bit of the last accepted header
    uint8_t altToSend;       // toggled for each new message
    uint8_t lastAnswer;      // kind of the last answer sent (29 or 30, 0 none)
    uint8_t codewords;       // data codewords of the message to send
    uint8_t lastBits;        // bits in its last data codeword
    uint16_t bitCount;       // its bit count
    OS_Ptr32<MPT_DataBlock> chain;  // the message to send
    uint32_t lastMap;        // map of the last SACKDN sent
    // The header of the message being received: its alternating and answer
    // bits, its data codewords and those counted, whether it is for another
    // data address, too large, or otherwise damaged; the map of its bad data
    // codewords (first codeword in bit 18) and their count; the dispatcher's
    // bad-appended count at the last codeword.
    uint8_t rxAlt;
    uint8_t rxAnswerBit;
    uint8_t rxExpected;
    uint8_t rxCounted;
    uint8_t rxForOther;
    uint8_t rxTooLarge;
    uint8_t rxDamaged;
    uint8_t rxBad;
    uint32_t rxMap;
    uint8_t lastBadAppended;
    // A selective repeat: the repeated codewords fill the places of the held
    // message still missing, in order.
    uint8_t rxRepeat;
    uint8_t rxPlaces[MPT_DATA_MAX_RECEIVED];
    uint32_t rxStillMissing;
    // The receive buffer (6 bytes an entry), its entry count and the bits of
    // its last entry; while answering selectively, the places still missing
    // and the header's alternating bit.
    OS_Ptr32<uint8_t> rxBuffer;
    uint8_t bufferEntries;
    uint8_t bufferLastBits;
    uint8_t heldAlt;
    uint32_t heldMissing;
    // Timers of the events 12..16, in event order.
    OS_Ptr32<OS_Timer> timers[MPT_DATA_TIMERS];
};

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
// Sends a message marked waiting (new alternating bit, retries reloaded),
// or, without one and with answers on, starts the idle wait.
void MPT_SendWaiting(void);

// Row 12 of the module reset table.
void MPT_ResetStandardData(void);

// Tests: the record; forgetting it wholly (its heap blocks and timers
// belonged to an earlier boot).
const MPT_StandardDataRecord* MPT_GetStandardDataForTest(void);
void MPT_ForgetStandardDataForTest(void);
}
