// Stand-in until the application API's feature operations are built: its
// switch (feature kind 18) and the voice-session sets (kinds 24, 25),
// recorded in the stand-ins' call log. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void API_FeatureSwitch(uint32_t on, uint32_t value_nonzero);
void API_VoiceSessionSet(uint32_t value, uint8_t node, uint8_t sub_address);
void API_VoiceSessionSetB(uint32_t value, uint8_t node, uint8_t sub_address);
}
