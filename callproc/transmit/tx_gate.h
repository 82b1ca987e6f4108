// Message 0x1000 of the "CP task": a transceiver step is done.
#pragma once

struct OS_Message;

extern "C" {
void CP_HandleTxGate(const OS_Message* msg);
}
