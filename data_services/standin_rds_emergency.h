// Stand-in for subsystem 19's "Conventional emergency and the request
// sources" (the preparation step sequencer, the emergency voice cycles, the
// position options): least forms that the data step requests call.
#pragma once

#include <cstdint>

extern "C" {
// The preparation sequencer's step end: false (no sequence waits for it).
bool RDS_SeqStepDone(uint8_t slot_id);
// The emergency voice stage's data-step id (255: none) and its next step.
uint8_t RDS_VoiceDataStepId(void);
void RDS_VoiceAfterDataStep(void);
void RDS_VoiceNextStep(void);
void RDS_LoadPositionOptions(uint16_t channel);
}
