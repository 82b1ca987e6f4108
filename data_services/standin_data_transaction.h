// Stand-in until the radio data services' transactions are built.
// A transaction started with a callback table takes a request slot of the
// "PERS task" for the caller (its replies reach the table); the start is
// recorded with its mode.
#pragma once

#include <cstdint>

struct PERS_SlotCallbacks;

extern "C" {
// (context, table, 0, 0, mode) -> the request slot of the transaction.
uint8_t RDS_StartDataTransaction(uint32_t context, const PERS_SlotCallbacks* callbacks, uint32_t zero1,
                                 uint32_t zero2, uint32_t mode);
}
