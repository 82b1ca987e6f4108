// Least form of the channel-to-directory link (see the header).
#include "callproc/standin_channel_directory.h"

#include "system/util_standin_log.h"

extern "C" {
bool CP_GetChannelDirectoryRow(uint32_t channel, uint16_t* row) {
    STANDIN_Call("CP_GetChannelDirectoryRow", nullptr, channel);
    *row = 0xFFFF;
    return false;
}
}
