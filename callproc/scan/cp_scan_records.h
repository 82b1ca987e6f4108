// The records the scan hands to the channel activation, and the channel's
// tone and code signalling record. Each is copied whole into the channel
// operating record; the fields' meaning is that of their writers.
// Records only; written and read in the "CP task".
#pragma once

#include <cstdint>

#include "callproc/scan/cp_chan_signalling.h"


// What a scan leaves for the RF state tracker of the next activation.
struct CP_ScanActivationSetup {
    uint8_t scan_tune;
    uint8_t unused1;
    uint8_t landed_mark;
    uint8_t unused2;
    uint32_t landed_value;
    uint32_t unused3;
    uint8_t option1;
    uint8_t option2;
    uint32_t word;
};

// The receive set-up that the receive path takes with the record.
struct CP_ScanRxSetup {
    uint8_t slot2_reports;
    uint8_t key_check;
    uint32_t rule;
    uint8_t path_a_check;
    uint8_t spare;
    uint8_t open_on_busy;
    uint8_t close_on_free;
    uint8_t unused1;
    uint16_t unused2;
};

// The scan's receive override; follows the signalling record directly.
struct CP_ScanRxOverride {
    uint8_t a_set;
    uint8_t b_set;
    uint32_t a_value;
    uint32_t b_value;
};
