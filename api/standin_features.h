// Stand-in for the application API's feature operations: its switch
// (feature kind 18), recorded in the stand-ins' call log, and the
// voice-session sets (kinds 24, 25 of 0x1C5B), recorded and handed to the
// bearer selection as a plain and an explicit bearer request. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void API_FeatureSwitch(uint32_t on, uint32_t value_nonzero);
void API_VoiceSessionSet(uint32_t value, uint8_t node, uint8_t sub_address);
void API_VoiceSessionSetB(uint32_t value, uint8_t node, uint8_t sub_address);
}
