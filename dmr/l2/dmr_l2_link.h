// DMR layer 2 over the external link (implementation B of the layer-2
// operations): each operation becomes a record sent over the link, and the
// records received from it become the same events, service deliveries and
// level reports as implementation A's. The service slots, the voice
// link-control handler and the burst-time callback are the data link's.
// Everything runs in the "CP task"; the link's receive callback and the
// timers post their work to it.
#pragma once

#include "dmr/l2/dmr_l2_ops.h"
#include "net/dialup_l2link.h"

inline constexpr uint32_t DMR_L2_LINK_PACING_MS = 60;
inline constexpr uint32_t DMR_L2_LINK_SEQUENCE_MS = 30;
inline constexpr uint32_t DMR_L2_LINK_ANSWER_MS = 100;
inline constexpr uint32_t DMR_L2_LINK_BLOCK_BYTES = 48;

// What tests read of implementation B.
struct DMR_L2LinkState {
    uint16_t channel_word;        // 0: no session
    uint8_t transmitting;
    uint8_t channel_code;
    uint32_t block_size;
    uint32_t block_count;
    uint32_t next_block;
    uint16_t handle_counter;
    uint16_t sequence;            // receive sequence counter
    uint32_t pending_answer;      // 4 after configure, 1 after end
    uint32_t service_type;
};

extern "C" {
uint32_t DMR_L2LinkOpen(uint32_t mode, const int16_t* timing);
void DMR_L2LinkClose(DMR_L2CloseDone* done);
void* DMR_L2LinkConfigure(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint8_t byte1,
                          uint8_t byte2, uint16_t channel_word, uint32_t channel_mode, uint16_t channel_code,
                          uint32_t link_type, uint8_t radio_value, DMR_L2EventCallback* callback);
void DMR_L2LinkEndSession(void* session);
void DMR_L2LinkAddTimeslot(uint16_t bits);
void DMR_L2LinkRemoveTimeslot(uint16_t bits);
void DMR_L2LinkStartTx(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t burst_count,
                       DMR_L2Completion* completion, uint32_t user);
void DMR_L2LinkStopTx(DMR_L2Completion* completion, uint32_t user);
uint16_t DMR_L2LinkSend(uint16_t channel_word, uint32_t service_type, uint8_t data_flags, uint32_t destination,
                        UTIL_Pbuf* payload, uint8_t burst_option, const DMR_L2BurstTime* time, uint32_t count,
                        uint32_t priority_selector, const DMR_L2DataContext* context, DMR_L2Completion* completion);
uint32_t DMR_L2LinkControl(uint16_t handle, uint32_t reason);
void DMR_L2LinkQueueLc(const void* first, const void* second);
void DMR_L2LinkClearLcQueue(void);
void DMR_L2LinkSetPreamble(UTIL_Pbuf* csbk, uint32_t count, uint32_t gap_ms);
void DMR_L2LinkSetEmbeddedLc(const void* records, uint32_t count);

// The link's receive function.
void DMR_L2LinkReceive(const DIALUP_L2Received* record);
const DMR_L2LinkState* DMR_L2GetLinkState(void);
void DMR_L2LinkResetForTest(void);
}
