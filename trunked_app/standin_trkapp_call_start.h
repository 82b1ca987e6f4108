// Stand-in until the trunked application's call-start notice is built: the
// notice when the radio camps on a Tier III payload channel (recorded).
#pragma once

extern "C" {
void TRKAPP_NotifyCallStart(void);
}
