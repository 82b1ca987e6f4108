// The wake-up transmission service: before a data or short-data request is
// sent through a repeater (and for Tier III procedures) the radio sends a
// wake-up burst (a preamble CSBK, or a 9-byte link-control block sent as a
// voice LC header) and waits until it hears its own burst repeated, with a
// random hold-off between attempts, a limited number of attempts and an
// answer time-out; then its client hears the outcome. In trunked operation
// the bursts go to the Tier III uplink sender instead of layer 2.
// Everything runs in the "CP task"; timer expiries and layer-2 completions
// post their work there.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr_tier3/pdu/t3_lc.h"

// Results given to the completion.
inline constexpr uint32_t DMR_TXSVC_HEARD = 0;       // the own burst was heard repeated
inline constexpr uint32_t DMR_TXSVC_NO_ANSWER = 4;   // no answer after the last attempt
inline constexpr uint32_t DMR_TXSVC_LEFT = 8;        // the session left the channel
inline constexpr uint32_t DMR_TXSVC_OTHER = 12;      // another radio's burst was heard

// One hold-off step (ms).
inline constexpr uint32_t DMR_TXSVC_HOLDOFF_STEP_MS = 60;

typedef void DMR_TxSvcCompletion(uint32_t result);
// Told of the service's events on the watched channel word.
typedef void DMR_PduSvcPeerFn(uint32_t event);
inline constexpr uint32_t DMR_PDUSVC_EVENT_STARTED = 0;  // a sequence starts on the peer
inline constexpr uint32_t DMR_PDUSVC_EVENT_ENDED = 1;    // it ended (its completion follows)
// The replaceable random hold-off: a count in [0, range).
typedef uint32_t DMR_TxSvcRandom(uint32_t range);

extern "C" {
void DMR_TxSvcInit(uint8_t enable, uint8_t trunked, uint32_t own_address, uint16_t answer_wait_ms,
                   uint8_t max_attempts, uint16_t holdoff_range);
void DMR_TxSvcStop(void);
uint8_t DMR_TxSvcEnabled(void);
uint8_t DMR_TxSvcBusy(void);
void DMR_TxSvcStartPreamble(uint16_t channel_word, uint8_t group, uint32_t destination,
                            DMR_TxSvcCompletion* completion);
void DMR_TxSvcStartBlock(uint16_t channel_word, const T3_LcVoiceFields* block, DMR_TxSvcCompletion* completion);
// Cancels a running sequence; its completion is not called.
void DMR_TxSvcCancel(void);
// Service slot 19 while the answer is awaited.
void DMR_TxSvcAnswer(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination,
                     UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time,
                     const DMR_L2DataContext* context, uint8_t* answer);
// The Tier III uplink sender's completion of a trunked wake-up burst: a
// result record saying 1 is a successful send, anything else a failed one.
void DMR_TxSvcOnUplinkDone(uint32_t* status);
// Installs the one function told when a sequence starts or ends on the
// channel word `peer` (replacing any other); Unwatch removes it.
void DMR_PduSvcWatchPeer(DMR_PduSvcPeerFn* function, uint16_t peer);
void DMR_PduSvcUnwatchPeer(void);
// The names the Tier III call control starts and stops the service with, in
// trunked operation with the site's parameters: (retry flag, trunked 1, own
// address, retry time in ms, attempts, hold-off range); the stop's argument
// is 0.
void DMR_StartPduService(uint8_t retry, uint8_t trunked, uint32_t ownAddress, uint16_t retryTime, uint8_t attempts,
                         uint16_t holdoffRange);
void DMR_StopPduService(uint32_t zero);
// Replaces the random hold-off (null restores UTIL_RandomBelow).
void DMR_TxSvcSetRandom(DMR_TxSvcRandom* random);

// ---- tests
struct DMR_TxSvcState {
    uint8_t enabled;
    uint8_t trunked;
    uint32_t own_address;
    uint16_t answer_wait_ms;
    uint8_t max_attempts;
    uint16_t holdoff_range;
    uint8_t kind;  // 0 preamble, 1 block
    uint16_t channel_word;
    uint16_t handle;
    uint8_t attempts;
    uint8_t running;
};
void DMR_TxSvcGetStateForTest(DMR_TxSvcState* out);
void DMR_TxSvcResetForTest(void);
}
