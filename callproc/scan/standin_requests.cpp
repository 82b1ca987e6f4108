// Stand-in until the channel signalling settings are built.
#include "callproc/scan/standin_requests.h"

#include "callproc/core/cp_receivers.h"

extern "C" void CP_CopyBToASignalling(uint16_t, uint16_t, CP_ChannelSignalling*) {
    CP_Receive("CP_CopyBToASignalling", nullptr);
}
