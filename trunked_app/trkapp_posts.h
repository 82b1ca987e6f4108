// The trunked-mode application's posters that the trunking core calls: each
// copies the caller's record (a big-endian image) into a call-message for
// the "PERS task"; the caller's record may be reused at once. The
// application's handlers are not built yet: the call-messages run a
// function that does nothing, and the last record of each kind is kept
// for tests.
#pragma once

#include <cstdint>

inline constexpr uint32_t TRKAPP_CHANNEL_STATUS_SIZE = 28;
inline constexpr uint32_t TRKAPP_BAND_EVENT_SIZE = 20;

extern "C" {
void TRKAPP_PostChannelStatus(const uint8_t* record);
void TRKAPP_PostBandEvent(const uint8_t* record);
// Asks the application to restart trunking with the protocol (1 MPT1327,
// 2 DMR Tier III).
void TRKAPP_SwitchProtocol(uint8_t protocol);
// Resets the application's status reports.
void TRKAPP_PostStatusReportReset(void);
// A mode request (4-byte big-endian record: u32 request).
void TRKAPP_PostModeRequest(const uint8_t* record);
// In the "PERS task": the registration result byte (payload: 1 byte).
void TRKAPP_OnRegistered(void* payload);

// ---- tests
// Records posted since the reset; the last one copied to out (its size).
uint32_t TRKAPP_LastChannelStatusForTest(uint8_t* out);
uint32_t TRKAPP_LastBandEventForTest(uint8_t* out);
uint32_t TRKAPP_SwitchProtocolsForTest(uint8_t* last);
uint32_t TRKAPP_StatusReportResetsForTest(void);
uint32_t TRKAPP_ModeRequestsForTest(uint32_t* last);
// Results the "PERS task" took (its messages run by the test).
uint32_t TRKAPP_RegisteredForTest(uint8_t* last);
void TRKAPP_PostsResetForTest(void);
}
