// The radio data services' entry for sending an analog data packet: the
// request is copied into a call-message for the "CP task", where analog
// signalling builds and transmits the packet (SIG_DataPacketSendCode). The
// caller's record may be reused as soon as this returns.
// Kept with the storage layer, below the radio data services and analog
// signalling, so the data services need only this post and no signalling
// module. Any task.
#pragma once

#include "signalling/sig_services.h"

extern "C" {
void SIG_PostDataPacketSend(const SIG_DataPacketRequest* request);
}
