// Tier III call control: the one call state of the mobile station (idle on
// the control channel, setting up a call of its own, being offered a call,
// on a payload channel, in a transmit interrupt, stopped), the routing of
// every decoded downlink PDU to the handler the current state installs, the
// call events that move the state and tell the trunking core and the trunked
// application, and the registrations of the packet-data bearer: service
// listeners (offers), call-outcome listeners and the PDU consumer.
//
// Everything runs in the "CP task"; other tasks use the posted variants
// (T3_Post...), which copy their argument into a call-message.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_pdu_io.h"

struct T3_DecodedPdu;
struct T3_AhoyFields;
struct T3_AckdFields;
struct T3_CallRecord;

extern "C" {

// Call states.
enum : uint32_t {
    T3_CS_INACTIVE = 0,
    T3_CS_OUTGOING = 1,
    T3_CS_INCOMING = 2,
    T3_CS_PAYLOAD = 3,
    T3_CS_TX_INTERRUPT = 4,
    T3_CS_STOPPED = 5,
};
typedef uint32_t T3_CallState;

// Call events (T3_CallEvent).
enum : uint32_t {
    T3_CEV_VOICE_ACCEPTED = 0,    // record: T3_AhoyFields
    T3_CEV_DATA_ACCEPTED = 1,     // record: T3_AhoyFields
    T3_CEV_ATTEMPT_ENDED = 2,
    T3_CEV_VOICE_GRANT = 3,       // record: T3_CallRecord
    T3_CEV_DATA_GRANT = 4,        // record: T3_CallRecord
    T3_CEV_CHANNEL_LEFT = 5,      // record: the clearing PDU's fields or null
    T3_CEV_PAYLOAD_QUIET_END = 6,
    T3_CEV_GAVE_WAY = 7,          // record: T3_CallRecord
    T3_CEV_TX_INTERRUPT_END = 8,
    T3_CEV_TX_INTERRUPT_START = 9,
    T3_CEV_REQUEST_FAILED = 10,   // outcome only (T3_NotifyCallOutcome)
};

// Offer kinds (T3_OfferService).
enum : uint32_t {
    T3_OFFER_VOICE_CALL = 0,
    T3_OFFER_DATA_CALL = 1,
    T3_OFFER_VOICE_GRANT = 3,
    T3_OFFER_DATA_GRANT = 4,
};

// Service listener: (sub-kind, address pair {format, address} as two u32,
// offer number). The packet-data bearer knows it as T3_DataListener.
typedef void T3_ServiceListener(uint8_t sub, const void* address, uint32_t offerNumber);
typedef T3_ServiceListener T3_DataListener;
// Call-outcome listener: the outcome code. The bearer's T3_StateListener.
typedef void T3_CallOutcomeListener(uint32_t outcome);
typedef T3_CallOutcomeListener T3_StateListener;
// PDU consumer: one word. The bearer's T3_SendHook.
typedef void T3_PduConsumer(uint32_t word);
typedef T3_PduConsumer T3_SendHook;

// The posted answer to an offer (accept 0 rejects, not busy).
struct T3_OfferAnswer {
    uint32_t contextId;
    uint32_t accept;
};

// Completion of the stop: the result of the state change.
typedef void T3_CallControlStopped(uint32_t result);

inline constexpr uint32_t T3_SERVICE_LISTENERS = 10;
inline constexpr uint32_t T3_OUTCOME_LISTENERS = 3;
// The names the packet-data bearer and its tests use.
inline constexpr uint32_t T3_PD_DATA_LISTENERS = T3_SERVICE_LISTENERS;
inline constexpr uint32_t T3_PD_STATE_LISTENERS = T3_OUTCOME_LISTENERS;

inline constexpr uint32_t T3_RECHECK_MS = 3000;
inline constexpr uint32_t T3_DUPLICATE_FILTER_MS = 90;
inline constexpr uint32_t T3_OFFER_RECORD_SIZE = 20;
inline constexpr uint32_t T3_CALLER_RECORD_SIZE = 16;

// Reported errors.
inline constexpr uint32_t T3_ERR_CC_ACCEPT_STATE = 153;
inline constexpr uint32_t T3_ERR_CC_REJECT_STATE = 186;
inline constexpr uint32_t T3_ERR_CC_KIND4 = 302;
inline constexpr uint32_t T3_ERR_CC_SECOND_CONSUMER = 310;
inline constexpr uint32_t T3_ERR_CC_PAYLOAD_KIND = 427;
inline constexpr uint32_t T3_ERR_CC_GAVE_WAY_NO_RECORD = 790;
inline constexpr uint32_t T3_ERR_CC_EVENT = 796;
inline constexpr uint32_t T3_ERR_CC_OUTGOING_FROM = 855;
inline constexpr uint32_t T3_ERR_CC_INCOMING_FROM = 860;
inline constexpr uint32_t T3_ERR_CC_PAYLOAD_FROM_STOPPED = 868;
inline constexpr uint32_t T3_ERR_CC_STOP_STATE = 944;

// ---- start and stop
// Start of Tier III mode: start block bytes 16, 17, 18 = option byte A,
// call mode, option byte B. Ends in "Inactive".
void T3_StartCallControl(const void* startBlock20);
// Stops call control; the completion runs once it has stopped.
void T3_StopCallControl(T3_CallControlStopped* completion);

// ---- state
void T3_SetCallState(uint32_t state);
uint32_t T3_GetCallState(void);
bool T3_IsCallControlStopped(void);

// ---- routing
void T3_DispatchDecodedPdu(const T3_DecodedPdu* pdu);
void T3_DispatchPayloadEvent(uint32_t kind, const void* data);
void T3_DispatchPayloadIndication(uint32_t word);
void T3_ReplayVoiceGrant(const T3_CallRecord* record);

// ---- events and outcomes
void T3_CallEvent(uint32_t event, const void* record);
void T3_NotifyCallOutcome(uint32_t event);
void T3_NotifyIncomingCall(const T3_CallRecord* record, uint8_t late);

// ---- listeners, offers, answers
void T3_RegisterServiceListener(T3_ServiceListener* fn);
void T3_UnregisterServiceListener(T3_ServiceListener* fn);
void T3_RegisterCallOutcomeListener(T3_CallOutcomeListener* fn);
void T3_UnregisterCallOutcomeListener(T3_CallOutcomeListener* fn);
void T3_OfferService(uint32_t kind, uint8_t sub, T3_AddressPair address);
void T3_AcceptService(uint32_t offerNumber);
void T3_RejectService(uint32_t offerNumber, uint8_t busy);
uint32_t T3_GetLastOfferKind(void);
bool T3_IsServiceKindAccepted(uint32_t kind);

// ---- PDU consumer
void T3_SetPduConsumer(T3_PduConsumer* fn);
void T3_ClearPduConsumer(void);
void T3_CallPduConsumer(uint32_t word);

// ---- posted variants (any task)
void T3_PostAddDataListener(T3_DataListener* listener);
void T3_PostRemoveDataListener(T3_DataListener* listener);
void T3_PostAddStateListener(T3_StateListener* listener);
void T3_PostRemoveStateListener(T3_StateListener* listener);
void T3_PostAcceptContext(const uint32_t* contextId);
void T3_PostAnswerOffer(const T3_OfferAnswer* answer);
void T3_PostSetSendHook(T3_SendHook* hook);
void T3_PostClearSendHook(void);

// ---- held records
void T3_SetOfferRecord(const void* fields);
const uint8_t* T3_GetOfferRecord(void);
void T3_HoldCallRecord(const T3_CallRecord* record);
const T3_CallRecord* T3_GetHeldCallRecord(void);
uint8_t T3_CheckDuplicateAck(const void* fields);
void T3_ClearDuplicateFilter(void);
void T3_HoldCallerRecord(T3_AddressPair address, uint16_t flags);
void T3_ClearCallerRecord(void);
void T3_CopyCallerRecord(uint8_t* out16);
void T3_SetGrantFlags(uint8_t flags);
uint8_t T3_GetGrantFlagsBit6(void);

// ---- re-check timer
void T3_StartRecheck(void);
void T3_StopRecheck(void);
void T3_OnRecheckExpired(void);

// ---- payload-channel registrations
void T3_RegisterPayloadChannelEvents(void);
void T3_UnregisterPayloadChannelEvents(void);

// ---- tests
// Forgets everything as at power-on (state "Stopped", no listeners, no
// consumer); the timers are forgotten, not deleted.
void T3_CallControlForgetForTest(void);
// Sets the state without any of the state-change work.
void T3_ForceCallStateForTest(uint32_t state);
// Sets the last offer number (the next offer gets number + 1, wrapping to 1).
void T3_SetOfferNumberForTest(uint32_t number);
uint32_t T3_GetOfferNumberForTest(void);
// Calls every service listener with (code, {first, peer}, context id).
void T3_DeliverOfferForTest(uint8_t code, uint32_t first, uint32_t peer, uint32_t contextId);
// Calls every call-outcome listener with the state.
void T3_DeliverStateForTest(uint32_t state);
// Calls the PDU consumer with the result (nothing without one).
void T3_DeliverSendResultForTest(uint32_t result);
uint32_t T3_DataListenersForTest(void);
uint32_t T3_StateListenersForTest(void);
uint8_t T3_SendHookSetForTest(void);
// Answers to offers that reached call control (accepts and rejects, whether
// or not they named the last offer) since the forget; the last one's number
// and whether it accepted (null: not copied).
uint32_t T3_OfferAnswersForTest(uint32_t* lastNumber, uint32_t* lastAccept);
// Watches what reaches the three dispatch entries, before any check:
// entry 0 a decoded PDU (value: message id), 1 a payload event (kind),
// 2 a payload indication (word). Null removes the watch.
typedef void T3_DispatchWatch(uint32_t entry, uint32_t value);
void T3_SetDispatchWatchForTest(T3_DispatchWatch* watch);
}
