// The RF block's prepare-input test as the receive-path control asks for
// it. A stand-in until the RF block's inputs are built: the answer is
// settable.
#pragma once

extern "C" {
bool RF_NoPrepareInputs(void);
void RF_StandInSetPrepareInputs(bool any_set);
}
