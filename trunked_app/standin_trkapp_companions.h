// Stand-in until the trunked alerts and indication modes, the call views and call records, and the data-terminal application protocol are built.
// What is left of the event handler's companions: the answers that tests
// set by name for the stand-ins that still ask (0 otherwise). "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// ---- tests
// The answer of a query of these stand-ins (by its name); 0 unless set.
void TRKAPP_SetStandinAnswerForTest(const char* name, uint32_t value);
void TRKAPP_StandinAnswersResetForTest(void);
uint32_t TRKAPP_StandinAnswer(const char* name);
}
