// Application-API state the configuration layer reads and feeds: the radio
// mode class of the current trunked network and the list-A range of the
// codeplug selection. Any task; plain values, not locked.
#pragma once

#include <cstdint>

extern "C" {
// 2 when the current trunked network's system kind is 8 or 10; else 1.
uint32_t API_GetRadioModeClass(void);
// First and last index of the codeplug list-A range ((0xFFFF, 0xFFFF) when
// the selection is not in use), kept for the application layer.
void API_SetListARange(uint16_t first, uint16_t last);
void API_GetListARange(uint16_t* first, uint16_t* last);
}
