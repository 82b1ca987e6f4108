// Stand-in until the Tier III location service takes its report mode.
// The data-terminal protocol posts the mode with its report sender when the
// location mode is 2; the sender is installed with the location answers
// (T3_PostLocationSender), the call recorded with the mode.
#pragma once

#include <cstdint>

#include "dmr_tier3/procedures/t3_location_answers.h"

struct T3_LocationModeRecord {
    uint32_t mode;
    T3_LocationSender* sender;
};

extern "C" {
void T3_PostLocationMode(const T3_LocationModeRecord* record);
// ---- tests: the last sender posted (null before any)
T3_LocationSender* T3_LocationModeSenderForTest(void);
void T3_LocationModeResetForTest(void);
}
