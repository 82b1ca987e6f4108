// Stand-in until the application API lands: its "PERS task" handler of the
// radio function request 0x1C78 (a programmable key's radio function). The
// least form answers at once with 0x1C79 "not available", so the MMI's key
// lock that waits for the answer is released.
#pragma once

struct OS_Message;

extern "C" {
// 0x1C78: u16 function code at 12, u32 at 16, u8 key index at 20; the
// answer goes to the request's source node and sub-address.
void API_HandleFunctionRequest(OS_Message* msg);
}
