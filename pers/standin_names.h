// Stand-in until the PERS host's request queue is built: the pre-allocated
// 0x1C86 request with two name texts, as the entry names of the list
// selection queue it; each call is recorded in the stand-ins' call log.
#pragma once

extern "C" {
// Queues the 0x1C86 request with the two texts and its companion request.
void PERS_QueueMsg1C86(const char* name, const char* linked_name);
}
