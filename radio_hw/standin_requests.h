// Stand-in until the RF block's inputs are built: its prepare-input test as
// the receive-path control asks for it; the answer is settable.
#pragma once

extern "C" {
bool RF_NoPrepareInputs(void);
void RF_StandInSetPrepareInputs(bool any_set);
}
