// Stand-in until the FFSK link lands: its variant set-up and mute option as
// the data-packet module calls them (tests set the option and read the calls).
#pragma once

#include <cstdint>

extern "C" {
void FFSK_ApplyVariant(uint32_t variant);
uint8_t FFSK_GetMuteOption(void);
void FFSK_StandinSetMuteOption(uint8_t on);
uint32_t FFSK_StandinApplyCount(void);
}
