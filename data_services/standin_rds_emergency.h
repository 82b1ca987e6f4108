// Stand-in until subsystem 19's request sources are built (the preparation
// sequencer, the request source slots, the selected status): least forms
// that the status transactions, the timed context, the data step requests
// and the conventional emergency call, each recorded. The emergency's own
// names are answered by its modules (included here for the callers).
#pragma once

#include <cstdint>

#include "data_services/rds_emergency.h"
#include "data_services/rds_emg_voice.h"

extern "C" {
// The preparation sequencer's step end: false (no sequence waits for it).
bool RDS_SeqStepDone(uint8_t slot_id);
void RDS_LoadPositionOptions(uint16_t channel);
// The status number of a status list word: the word itself.
uint16_t RDS_LookupStatusNumber(uint16_t word);
// Lifts the block bits of the request source slots (recorded).
void RDS_SlotsUnblock(uint32_t bits);
// The request source slots' emergency notes (recorded).
void RDS_SlotsEnterEmergency(uint32_t kind);
void RDS_SlotsLeaveEmergency(void);
void RDS_SetAlarmBusy(uint8_t flag);
}
