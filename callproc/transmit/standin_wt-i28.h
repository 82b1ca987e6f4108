// Stand-in until the transmitter access requests, the transmit activity
// records and the transceiver listener land: the few of their operations
// that the signalling side calls (its tests replace them through the
// adapter's table).
#pragma once

#include <cstdint>

struct CP_TxRequestRecord {
    uint32_t request_kind;
    uint8_t slot;
    uint32_t record_type;
    uint32_t activity_kind;
    uint16_t start_delay;
    uint16_t hang_time;
    uint8_t key_flag;
    uint8_t route_flag;
    uint8_t report_tag;
};

struct CP_TxCompletionOps {
    uint32_t id;
};

inline constexpr uint32_t CP_TXERR_REFUSED = 0x400;

extern "C" {
extern const CP_TxCompletionOps CP_TxPersOps;
uint8_t CP_TxAllocSlot(uint8_t tag, const CP_TxCompletionOps* ops);
void CP_TxRequest(const CP_TxRequestRecord* request, void (*callback)(uint8_t), uint8_t argument);
void CP_TxRejectRequest(uint8_t slot, uint32_t kind, uint32_t record_type, uint32_t activity_kind, uint8_t key,
                        uint8_t report_tag, uint32_t mask);
void CP_TxActivityEvent(uint32_t kind, uint32_t now);
void CP_NotifySignallingOwner(void);
}
