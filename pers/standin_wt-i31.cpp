// Stand-in until the PERS host's notice, request and flag forms land.
#include "pers/standin_wt-i31.h"

#include "callproc/context/standin_wt-i31.h"

namespace {
// Notes each request and keeps the completion of the latest one without calling it; a test fetches
// it and decides when to run it.
PERS_RequestCompletion* g_completion = nullptr;
}

extern "C" {
void PERS_PostSystemNotice(uint32_t kind, uint8_t on, uint32_t value, uint8_t flag) {
    // Two pairs packed as decimal digits: kind 5, on 1, value 7, flag 1 gives 5001 and 71.
    CP_ReqStandInNote("PERS_PostSystemNotice", kind * 1000 + on, value * 10 + flag);
}
void PERS_StartRequest(PERS_RequestCompletion* completion, uint32_t a, uint32_t, uint32_t, uint32_t) {
    g_completion = completion;
    CP_ReqStandInNote("PERS_StartRequest", a, 0);
}
bool PERS_ReadFlag1450F(void) { return true; }
bool PERS_ReadFlag1093F(void) { return false; }
void PERS_ApplyChannelSignalling(const CP_ChannelSignalling*) { CP_ReqStandInNote("PERS_ApplyChannelSignalling", 0, 0); }
PERS_RequestCompletion* PERS_StandInLastCompletion(void) { return g_completion; }
}
