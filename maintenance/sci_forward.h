// The serial command interface's result forwarders: completion callbacks
// that the radio data services are given with the interface's requests.
// Each hands its record (16 or 20 bytes: u32 result, u32 code, u32
// destination node, u32 destination sub-address, ...) to the "PERS task",
// which answers the requester with request 0x1C17 {result, code, 0}.
// Callable from any task.
#pragma once

#include <cstdint>

struct RDS_StarterResult;
struct SIG_TransferResult;

extern "C" {
// A data request starter's completion (the 16-byte form of its record).
void SCI_ForwardResult16(const RDS_StarterResult* result, uint32_t length);
// An analog transfer's result (its 20-byte record).
void SCI_ForwardResult20(const SIG_TransferResult* result);
}
