// DMR data link: the core of layer-2 implementation A and the service
// registry of both implementations.
//
// Transmit: requests wait in three priority queues (2 preamble, 1 high,
// 0 normal); the data-link machine runs one at a time through the PDU
// machine of its service type, handing bursts to the MAC adapter and
// taking its results. Events reach the machine only as call-messages to the
// "CP task", so a step never runs inside another.
// Receive: each burst from the MAC adapter goes to the receive handler of
// its burst type; complete PDUs reach the services through 20 service
// slots. Three single registrations: the voice link-control handler, the
// data-activity callback and the burst-time callback.
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"

// A transmit request as built (92 bytes); queued as a 96-byte heap node.
struct DMR_L2Request {
    uint32_t service_type;           // 0..19
    uint16_t channel_word;
    uint8_t pad1[2];
    OS_Ptr32<UTIL_Pbuf> payload;     // owned by the request
    uint8_t lc_flag;                 // 1 for voice requests
    uint8_t lc_present;              // 1 when a first LC chain was given
    uint16_t lc_value;               // headers argument of the voice start
    uint32_t source;                 // own address at build time
    uint32_t destination;            // 24 bits
    uint8_t data_flags;              // DMR_L2_FLAG_*
    uint8_t pad2[3];
    DMR_L2DataContext context;
    uint32_t response_class;         // response requests: class and type; 1 from DMR_L2Send
    uint8_t response_status;         // response requests: N(S) answered
    uint8_t pad3[3];
    uint32_t response_sap;           // response requests: SAP answered
    uint16_t handle;                 // 1..65535
    uint8_t burst_option;            // handed to the MAC with every burst
    uint8_t pad4;
    DMR_L2BurstTime burst_time;      // zeros: the next possible burst
    uint32_t priority;               // 0 normal, 1 high, 2 preamble
    uint16_t burst_count;            // caller's count mapped 0 -> 1, 1 -> 2, else 0
    uint16_t non_urgent;             // 1 unless the priority selector was 1
    OS_Fn32<DMR_L2Completion> completion;
    uint8_t retry_count;             // preamble retries made
    uint8_t pad5[3];
};
static_assert(sizeof(DMR_L2Request) == 92);

struct DMR_L2RequestNode {
    DMR_L2Request request;
    OS_Ptr32<DMR_L2RequestNode> next;
};
static_assert(sizeof(DMR_L2RequestNode) == 96);

inline constexpr uint32_t DMR_L2_PRIORITIES = 3;
inline constexpr uint32_t DMR_L2_PRIORITY_NORMAL = 0;
inline constexpr uint32_t DMR_L2_PRIORITY_HIGH = 1;
inline constexpr uint32_t DMR_L2_PRIORITY_PREAMBLE = 2;

// Data-link events.
enum : uint32_t {
    DMR_L2_DL_NEW_WORK = 0,
    DMR_L2_DL_BURST_SENT = 1,
    DMR_L2_DL_BURST_FAILED = 2,
    DMR_L2_DL_TIMER = 3,
    DMR_L2_DL_ACTIVITY = 4,       // response received or channel activity
    DMR_L2_DL_VOICE_DONE = 5,     // voice start or stop request done
    DMR_L2_DL_VOICE_FAILED = 6,
    DMR_L2_DL_STOP_VOICE = 7,
    DMR_L2_DL_VOICE_ENDED = 8,
    DMR_L2_DL_CONTINUE = 9,       // no poster: a machine's own "go on"
    DMR_L2_DL_CHANNEL_IDLE = 10,
    DMR_L2_DL_ABORT = 11,
};

// Data-link states.
enum : uint32_t {
    DMR_L2_DL_IDLE = 0,
    DMR_L2_DL_RUNNING = 1,
    DMR_L2_DL_ABORT_WAIT = 2,
};

// Step results.
enum : uint32_t {
    DMR_L2_STEP_DONE = 0,
    DMR_L2_STEP_FAILED = 2,
    DMR_L2_STEP_BURST = 5,        // a burst is with the MAC: wait for its result
    DMR_L2_STEP_WAIT = 6,         // waiting, no burst outstanding
    DMR_L2_STEP_CANCELLED = 9,
    DMR_L2_STEP_ABORTED = 11,
};

// Transmit machine of a service type.
typedef uint32_t DMR_L2StepFunction(DMR_L2Request* request, uint32_t event);
typedef void DMR_L2InitFunction(DMR_L2Request* request);
// Called when a request of the type completes.
typedef void DMR_L2EndFunction(DMR_L2Request* request, uint32_t status);
// Receive handler of a burst type: the burst (null: lost), the channel word
// and the burst time; 0 when the reception is over (the handler stops
// being the current one).
typedef uint32_t DMR_L2ReceiveHandler(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);

// A service slot's handler: (service type, data flags, source, destination,
// payload chain (owned by the handler), channel word, burst time, context,
// answer flag).
typedef void DMR_L2ServiceHandler(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination,
                                  UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time,
                                  const DMR_L2DataContext* context, uint8_t* answer);
// A service slot's query: its byte answer to the argument.
typedef uint8_t DMR_L2SlotQuery(uint32_t argument);

struct DMR_L2ServiceSlot {
    uint8_t enabled;
    uint8_t pad[3];
    OS_Fn32<DMR_L2ServiceHandler> handler;
    OS_Fn32<DMR_L2SlotQuery> query;
};
static_assert(sizeof(DMR_L2ServiceSlot) == 12);

// Voice link control: (kind 0 header or embedded LC / reception started,
// 1 terminator / reception ended; chain (owned by the handler, may be
// null); channel word; burst type (255 for a reception change)).
typedef void DMR_L2VoiceLcHandler(uint32_t kind, UTIL_Pbuf* chain, uint16_t channel_word, uint32_t burst_type);
// Data activity: (state, service type, source, destination, flag, channel word).
typedef void DMR_L2DataActivity(uint32_t state, uint32_t service_type, uint32_t source, uint32_t destination,
                                uint32_t flag, uint16_t channel_word);
// Burst time reached (0) or passed (1).
typedef void DMR_L2BurstTimeFunction(uint32_t passed);

// What tests read of the data link.
struct DMR_L2DataLinkState {
    uint32_t state;                  // DMR_L2_DL_*
    uint8_t burst_outstanding;
    uint32_t abort_reason;
    uint32_t failure_reason;
    uint16_t handle_counter;
    uint16_t slot_count;             // 20 once initialised
    uint32_t queued[DMR_L2_PRIORITIES];
};

extern "C" {
// ---- transmit queue
// Copies the request into a new node of its priority's queue. 2: refused
// (null request, or the session not in a transmit-capable state); 0 queued.
uint32_t DMR_L2Submit(const DMR_L2Request* request);
// Unlinks and frees the node with the request's handle. 0 or 2 (not found).
uint32_t DMR_L2Remove(const DMR_L2Request* request);
DMR_L2Request* DMR_L2FindByHandle(uint16_t handle);
typedef void DMR_L2RequestVisitor(DMR_L2Request* request, void* argument);
void DMR_L2ForEachRequest(DMR_L2RequestVisitor* visit, void* argument);
bool DMR_L2HasQueuedRequests(void);
// The running request (still linked in its queue), or null.
DMR_L2Request* DMR_L2CurrentRequest(void);
// Steps the handle counter (65535 wraps to 1) and returns the new value.
uint16_t DMR_L2NextHandle(void);
// Slot 9 of implementation A: cancel by handle (0 = all). 0 done, 2 unknown.
uint32_t DMR_L2Cancel(uint16_t handle, uint32_t reason);
// Posts one data-link event to the "CP task".
void DMR_L2PostDataLinkEvent(uint32_t event);
// Completes a request outside a step: its completion is posted to the "CP
// task" with a copy of the request; then the request is removed.
void DMR_L2CompletePosted(DMR_L2Request* request, uint32_t status);

// ---- lower MAC (channel bits as the MAC adapter gives them)
void DMR_L2OnTxResult(uint16_t bits, uint16_t result);
void DMR_L2OnVoiceResult(uint16_t bits, uint16_t result);
void DMR_L2OnVoiceEnded(uint16_t bits);
void DMR_L2OnChannelIdle(uint16_t channel_word);

// ---- receive
// One burst from the session (null: missing) to the handler of its type.
void DMR_L2ReceiveBurst(uint16_t channel_word, const DMR_L2BurstTime* time, DMR_L2Burst* burst);
// A complete PDU to its service slot (the handler owns the chain; without
// one it is freed). The answer flag is cleared first.
void DMR_L2Deliver(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain,
                   uint16_t channel_word, const DMR_L2BurstTime* time, const DMR_L2DataContext* context,
                   uint8_t* answer);
// The current multi-burst receive handler (null when none).
DMR_L2ReceiveHandler* DMR_L2GetReceiveHandler(void);

// ---- service slots
void DMR_RegisterChannelEvent(uint32_t service_type, DMR_L2ServiceHandler* handler);
void DMR_ClearChannelEventSlot(uint32_t service_type);
// Posted to the "CP task": stores the flag and (flag set) the query.
void DMR_PostChannelEventSlot(uint32_t index, uint8_t flag, DMR_L2SlotQuery* query);
uint8_t DMR_L2GetSlotFlag(uint32_t index);
// Types 6, 9 and 17 with a query function: its answer; else 0.
uint8_t DMR_L2AskSlot(uint32_t service_type, uint32_t argument);
bool DMR_L2IsSlotRegistered(uint32_t service_type);
bool DMR_L2ServiceTableReady(void);
// One handler for types 1, 2, 3, 18, 10, 13 and 16.
void DMR_L2RegisterTier3Handler(DMR_L2ServiceHandler* handler);
void DMR_L2ClearTier3Handler(void);

// ---- single registrations
void DMR_L2SetVoiceLcHandler(DMR_L2VoiceLcHandler* handler);
void DMR_L2ClearVoiceLcHandler(void);
// Hands the chain to the voice link-control handler (freed without one).
void DMR_L2CallVoiceLcHandler(uint32_t kind, UTIL_Pbuf* chain, uint16_t channel_word, uint32_t burst_type);
void DMR_L2SetDataActivityCallback(DMR_L2DataActivity* callback);
void DMR_L2ClearDataActivityCallback(void);
void DMR_L2CallDataActivity(uint32_t state, uint32_t service_type, uint32_t source, uint32_t destination,
                            uint32_t flag, uint16_t channel_word);
void DMR_L2SetBurstTimeCallback(const DMR_L2BurstTime* time, DMR_L2BurstTimeFunction* function);
void DMR_L2ClearBurstTimeCallback(void);
// On each new burst number (the MAC adapter keeps it as its reference).
void DMR_L2CheckBurstTime(void);

// ---- lifecycle
// Slot 0 of implementation A: queues, machine and the 20 service slots.
void DMR_L2DataLinkReset(void);
// Slot 1: every slot cleared, count 0, handlers cleared.
void DMR_L2DataLinkClose(void);

// ---- tests
const DMR_L2DataLinkState* DMR_L2GetDataLinkState(void);
// Forgets every queued request (a new boot has a new heap) and returns to
// the state before the first open.
void DMR_L2DataLinkResetForTest(void);
// Runs requests of the service type through the given step function in
// place of the type's PDU machine (null: the type's own machine again).
// The receive handler the last burst went to (null: none).
DMR_L2ReceiveHandler* DMR_L2LastReceiverForTest(void);
void DMR_L2SetStepForTest(uint32_t service_type, DMR_L2StepFunction* step);
}
