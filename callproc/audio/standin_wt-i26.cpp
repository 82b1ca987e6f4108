// Stand-in until the current-channel hooks land: the query hook goes to the
// current-channel service (nothing installs a getter yet).
#include "callproc/audio/standin_wt-i26.h"

extern "C" {
void CP_InstallChannelProvider(CP_ChannelQuery* query) { CP_SetChannelProviders(query, nullptr); }
}
