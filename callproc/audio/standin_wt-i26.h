// The query hook of the current channel that the channel contexts install.
#pragma once

#include "callproc/cp_channel.h"

extern "C" {
void CP_InstallChannelProvider(CP_ChannelQuery* query);
}
