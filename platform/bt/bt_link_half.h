// What the host stack's link half offers beyond bt_host_stack.h.
#pragma once

#include <cstdint>

extern "C" {
// The function the stack gives back the radio's buffers with once it is
// done with them: the blocks passed to clxSppSend after they were sent, and
// a receive buffer of clxSppReceive that nothing filled when its port went.
// Installed by the radio before it uses the serial port; without one the
// buffers are kept.
typedef void ClxBufferRelease(void* buffer);
void clxLinkSetBufferRelease(ClxBufferRelease* release);
// Tests and fuzzing: the calls' work runs at once in the caller's thread
// instead of the core's worker (true), so the link half can be driven
// without a running stack.
void clxLinkRunJobsInline(bool inline_jobs);
// Tests: the links and profiles the link half holds.
uint32_t clxLinkCount(void);
uint32_t clxLinkProfileCount(void);
}
