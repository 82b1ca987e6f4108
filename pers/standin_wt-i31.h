// The PERS host's system notice, client requests, two cached configuration
// flags and path B's channel signalling as the channel requests call them.
// A stand-in until the host's forms land here: calls are recorded through
// CP_ReqStandInNote, the flags are settable and the last request's
// completion is kept for tests.
#pragma once

#include <cstdint>

struct CP_ChannelSignalling;
typedef void PERS_RequestCompletion(uint8_t flag);

extern "C" {
void PERS_PostSystemNotice(uint32_t kind, uint8_t on, uint32_t value, uint8_t flag);
void PERS_StartRequest(PERS_RequestCompletion* completion, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
bool PERS_ReadFlag1450F(void);
bool PERS_ReadFlag1093F(void);
void PERS_ApplyChannelSignalling(const CP_ChannelSignalling* signalling);

PERS_RequestCompletion* PERS_StandInLastCompletion(void);
}
