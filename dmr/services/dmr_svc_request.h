// The conventional DMR services' request sender: every service that sends
// on the air (CSBKs, answers, digit strings, polls, short data, status short
// data, IP packets) hands its send here. One request is outstanding: the
// sender checks the channel activity, runs the wake-up transmission first
// where needed, completes the data-preamble part of the layer-2 context,
// calls layer 2 and routes its completion back to the requester; a channel
// that turns busy cancels the request.
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"

inline constexpr uint32_t DMR_SVC_TYPE_NONE = 255;
// Completion status: cancelled because the channel became busy.
inline constexpr uint32_t DMR_SVC_STATUS_BUSY = 12;

// Send modes.
inline constexpr uint32_t DMR_SEND_REQUEST = 0;
inline constexpr uint32_t DMR_SEND_ANSWER = 1;  // regardless of the activity, no wake-up

// Preamble modes.
inline constexpr uint32_t DMR_PREAMBLE_NORMAL = 0;
inline constexpr uint32_t DMR_PREAMBLE_NONE = 1;
inline constexpr uint32_t DMR_PREAMBLE_MODE2 = 2;

// Error reports.
inline constexpr uint32_t DMR_ERR_CHAIN_HELD = 109;
inline constexpr uint32_t DMR_ERR_NO_COMPLETION = 146;
inline constexpr uint32_t DMR_ERR_PREAMBLE_ENCODE = 172;
inline constexpr uint32_t DMR_ERR_PREAMBLE_EMPTY = 180;

// Service types that run the wake-up sequence first (bit positions).
inline constexpr uint32_t DMR_WAKEUP_SERVICES = 0x283F0;

extern "C" {
void DMR_SvcInitRequests(uint32_t own_address, uint16_t channel_word);
void DMR_SvcStopRequests(void);
// 1 accepted (the completion is called exactly once), 0 refused (the chain
// is freed here, the completion is not called).
uint8_t DMR_SvcSubmit(uint32_t service_type, uint8_t data_flags, uint32_t destination, UTIL_Pbuf* payload,
                      uint32_t mode, uint32_t priority, const DMR_L2DataContext* context,
                      DMR_L2Completion* completion);
void DMR_SvcSetPreambleCounts(uint8_t direct, uint16_t count_mode0, uint16_t count_mode2);
void DMR_SvcClearPreambleCounts(void);
void DMR_SvcSetPreambleMode(uint32_t mode);
uint8_t DMR_SvcMayTransmit(uint32_t mode);
// The preamble part of a context; exposed for tests.
void DMR_SvcBuildPreamble(uint32_t service_type, uint8_t data_flags, uint32_t own_address, uint32_t destination,
                          DMR_L2DataContext* context, uint8_t is_csbk);
// A change hook of the channel activity.
void DMR_SvcCancelOnActivity(void);
// True while a request is pending (stored, in wake-up or in layer 2).
uint8_t DMR_SvcRequestPending(void);
// True while the pending request is the one with this completion (a
// requester learns whether a newer request took its place).
uint8_t DMR_SvcRequestPendingFor(DMR_L2Completion* completion);

// ---- tests
struct DMR_SvcRequestState {
    uint16_t handle;
    uint32_t service_type;
    uint8_t data_flags;
    uint32_t destination;
    uint32_t mode;
    uint32_t priority;
    uint16_t channel_word;
    uint32_t own_address;
    uint16_t first_count;
    uint16_t count_mode0;
    uint16_t count_mode2;
    uint32_t preamble_mode;
    uint8_t first_attempt;
};
void DMR_SvcGetRequestStateForTest(DMR_SvcRequestState* out);
void DMR_SvcRequestResetForTest(void);
}
