// The conventional DMR services' dispatch: received CSBKs addressed to this
// radio go to the service modules (unit-to-unit call set-up, call alert,
// check, function requests, status, digit strings), and call processing's
// signalling requests on a DMR channel (status, talkback, call alert,
// digit string, poll) wait for the channel, get the transmitter and are
// handed to the modules; every request is answered once.
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "system/os_ptr32.h"

// Request types served on DMR.
inline constexpr uint32_t DMR_REQ_STATUS = 5;
inline constexpr uint32_t DMR_REQ_TALKBACK = 7;
inline constexpr uint32_t DMR_REQ_ALERT = 11;
inline constexpr uint32_t DMR_REQ_PLAN_TALKBACK = 12;
inline constexpr uint32_t DMR_REQ_DIGITS = 13;
inline constexpr uint32_t DMR_REQ_POLL = 14;

// Answers of a signalling request.
inline constexpr uint32_t DMR_ANS_BUSY = 32;            // channel busy or not free in time
inline constexpr uint32_t DMR_ANS_FAILED = 256;         // refused or failed
inline constexpr uint32_t DMR_ANS_UNKNOWN = 1024;       // unknown type inside an accepted request
inline constexpr uint32_t DMR_ANS_NOT_SERVED = 2048;    // type not served on DMR
inline constexpr uint32_t DMR_ANS_NO_ANSWER = 0x20000;
inline constexpr uint32_t DMR_ANS_ANSWERED = 0x40000;
inline constexpr uint32_t DMR_ANS_NEGATIVE = 0x100000;
inline constexpr uint32_t DMR_ANS_CANCELLED = 0x200000;

// Flag word bits of a request.
inline constexpr uint32_t DMR_REQ_FLAG_GROUP = 1u << 26;
inline constexpr uint32_t DMR_REQ_FLAG_ANSWER = 1u << 27;

// Call processing's signalling request as the DMR services read it.
struct DMR_SvcRequest {
    uint32_t type;
    uint32_t tag;     // low byte: the answer tag
    uint8_t slot;     // transmit slot
    uint8_t a;
    uint8_t b;
    int16_t number;   // low byte: the option byte
    uint32_t target;
    OS_Ptr32<const char> text;
    uint32_t value;
    uint32_t flags;   // DMR_REQ_FLAG_*
    uint32_t value2;
};

// The transmit activity kind of the services' signalling transmissions.
inline constexpr uint32_t DMR_SVC_TX_ACTIVITY = 15;

extern "C" {
// Service slot 1.
void DMR_SvcCsbkReceived(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination,
                         UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time,
                         const DMR_L2DataContext* context, uint8_t* answer);

// The switchboard's sender for DMR channels: maps the send record onto a
// DMR_SvcRequest and serves it.
void DMR_SvcOnSendRecord(const SIG_SendRecord* record);
void DMR_SvcMapSendRecord(const SIG_SendRecord* record, DMR_SvcRequest* out);
void DMR_SvcSignalRequest(const DMR_SvcRequest* request);
// The transmitter's answer to the kept request (1 granted).
void DMR_SvcSignalGranted(uint8_t granted);
// The answer of a signalling request to call processing.
void DMR_SvcAnswerRequest(uint8_t slot, uint32_t tag, uint8_t answer_flag, uint32_t result);
// Answers the kept request (its slot, tag and answer flag).
void DMR_SvcAnswerKept(uint32_t result);
uint8_t DMR_SvcIsSignalBusy(void);
// The request being served (null when none).
const DMR_SvcRequest* DMR_SvcKeptRequest(void);
// Ends the services' transmit activity, and brackets a transmission with
// the kept transmit request (begin: the transmitter is on; end: done).
void DMR_SvcFinishTx(void);
void DMR_SvcTxOpsBegin(void);
void DMR_SvcTxOpsEnd(void);
// Clears the kept request and the busy mark (session stop); a request
// waiting for the channel is answered 32.
void DMR_SvcDispatchReset(void);
void DMR_SvcDispatchResetForTest(void);
}
