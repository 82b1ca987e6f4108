// Stand-in: the trunked-mode application's handler of 0x1D60 in conventional
// operation (recorded).
#pragma once

struct OS_Message;

extern "C" {
void TRKAPP_HandleSupervisionEvent(OS_Message* msg);
}
