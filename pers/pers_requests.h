// Requests that other modules post to the "PERS task" for the application
// modules it hosts: output switching (0x1C9C), mode answers (0x1C0B), the
// announcement of a delayed action (0x1C23) and a one-byte value (0x1C25).
// Each sender builds the message on its stack and posts a copy.
// Any task; each sender only posts.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint16_t PERS_MSG_OUTPUT_SWITCH = 0x1C9C;
inline constexpr uint16_t PERS_MSG_MODE_ANSWER = 0x1C0B;
inline constexpr uint16_t PERS_MSG_DELAYED_ACTION = 0x1C23;
inline constexpr uint16_t PERS_MSG_VALUE = 0x1C25;

// Node address block: destination node and sub-address, then the sender's.
struct PERS_NodeAddress {
    uint8_t node;
    uint8_t sub_address;
    uint8_t source_node;
    uint8_t source_sub_address;
};
static_assert(sizeof(PERS_NodeAddress) == 4);

// 0x1C9C: switch an output code on or off; addressed to node 4, sub-address 2.
struct PERS_OutputSwitchMsg {
    OS_Message header;
    PERS_NodeAddress address;
    uint32_t one;   // 1
    uint32_t code;  // output code
    uint8_t on;     // 1 on, 0 off
    uint8_t pad[3];
    uint32_t three;  // 3
    uint32_t zero;
};
static_assert(sizeof(PERS_OutputSwitchMsg) == 32);

struct PERS_ModeAnswerMsg {
    OS_Message header;
    PERS_NodeAddress address;
    uint32_t w1;
    uint32_t w2;
    uint32_t w3;
};
static_assert(sizeof(PERS_ModeAnswerMsg) == 24);

struct PERS_DelayedActionMsg {
    OS_Message header;
    PERS_NodeAddress address;
};
static_assert(sizeof(PERS_DelayedActionMsg) == 12);

struct PERS_ValueMsg {
    OS_Message header;
    PERS_NodeAddress address;
    uint8_t value;
    uint8_t pad[3];
};
static_assert(sizeof(PERS_ValueMsg) == 16);

extern "C" {
void PERS_SendMsg1C9C(uint32_t code, uint8_t on);
void PERS_SendMsg1C0B(uint8_t node, uint8_t sub_address, uint32_t w1, uint32_t w2, uint32_t w3);
void PERS_SendMsg1C23(uint8_t node, uint8_t sub_address);
void PERS_SendMsg1C25(uint8_t value);
}
