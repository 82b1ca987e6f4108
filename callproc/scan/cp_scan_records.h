// The records the scan hands to the channel activation, and the channel's
// tone and code signalling record. Each is copied whole into the channel
// operating record; the fields' meaning is that of their writers.
#pragma once

#include <cstdint>

// The channel's tone and code signalling (fields in order). The part from
// b_type through b_level goes to audio path A, the part from a_type to the
// end to audio path B.
struct CP_ChannelSignalling {
    uint8_t b_in_use;
    uint32_t b_type;  // 0 none, 1 tone, 2 code
    uint8_t b_flag;
    uint32_t b_code;
    uint16_t b_tone_or_flag;
    uint16_t b_level;
    uint32_t spare1;
    uint32_t a_type;  // 0 none, 1 tone, 2 code
    uint32_t a_value;
    uint16_t a_word1;
    uint16_t a_word2;
    uint16_t a_word3;
    uint16_t spare2;
    uint16_t a_duration;
};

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
