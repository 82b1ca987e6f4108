// The radio data services' entry for sending an analog data packet: the
// request is copied into a call-message for the "CP task", where analog
// signalling builds and transmits the packet (SIG_DataPacketSendCode). The
// caller's record may be reused as soon as this returns.
#pragma once

#include "signalling/sig_services.h"

extern "C" {
void SIG_PostDataPacketSend(const SIG_DataPacketRequest* request);
}
