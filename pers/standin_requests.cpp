// Stand-in until the two-path audio module takes path B's channel signalling.
#include "pers/standin_requests.h"

#include "callproc/context/standin_requests.h"

extern "C" void PERS_ApplyChannelSignalling(const CP_ChannelSignalling*) {
    CP_ReqStandInNote("PERS_ApplyChannelSignalling", 0, 0);
}
