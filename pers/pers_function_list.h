// The function list messages between the MMI and the "PERS task": the
// request 0x1C76 (the radio functions a key table holds) and its answer
// 0x1C77 (each function's number and parameters). One codec for both ends;
// bodies are big-endian.
//
// 0x1C76: node block; byte count at 12 (at most 64); byte 0; from 14 count
//         items of 4 bytes {u16 function code, byte key mode, byte 0}.
// 0x1C77: node block (the answering node at 10); byte count at 12; from 14
//         count items of 8 bytes {u16 function code, byte key mode, byte
//         radio function number, u16 first parameter, byte second
//         parameter, byte 0}.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pers/pers_launcher.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"

inline constexpr uint32_t PERS_FUNCTION_LIST_NODE_AT = 10;
inline constexpr uint32_t PERS_FUNCTION_LIST_COUNT_AT = 12;
inline constexpr uint32_t PERS_FUNCTION_LIST_ITEMS_AT = 14;
inline constexpr uint32_t PERS_FUNCTION_LIST_REQUEST_ITEM_BYTES = 4;
inline constexpr uint32_t PERS_FUNCTION_LIST_ANSWER_ITEM_BYTES = 8;
inline constexpr uint32_t PERS_FUNCTION_LIST_REQUEST_SIZE = 272;  // 14 + 64 x 4 + 2
static_assert(PERS_FUNCTION_LIST_ITEMS_AT + PERS_FUNCTION_LIST_MAX * PERS_FUNCTION_LIST_REQUEST_ITEM_BYTES <=
              PERS_FUNCTION_LIST_REQUEST_SIZE);
static_assert(PERS_FUNCTION_LIST_ITEMS_AT + PERS_FUNCTION_LIST_MAX * PERS_FUNCTION_LIST_ANSWER_ITEM_BYTES <=
              PERS_FUNCTION_LIST_ANSWER_SIZE);

struct PERS_FunctionListRequestItem {
    uint16_t code;
    uint8_t mode;
};

struct PERS_FunctionListAnswerItem {
    uint16_t code;
    uint8_t mode;
    uint8_t number;  // radio function number 1..52 (0: not configured)
    uint16_t value1;
    uint8_t value2;
};

inline void PERS_PutFunctionListCount(uint8_t* msg, uint32_t count) {
    msg[PERS_FUNCTION_LIST_COUNT_AT] = static_cast<uint8_t>(count);
}

// The count byte bounded by the list maximum and by the items the message
// really carries (it may come from connected equipment).
inline uint32_t PERS_FunctionListCarried(const OS_Message* msg, uint32_t item_bytes) {
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    if (msg->length <= PERS_FUNCTION_LIST_COUNT_AT) return 0;
    const uint32_t carried =
        msg->length > PERS_FUNCTION_LIST_ITEMS_AT ? (msg->length - PERS_FUNCTION_LIST_ITEMS_AT) / item_bytes : 0;
    return std::min({uint32_t{b[PERS_FUNCTION_LIST_COUNT_AT]}, PERS_FUNCTION_LIST_MAX, carried});
}
inline uint32_t PERS_FunctionListRequestCount(const OS_Message* msg) {
    return PERS_FunctionListCarried(msg, PERS_FUNCTION_LIST_REQUEST_ITEM_BYTES);
}
inline uint32_t PERS_FunctionListAnswerCount(const OS_Message* msg) {
    return PERS_FunctionListCarried(msg, PERS_FUNCTION_LIST_ANSWER_ITEM_BYTES);
}

inline void PERS_PutFunctionListRequestItem(uint8_t* msg, uint32_t i, const PERS_FunctionListRequestItem& item) {
    uint8_t* p = msg + PERS_FUNCTION_LIST_ITEMS_AT + i * PERS_FUNCTION_LIST_REQUEST_ITEM_BYTES;
    be::Put16(p, item.code);
    p[2] = item.mode;
    p[3] = 0;
}
inline PERS_FunctionListRequestItem PERS_GetFunctionListRequestItem(const uint8_t* msg, uint32_t i) {
    const uint8_t* p = msg + PERS_FUNCTION_LIST_ITEMS_AT + i * PERS_FUNCTION_LIST_REQUEST_ITEM_BYTES;
    return PERS_FunctionListRequestItem{be::Get16(p), p[2]};
}

inline void PERS_PutFunctionListAnswerItem(uint8_t* msg, uint32_t i, const PERS_FunctionListAnswerItem& item) {
    uint8_t* p = msg + PERS_FUNCTION_LIST_ITEMS_AT + i * PERS_FUNCTION_LIST_ANSWER_ITEM_BYTES;
    be::Put16(p, item.code);
    p[2] = item.mode;
    p[3] = item.number;
    be::Put16(p + 4, item.value1);
    p[6] = item.value2;
    p[7] = 0;
}
inline PERS_FunctionListAnswerItem PERS_GetFunctionListAnswerItem(const uint8_t* msg, uint32_t i) {
    const uint8_t* p = msg + PERS_FUNCTION_LIST_ITEMS_AT + i * PERS_FUNCTION_LIST_ANSWER_ITEM_BYTES;
    return PERS_FunctionListAnswerItem{be::Get16(p), p[2], p[3], be::Get16(p + 4), p[6]};
}
