// The channel requests of the radio data services: select a channel row
// through call processing (0x2800) and start a selection on a group record
// row (0x1CA9). Both are posted to the "PERS task"; any task may call them.
#pragma once

#include <cstdint>

inline constexpr uint16_t RDS_MSG_CHANNEL_REQUEST = 0x2800;
inline constexpr uint16_t RDS_MSG_SELECTION_REQUEST = 0x1CA9;
inline constexpr uint16_t RDS_CHANNEL_REQUEST_LENGTH = 20;
inline constexpr uint16_t RDS_SELECTION_REQUEST_LENGTH = 20;

extern "C" {
// Posts 0x2800 (20 bytes) to the "PERS task": destination (node,
// sub-address), source node and sub-address 0, body {u32 channel at 12,
// u8 c at 16, u8 a at 17, u16 b at 18}. The directory and the list actions
// call it as (row, node, sub-address, 0, 0xFFFF, 1).
void RDS_SendMsg2800(uint32_t channel, uint8_t node, uint8_t sub_address, uint8_t a, uint16_t b, uint8_t c);
// Forwards the heap-built 0x1CA9 (20 bytes) to the "PERS task": 8, 9 node
// and sub-address, 10, 11 the local node and sub-address, 12 u16 row, 16
// u32 1.
void RDS_SendMsg1CA9(uint16_t row, uint8_t node, uint8_t sub_address);
}
