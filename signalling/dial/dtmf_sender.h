// The DTMF senders of the "CP task": one sender built twice.
//
// The request sender plays the DTMF transactions of the "PERS task"'s call
// manager (request 0x180B); the channel sender is the signalling system of
// DTMF channels (the switchboard's send request 0x1809 on type 2). A single
// digit (mode 1, send kind 8) asks for the transmitter and arms the paced
// signalling sender, which times each digit while the DSP sounds its tone
// pattern; digits and the end then arrive as 0x1843 and 0x1844. A string
// (text or configured digit array, at most 32 digits) becomes a digit list
// that the instance's tone-pattern record plays once the transmitter is on;
// the DSP's "pattern played" ends the string activity.
//
//                      request sender   channel sender
//   single-digit kind        9               4
//   string kind              8               3
//   pattern record           A               B
//   pattern refused error  1076            1016
#pragma once

#include <cstdint>

#include "radio_hw/signal_sender.h"

struct OS_Message;
struct SIG_SendRecord;

inline constexpr uint32_t DTMF_MAX_DIGITS = 32;
inline constexpr uint32_t DTMF_CODE_HASH = 14;
inline constexpr uint32_t DTMF_CODE_STAR = 15;
inline constexpr uint32_t DTMF_CODE_PAUSE = 16;

// Digit classes: how long a digit is held.
inline constexpr uint32_t DTMF_CLASS_NORMAL = 0;
inline constexpr uint32_t DTMF_CLASS_LONG = 1;
inline constexpr uint32_t DTMF_CLASS_FIRST = 2;
inline constexpr uint32_t DTMF_CLASS_FIRST_LONG = 3;
inline constexpr uint32_t DTMF_CLASS_PAUSE = 4;

inline constexpr uint32_t DTMF_KIND_REQUEST_SINGLE = 9;
inline constexpr uint32_t DTMF_KIND_REQUEST_STRING = 8;
inline constexpr uint32_t DTMF_KIND_CHANNEL_SINGLE = 4;
inline constexpr uint32_t DTMF_KIND_CHANNEL_STRING = 3;
inline constexpr uint32_t DTMF_SEND_KIND_SINGLE = 8;  // 0x1809 send kind of a single digit
inline constexpr uint32_t DTMF_SEND_KIND_TEXT = 7;
inline constexpr uint32_t DTMF_SEND_KIND_ARRAY_B = 4;  // array 0x14102

// Results given to the transmit control.
inline constexpr uint32_t DTMF_RESULT_BUSY = 0x1000;
inline constexpr uint32_t DTMF_RESULT_EMPTY = 0x800;
inline constexpr uint32_t DTMF_RESULT_NO_ARRAY = 0x80000;

// Error reports.
inline constexpr uint32_t DTMF_ERR_REQUEST_PATTERN = 1076;
inline constexpr uint32_t DTMF_ERR_CHANNEL_PATTERN = 1016;
inline constexpr uint32_t DTMF_ERR_REQUEST_RECORD = 135;
inline constexpr uint32_t DTMF_ERR_CHANNEL_RECORD = 137;
inline constexpr uint32_t DTMF_ERR_BAD_DIGIT = 1079;  // a 0x1843 byte that is no dial character

inline constexpr uint16_t DTMF_MSG_TRANSACTION = 0x180B;
inline constexpr uint16_t DTMF_MSG_DIGIT = 0x1843;
inline constexpr uint16_t DTMF_MSG_END = 0x1844;
inline constexpr uint16_t DTMF_MSG_ABORT = 0x1845;
inline constexpr uint16_t DTMF_EVT_SEQUENCE_DONE = 0x0C45;  // to the "PERS task"

// Configuration read by the senders.
inline constexpr uint32_t DTMF_PARAM_CHANNEL_KEY = 0x011525;  // key into table 0x0143
inline constexpr uint32_t DTMF_PARAM_KEY = 0x014300;
inline constexpr uint32_t DTMF_PARAM_REQUEST_FLAG = 0x014301;
inline constexpr uint32_t DTMF_PARAM_TIMING_ROW = 0x014302;
inline constexpr uint32_t DTMF_PARAM_REQUEST_T0 = 0x014800;  // t0..t6 at 0x014800..0x014806
inline constexpr uint32_t DTMF_PARAM_CHANNEL_T0 = 0x013F00;  // t0..t6 at 0x013F00..0x013F06
inline constexpr uint32_t DTMF_PARAM_LEVEL = 0x003604;       // database 0
inline constexpr uint32_t DTMF_PARAM_ROUTE_A = 0x011507;
inline constexpr uint32_t DTMF_PARAM_COUNT_MUTE = 0x011508;
inline constexpr uint32_t DTMF_PARAM_SYSTEM = 0x011522;
inline constexpr uint32_t DTMF_PARAM_MUTE_COUNT = 0x011527;
inline constexpr uint32_t DTMF_PARAM_WORD = 0x011535;
inline constexpr uint32_t DTMF_PARAM_SYSTEM_FLAG = 0x014001;
inline constexpr uint32_t DTMF_PARAM_SYSTEM_ROW = 0x014002;
inline constexpr uint32_t DTMF_PARAM_ARRAY_TEXT = 0x014202;   // normal digits
inline constexpr uint32_t DTMF_PARAM_ARRAY_CALL = 0x014203;   // long digits
inline constexpr uint32_t DTMF_PARAM_ARRAY_OTHER = 0x014204;  // long digits
inline constexpr uint32_t DTMF_PARAM_ARRAY_B = 0x014102;      // channel sender, send kind 4

// A digit list (heap): count, then the codes and the classes.
struct DTMF_DigitList {
    uint16_t count;
    uint32_t* codes;    // DTMF_MAX_DIGITS entries
    uint32_t* classes;  // DTMF_MAX_DIGITS entries
};

// The request sender's timing as channel activation keeps it in the
// channel operating record (16 bytes).
struct DTMF_RequestTiming {
    uint16_t t0, t1, t2, t3, t5, t6;
    uint16_t level;
    uint8_t t4;
    uint8_t flags;  // DTMF_TIMING_FOUND | DTMF_TIMING_FLAG
};
static_assert(sizeof(DTMF_RequestTiming) == 16);
inline constexpr uint8_t DTMF_TIMING_FOUND = 0x01;  // the channel's key has a row in table 0x0143
inline constexpr uint8_t DTMF_TIMING_FLAG = 0x02;   // its flag 0x014301

// The channel sender's parameter block of signalling type 2 (the channel
// operating record's type block).
struct DTMF_ChannelParams {
    uint16_t t0, t1, t2, t3, t5, t6;
    uint8_t t4;
    uint16_t level;
    uint8_t route_a;
    uint8_t count_mute;
    uint8_t mute_count;
    uint16_t word;
    uint8_t system_flag;
};

// The transaction record of request 0x180B (20 bytes from byte 16,
// big-endian): u32 mode (1 single digits, 0 text, other a configured
// array), u32 array selector (0 -> 0x014203, 1 -> 0x014202, 2 -> 0x014204),
// u32 key (row of table 0x0144), u32 text address, byte flags.
struct DTMF_Transaction {
    uint32_t mode;
    uint32_t selector;
    uint32_t key;
    const char* text;
    uint8_t flags;
};
inline constexpr uint32_t DTMF_TRANSACTION_BYTES = 20;
inline constexpr uint32_t DTMF_TRANSACTION_AT = 16;
inline constexpr uint32_t DTMF_MODE_TEXT = 0;
inline constexpr uint32_t DTMF_MODE_SINGLE = 1;

extern "C" {
// ---- the 20-byte image of a transaction record
void DTMF_EncodeTransaction(const DTMF_Transaction* t, uint8_t out[DTMF_TRANSACTION_BYTES]);
void DTMF_DecodeTransaction(const uint8_t in[DTMF_TRANSACTION_BYTES], DTMF_Transaction* t);

// ---- requests of the "CP task"
void DTMF_SendRequest(const OS_Message* msg);           // 0x180B
void DTMF_SendChannel(const SIG_SendRecord* record);    // 0x1809 on signalling type 2
void DTMF_QueueDigit(const OS_Message* msg);            // 0x1843: the dial character at byte 8
void DTMF_QueueEnd(const OS_Message* msg);              // 0x1844
void DTMF_Abort(const OS_Message* msg);                 // 0x1845
// The DSP has played a pattern record (id 20) in tone-path mode 0 (A,
// the request sender) or 1 (B, the channel sender): the instance's string
// activity ends (its end step releases the record); a record that plays no
// string of the instance is released at once.
void DTMF_OnPatternPlayed(uint32_t mode);

// ---- channel activation
void DTMF_ReadRequestTiming(uint32_t entry, DTMF_RequestTiming* out);
void DTMF_ApplyRequestTiming(const DTMF_RequestTiming* timing);
void DTMF_ReadChannelParams(uint32_t entry, void* type_block);
void DTMF_StoreChannelParams(const void* type_block);  // the switchboard's loader for type 2
void DTMF_OpenRequest(void);
void DTMF_OpenChannel(void);
void DTMF_CloseRequest(void);
void DTMF_CloseChannel(void);
void DTMF_ResetChannelAudio(void);

// ---- transmit session steps
void DTMF_StopRequest(void);
void DTMF_StopChannel(void);
uint8_t DTMF_RequestBusy(void);
uint8_t DTMF_ChannelBusy(void);
uint8_t DTMF_GetRequestFlag(void);
uint8_t DTMF_WantsRouteA(void);

// ---- the request sender's operations for the paced signalling sender
void DTMF_StartDigit(uint32_t code);
void DTMF_EndDigit(void);
void DTMF_SequenceDone(void);
extern const IOTXRX_SignalOps DTMF_RequestOps;

// ---- configuration lookups
// The first row of a sorted key column with this key (false: none, or no
// such table).
bool DTMF_FindKeyRow(uint32_t key_id, uint32_t key, uint16_t* row);
// The row of the entry's DTMF profile in table 0x0143 (by its key 0x011525).
bool DTMF_FindProfileRow(uint16_t entry, uint16_t* row);

// ---- digit lists
// The code of a dial character ("0".."9", "A".."D", "#", "*"; anything else
// is a pause).
uint32_t DTMF_CodeOf(char c);
// A text as a list: false (and nothing stored) when it holds more than
// DTMF_MAX_DIGITS characters.
bool DTMF_FillFromText(const char* text, DTMF_DigitList* list);
DTMF_DigitList* DTMF_NewList(void);
void DTMF_FreeList(DTMF_DigitList* list);

void DTMF_ResetForTest(void);
}
