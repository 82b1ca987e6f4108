// Stand-in until subsystem 19's "Conventional emergency and the request
// sources" is built (the emergency controller, the preparation step
// sequencer, the emergency voice cycles, the request source slots, the
// selected status): least forms that the status transactions, the timed
// context and the data step requests call, each recorded.
#pragma once

#include <cstdint>

extern "C" {
// The emergency controller's state: false unless a test sets it.
bool RDS_IsEmergencyActive(void);
void RDS_SetEmergencyActiveForTest(bool active);
// The emergency voice stage's data-step id (255: none) and its next step.
uint8_t RDS_VoiceDataStepId(void);
void RDS_VoiceAfterDataStep(void);
void RDS_VoiceNextStep(void);
// The status number of a status list word: the word itself.
uint16_t RDS_LookupStatusNumber(uint16_t word);
}
