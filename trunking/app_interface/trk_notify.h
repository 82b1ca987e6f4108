// Notifications of the trunking core to the trunked application: the
// registration result and the mode requests the acquisition machine sends.
// Each packs its arguments into a record and hands it to the application's
// poster (a call-message to the "PERS task").
#pragma once

#include <cstdint>

extern "C" {
// The registration result byte, to the application's registration handler;
// nothing when the last hunt was a resume hunt (procedure 2).
void TRK_NotifyRegistered(uint8_t result);
// A mode request: 0 is sent only while option byte D bit 0 is clear (and
// sets it), 1 only while it is set (and clears it); 2 and above always.
void TRK_NotifyModeRequest(uint32_t request);
}
