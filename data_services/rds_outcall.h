// Outgoing data call service (service 1 of the data-request dispatcher):
// one outgoing data request at a time becomes a channel context of call
// processing (a data transaction of the request's kind); once it is current
// a data session with the request's payload is asked of call processing,
// whose session results (0x1404 done, 0x1405 stopped / set up, 0x1406
// failed) are followed here. The application hears the outcome as radio
// events; the dispatcher hears the end as 0x1402 {1, result, word}.
// An event in a state that cannot have it is reported (error 795 with the
// state) and changes nothing. Everything runs in the "PERS task".
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

struct OS_Message;
struct RDS_DataRequest;

enum RDS_Service1State : uint32_t {
    RDS_SVC1_IDLE = 0,
    RDS_SVC1_COMPLETED = 1,
    RDS_SVC1_RUNNING = 2,
    RDS_SVC1_STOPPED_FAR = 3,
    RDS_SVC1_UNUSED4 = 4,
    RDS_SVC1_REQUESTED = 5,
    RDS_SVC1_STOPPING = 6,
    RDS_SVC1_FAILED = 7,
};

// The context block handed to call processing with the transaction.
struct RDS_Service1Block {
    OS_Ptr32<RDS_DataRequest> request;
    uint8_t completion_wanted;  // request kinds 23, 24, 27, 30
    uint8_t acknowledged;
    uint8_t finished;  // the request has been reported and freed
    uint8_t unused;
};
static_assert(sizeof(RDS_Service1Block) == 8);

// The session request handed to call processing (CP_StartDataSessionWith).
struct RDS_SessionRequest {
    uint32_t one;
    uint16_t channel_a;
    uint16_t channel_b;
    uint32_t kind;
    uint8_t zero_a;
    uint32_t zero_b;
    uint32_t zero_c;
    uint8_t one_b;
    uint8_t payload[24];
    uint32_t extra;
};

// Call processing's done result (0x1404 body after the service id).
struct RDS_SessionDoneResult {
    uint8_t flag1;    // a data call record is wanted
    uint8_t flag2;    // with flag1 clear: no radio event
    uint16_t value;   // passed to the record writer as a byte
    uint32_t word;
    uint8_t bytes[3];
};

inline constexpr uint32_t RDS_ERR_SERVICE1_STATE = 795;
inline constexpr uint32_t RDS_ERR_SERVICE1_NO_REQUEST = 1623;
inline constexpr uint32_t RDS_PARAM_SESSION_ON_DONE = 0x01150C;
inline constexpr uint32_t RDS_END_CONTEXT_DONE = 11;
inline constexpr uint32_t RDS_END_CONTEXT_EVENT = 17;
inline constexpr uint16_t RDS_MSG_CHANNEL_HELD = 0x0C38;

extern "C" {
void RDS_Service1Begin(RDS_DataRequest* request);
// The transaction's callbacks.
void RDS_Service1Start(void* block, uint32_t zero);
void RDS_Service1Ended(uint32_t node, uint32_t sub_address, void* block, uint32_t reason);
uint32_t RDS_Service1Filter(uint32_t reason, void* block);
// (mode: 1 for a preemption check, candidate's context type, block).
uint32_t RDS_Service1Query(uint32_t flag, uint32_t event, void* block);
void RDS_Service1Dropped(uint32_t node, uint32_t sub_address, void* block);

// Session results routed by the dispatcher.
void RDS_Service1SessionResult0(const RDS_SessionDoneResult* result);
void RDS_Service1SessionResult2(void);
void RDS_Service1SessionResult1(uint32_t reason);
// The data session job's call request is out: the session is up.
void RDS_Service1OnSessionUp(void);
// 0x0C38: the channel is held.
void RDS_OnChannelHeld(const OS_Message* msg);

// Ends the current request: result function, free, context end, 0x1403.
void RDS_Service1Done(uint32_t result, uint32_t word);
void RDS_Service1Finish(void);
void RDS_Service1ReportDone(void);
bool RDS_Service1IsBusy(void);
void RDS_Service1Reset(void);
uint32_t RDS_Service1GetState(void);
// Tests: the state word as a running service leaves it (no request held).
void RDS_Service1SetStateForTest(uint32_t state);
// The context block of the current request (null when none).
RDS_Service1Block* RDS_Service1CurrentBlock(void);
// The detail word of a failed session by call processing's reason.
uint32_t RDS_Service1FailWord(uint32_t reason);
// The current outgoing request's progress function, called with progress
// value 1 (the call request's "accepted"); nothing without a request.
void RDS_Service1Progress(void);
// The requester of the outgoing data call in progress; false when none.
bool RDS_Service1Requester(uint8_t* node, uint8_t* sub_address);
}
