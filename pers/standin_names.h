// The host's pre-allocated 0x1C86 request with two name texts, as the entry
// names of the list selection queue it. A stand-in until the host's request
// queue is built: each call is recorded (the two texts) through a hook.
#pragma once

#include <cstdint>

typedef void PERS_NamesHook(const char* name, const char* linked_name);

extern "C" {
// Queues the 0x1C86 request with the two texts and its companion request.
void PERS_QueueMsg1C86(const char* name, const char* linked_name);
void PERS_SetNamesHook(PERS_NamesHook* hook);
}
