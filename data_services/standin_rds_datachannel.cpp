// Stand-in (least form): the data channel selection (a test-set channel or none).
#include "data_services/standin_rds_datachannel.h"

#include "system/util_standin_log.h"

namespace {
uint16_t g_channel = 0xFFFF;
}

extern "C" {
bool RDS_SelectDataChannel(uint16_t* channel) {
    STANDIN_Call("RDS_SelectDataChannel", nullptr, g_channel);
    if (g_channel == 0xFFFF) return false;
    *channel = g_channel;
    return true;
}
void RDS_SetDataChannelForTest(uint16_t channel) { g_channel = channel; }
}
