// Stand-in until the receive-audio gate of the CP-task audio modules is
// built: the radio-mode poster as the trunking core calls it. It posts the
// mode word to the "CP task", whose handler only notes it, and records
// each post in the stand-ins' call log.
#pragma once

#include <cstdint>

extern "C" {
// Mode word 0..2; the caller's word may be reused at once.
void PERS_PostRadioMode(const uint32_t* mode);

// ---- tests
// Posts made, and the last mode word the "CP task" took (0xFFFFFFFF none).
uint32_t PERS_RadioModePostsForTest(void);
uint32_t PERS_RadioModeTakenForTest(void);
void PERS_RadioModeResetForTest(void);
}
