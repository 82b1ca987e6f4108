// Stand-in until the trunking core is built: the channel kind a test set.
#include "trunking/trk_channel.h"

namespace {
bool g_on_control_channel = false;
}

extern "C" {
bool TRK_IsOnControlChannel(void) { return g_on_control_channel; }
void TRK_SetOnControlChannelForTest(bool on) { g_on_control_channel = on; }
}
