// Stand-in until the trunking core is built: its channel kind, whether the
// radio listens to a trunking control channel (true) or sits on a traffic
// channel (false); false unless a test sets it.
#pragma once

extern "C" {
bool TRK_IsOnControlChannel(void);
void TRK_SetOnControlChannelForTest(bool on);
}
