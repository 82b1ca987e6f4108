// Stand-in until the board's virtual pipe port exists: its one creation as
// the "PERS task" start calls it.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// Creates the singleton pipe port; a second call is a fatal stop.
void PORT_CreatePipePort(void);
void PORT_PipePortResetForTest(void);
}
