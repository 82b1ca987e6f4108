// The application API's hand-over of radio function requests to the
// function launcher ("PERS task").
//   0x1C78: u16 function code at 12, u32 parameter at 16, byte at 20 (the
//           requesting key); answered with 0x1C79 (function code, result)
//           to the requester. A function that started an operation
//           (result 3) is answered by the operation's completion instead.
//   0x1D52: laid out as 0x1C78; no answer.
//   0x1D21: u32 function code at 12, no parameters; no answer.
// The requester is the message's source address (bytes 10 and 11); the
// function runs on the current channel.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t API_MSG_FUNCTION_REQUEST = 0x1C78;
inline constexpr uint16_t API_MSG_FUNCTION_1D21 = 0x1D21;
inline constexpr uint16_t API_MSG_FUNCTION_1D52 = 0x1D52;

extern "C" {
// 0x1C78.
void API_HandleFunctionRequest(OS_Message* msg);
// 0x1D21 and 0x1D52; other numbers are ignored.
void API_HandlePersMessage(OS_Message* msg);
}
