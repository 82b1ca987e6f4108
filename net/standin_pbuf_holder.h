// Stand-in (subsystem 17: the socket layer over the IP stack) until the
// socket layer hands its clients the stack's own buffers: the holder copy
// of a socket buffer chain of the in-memory socket layer. The stack-buffer
// form is net/ipsock_holder.h; this overload goes with the in-memory
// chains.
// Runs in the caller's task.
#pragma once

#include <cstdint>

#include "net/ipsock.h"
#include "net/ipsock_holder.h"
#include "system/util_pbuf.h"

// A holder over a heap copy of the whole chain (reported when the copy is
// short: the holder keeps what came out); the chain is freed. A null chain
// gives null.
UTIL_PbufHolder* IPSOCK_BufferToHolder(UTIL_Pbuf* chain);
