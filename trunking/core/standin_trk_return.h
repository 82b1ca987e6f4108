// Stand-in until the trunking core's return to the control channel is
// built: on behalf of a protocol that left its traffic channel, the callback
// hears the outcome (1 back on the control channel, 0 not) as a
// call-message in the "CP task".
#pragma once

#include <cstdint>

extern "C" {

typedef void TRK_ReturnDone(uint32_t ok);

// Least form: the radio is back when the core holds a control channel.
void TRK_ReturnToControlChannel(TRK_ReturnDone* done);
}
