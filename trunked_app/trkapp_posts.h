// The trunked-mode application's posters that the trunking core calls: each
// copies the caller's record (a big-endian image) into a call-message for
// the "PERS task"; the caller's record may be reused at once.
#pragma once

#include <cstdint>

inline constexpr uint32_t TRKAPP_CHANNEL_STATUS_SIZE = 28;
inline constexpr uint32_t TRKAPP_BAND_EVENT_SIZE = 20;

extern "C" {
void TRKAPP_PostChannelStatus(const uint8_t* record);
void TRKAPP_PostBandEvent(const uint8_t* record);
}
