// The radio-mode record of the "CP task": in which mode the radio side
// currently runs the transmitter and receiver (1, 2 and 3 are used; 3 is
// DMR operation). Its writers and readers run in the "CP task"; a use from
// any other task or context is reported (49) and still answered.
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_ERR_RADIO_MODE_FOREIGN = 49;

struct CP_RadioModeRecord {
    uint32_t mode;
    uint32_t mode2;  // second mode word, kept for its writers
};

extern "C" {
CP_RadioModeRecord* CP_GetRadioModeRecord(void);
// Sets the "changed" flag and answers the record for writing.
CP_RadioModeRecord* CP_ModifyRadioModeRecord(void);
uint8_t CP_RadioModeChanged(void);
void CP_RadioModeResetForTest(void);
}
