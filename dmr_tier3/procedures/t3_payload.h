// Tier III payload-channel handling: what call control adds while the radio
// is on a traffic channel ("Payload" and "TxInterrupt" call states): the
// handlers of grants, pages and protection commands received there and of
// the link-control data, the confirmation of the channel by its idle bursts,
// the radio's own transmission as short PDUs through layer 2, the transmit
// interrupt (return to the control channel to ask the talking party for the
// channel), the payload PDU path and the sending of the own alias.
//
// Everything runs in the "CP task"; timer expiries post call-messages to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"

struct T3_CallRecord;
struct T3_AhoyFields;
struct T3_AckdFields;
struct T3_DecodedPdu;

extern "C" {

// The fields of the Full Link Control that starts an own transmission.
struct T3_TxHeaderRecord {
    uint8_t header0;         // kept 0
    uint8_t lcOpcode;        // 0 talkgroup call, 3 individual call
    uint8_t featureSetId;    // 0, or 16 with privacy
    uint8_t serviceOptions;  // 0x40 added with privacy
    uint32_t target;
    uint32_t source;
};
static_assert(sizeof(T3_TxHeaderRecord) == 12);
static_assert(offsetof(T3_TxHeaderRecord, target) == 4);

// The privacy parameters the DMR privacy service fills for a protected
// transmission; sent after the header as a FID-0x10 block.
struct T3_PrivacyBlock {
    uint8_t group;          // group call
    uint32_t keyReference;
    uint16_t keyParameter;
    uint32_t value;         // the privacy service's completion value
    uint8_t kind;           // 16
    uint32_t target;
};
static_assert(sizeof(T3_PrivacyBlock) == 24);
static_assert(offsetof(T3_PrivacyBlock, target) == 20);

// Completion of the own transmission's start (0 started, 2 failed) and stop
// (1 stopped).
typedef void T3_ShortPduDone(uint32_t result);

// What the payload PDU consumer receives: the layer-2 kind (0 header or
// embedded LC, 1 terminator), the channel word and the decoded block (null
// when it did not decode or carried none).
typedef void T3_PayloadPduConsumer(uint32_t kind, uint16_t channelWord, const T3_DecodedPdu* pdu);

// Channel return exchange states.
enum : uint32_t {
    T3_RETURN_IDLE = 0,
    T3_RETURN_WAITING = 1,
    T3_RETURN_SENT = 2,
    T3_RETURN_CANCELLED = 3,
    T3_RETURN_KEPT = 4,
};

inline constexpr uint32_t T3_CONFIRM_WINDOW_MS = 2000;
inline constexpr uint32_t T3_CONFIRM_EVENTS_MAX = 8;
inline constexpr uint32_t T3_PROTECT_MS = 130;
inline constexpr uint32_t T3_TX_INTERRUPT_GUARD_MS = 2000;
inline constexpr uint32_t T3_CHANNEL_EVENT_IDLE = 11;
// The link-control id the consumer passes when a block carried none.
inline constexpr uint32_t T3_PAYLOAD_NO_LC = 0xFFFFFFFF;

// Reported errors.
inline constexpr uint32_t T3_ERR_PL_CLEAR_MISSING = 45;
inline constexpr uint32_t T3_ERR_PL_AHOY_KIND = 71;
inline constexpr uint32_t T3_ERR_PL_PROTECT_KIND = 98;
inline constexpr uint32_t T3_ERR_PL_GRANT_MISSING = 117;
inline constexpr uint32_t T3_ERR_PL_DATA_KIND = 226;

// ---- handlers of "Payload" and "TxInterrupt"
void T3_OnGrantPayload(const T3_CallRecord* grant, uint8_t voice);
void T3_OnClearPayload(const void* fields);      // T3_PClearFields
void T3_OnAhoyPayload(const T3_AhoyFields* fields);
void T3_OnProtectPayload(const void* fields);    // T3_PProtectFields
void T3_OnDataEventPayload(uint32_t kind, const void* data);
void T3_OnIndicationPayload(uint32_t kind);
void T3_OnReturnAck(const T3_AckdFields* fields);

// ---- the call on the channel
// Raises the machine's call-confirmed event.
void T3_ConfirmChannel(void);
// Ends the service: channel lost, loss reason (when none pending), leave.
void T3_EndService(uint32_t reason);
// Restarts the second hang countdown with ticks below the network's hang
// value, else sets it to 0.
void T3_UpdateSecondHang(uint32_t ticks);
void T3_ReleaseLayer2(void);
// The call descriptor of delivered payload data.
void T3_SetServiceAddress(uint8_t flag, T3_AddressPair address);
// Call control's service record: the first 16 bytes of the current call's
// P_CLEAR (T3_PClearFields), null when no P_CLEAR cleared it.
const void* T3_GetServiceRecord(void);

// ---- channel confirmation (layer-2 channel event 11, idle bursts)
void T3_OnChannelEvent11(uint32_t serviceType, uint8_t dataFlags, uint32_t source, uint32_t destination,
                         UTIL_Pbuf* chain, uint16_t channelWord, const DMR_L2BurstTime* time,
                         const DMR_L2DataContext* context, uint8_t* answer);
void T3_StopChannelEvents(void);
bool T3_IsProtected(void);

// ---- transmit interrupt
bool T3_TxInterruptAllowed(void);
// Starts the interrupt (request: the application's record, may be null).
void T3_StartTxInterrupt(const void* request);
void T3_EndTxInterrupt(uint32_t code);
// Clears running, talk-after and the guard; with clearPermission also the
// permitted flag and the kind byte.
void T3_StopTxInterrupt(uint8_t clearPermission);
bool T3_IsTxInterruptRunning(void);
bool T3_IsTalkAfterInterrupt(void);
uint8_t T3_GetTxInterruptKind(void);
void T3_SetTxInterruptFlags(uint8_t permitted, uint8_t kind);
uint8_t T3_GetTxInterruptPermitted(void);
void T3_StartTxInterruptGuard(void);

// ---- channel return
void T3_StartChannelReturn(const T3_CallRecord* record, uint8_t value);
void T3_FinishChannelReturn(uint32_t code);
// 0 when the exchange was waiting (now cancelled), else 1.
uint32_t T3_CancelChannelReturn(void);
void T3_AbortChannelReturn(void);
bool T3_IsChannelReturnIdle(void);
uint32_t T3_GetChannelReturnState(void);
// The trunking core's answer to the return to the control channel
// (non-zero: back on it).
void T3_OnControlChannelBack(uint32_t ok);

// ---- own transmission
void T3_SendShortPdu(uint32_t option, const T3_TxHeaderRecord* header, T3_ShortPduDone* done,
                     const T3_PrivacyBlock* extra);
void T3_StopShortPdu(T3_ShortPduDone* done);

// ---- payload PDU path
void T3_SetPayloadPduConsumer(void);
void T3_ClearPayloadPduConsumer(void);
// The layer-2 voice link-control handler on the payload channel.
void T3_OnPayloadPduReceived(uint32_t kind, UTIL_Pbuf* chain, uint16_t channelWord, uint32_t burstType);
void T3_AttachPayloadReceive(uint8_t on);

// ---- own alias and the link
void T3_SendOwnAlias(void);
// The Tier III link-layer attachment for a payload channel was made (1) or
// ended (0).
void T3_CallControlLinkAttached(uint8_t attached);

// ---- tests
// Forgets everything as at power-on; the timers are forgotten, not deleted.
void T3_PayloadForgetForTest(void);
// Installs a consumer in place of the default one (null: the default).
void T3_SetPayloadPduConsumerForTest(T3_PayloadPduConsumer* consumer);
// Sets the running flag of the transmit interrupt without its work.
void T3_SetTxInterruptRunningForTest(bool running);
// Watches the handlers of "Payload" and "TxInterrupt" and the entries call
// control makes on the payload channel: each tells its name and values on
// entry (a PDU: its opcode byte; an event or indication: its kind; a grant:
// its target and the voice flag; the receive attachment: on). Null removes
// the watch.
typedef void T3_PayloadWatch(const char* entry, uint32_t a, uint32_t b);
void T3_SetPayloadWatchForTest(T3_PayloadWatch* watch);
}
