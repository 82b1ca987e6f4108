// Stand-in until the radio data services' message store, mode
// configuration and channel request exist: the calls that the application
// model handlers and the accessory make of them. The channel request posts
// 0x2800 as the data services would; the others record their call (name,
// message, values) in the stand-ins' call log.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t RDS_MSG_CHANNEL_REQUEST = 0x2800;

extern "C" {
void RDS_StoreFlagOn(void);
void RDS_StoreFlagOff(void);
// 0x2C2B: the message-store configuration.
void RDS_ApplyModeConfig(const OS_Message* msg);
// Radio event {kind 5}.
void RDS_AnnounceAlertEvent(void);
// Posts 0x2800 to the "PERS task": length 20, destination (node,
// sub-address), source node and sub-address 0, body {u32 channel, u8 c,
// u8 a, u16 b}.
void RDS_SendMsg2800(uint32_t channel, uint8_t node, uint8_t sub_address, uint8_t a, uint16_t b, uint8_t c);
}
