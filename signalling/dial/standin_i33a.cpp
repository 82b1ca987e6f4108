// Stand-in until the dial capabilities are built (see the header).
#include "signalling/dial/standin_i33a.h"

#include "callproc/context/standin_requests.h"

extern "C" {
void SIG_PublishChannel(uint16_t entry, uint32_t arg, uint8_t flag) {
    CP_ReqStandInNote("SIG_PublishChannel", entry, (arg << 8) | flag);
}
void SIG_PublishChannelForIndex(uint16_t index, uint32_t arg) {
    CP_ReqStandInNote("SIG_PublishChannelForIndex", index, arg);
}
}
