// Stand-in until subsystem 19's selected status is built: the status number
// of a status list word, recorded. The emergency's, the sequencer's and the
// request source slots' names are answered by their modules (included here
// for the callers).
#pragma once

#include <cstdint>

#include "data_services/rds_emergency.h"
#include "data_services/rds_emg_voice.h"
#include "data_services/rds_sequencer.h"
#include "data_services/rds_source_slots.h"

extern "C" {
// The status number of a status list word: the word itself.
uint16_t RDS_LookupStatusNumber(uint16_t word);
}
