// The "MAP27 task": the MAP27 data-terminal link. Stand-in until the link is
// built: trace lines are kept, codeword blocks go to a host peer hook.
#pragma once

#include <cstdint>

struct OS_Message;

// Trunking trace lines the task keeps (the newest ones) until the link
// sends them.
inline constexpr uint32_t MAP27_KEPT_LINES = 16;
inline constexpr uint32_t MAP27_KEPT_LINE_BYTES = 81;

// A codeword block for the MAP27 peer (0x6800, from the codeword
// interface): the block and its length, handed to the peer hook while it
// is called; the task releases the block afterwards.
typedef void MAP27_PeerHook(const uint8_t* block, uint32_t length);

extern "C" {
void MAP27_TaskInit(void);
void MAP27_TaskHandleMessage(OS_Message* msg);

// Trace lines taken (0x3800) since the start or the last reset.
uint32_t MAP27_GetTraceLineCount(void);
// Line index (0 the oldest kept) copied to out (at most size - 1 bytes and
// a terminating zero); its length, 0 when not kept.
uint32_t MAP27_GetTraceLine(uint32_t index, char* out, uint32_t size);
// The host's peer of the link (null: blocks are only released).
void MAP27_SetPeerHook(MAP27_PeerHook* hook);
// Tests: forget the kept lines.
void MAP27_ResetForTest(void);
}
