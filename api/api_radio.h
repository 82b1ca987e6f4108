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

// ---- "radio/v0": the receive conditions (transceiver state and event,
// receiver activity, signal strength and level, link quality, a short
// text), recomputed every second and on transceiver changes, published to
// observers when they change. "PERS task" unless noted.

#include "net/coap_server.h"

struct OS_Message;

inline constexpr uint32_t API_RADIO_OBSERVE_INTERVAL_S = 15;
inline constexpr uint32_t API_RADIO_TICK_MS = 1000;
inline constexpr uint16_t API_MSG_SIGNAL_REPORT = 0x1C83;  // 48 bytes
inline constexpr uint32_t API_SIGNAL_REPORT_BYTES = 48;
inline constexpr int16_t API_NO_SIGNAL_STRENGTH = -32768;
inline constexpr uint32_t API_QUALITY_UNKNOWN = 0xF0FF;
inline constexpr uint8_t API_LINK_QUALITY_UNKNOWN = 255;
inline constexpr uint32_t API_RADIO_TEXT_CHARS = 10;

struct API_RadioState {
    uint32_t source;  // 0 own receiver, else from 0x1C83
    int16_t strength;  // dBm, API_NO_SIGNAL_STRENGTH = none
    uint8_t text_present;
    char text[API_RADIO_TEXT_CHARS + 1];
    uint16_t level;  // percent
    uint8_t level_present;
    uint8_t receiver_active;
    uint32_t transceiver_state;
    uint32_t transceiver_event;
    uint8_t link_quality;  // percent, 255 unknown
};

extern "C" {
// Creates "radio/v0", registers the level monitor, creates the tick timer
// (a second start is a fatal stop).
void API_StartRadio(void);
COAP_Handler API_HandleRadio;
COAP_Notifier API_NotifyRadio;
// The level monitor (any task): posts the value and the transceiver state.
void API_RadioMonitor(int16_t level, uint32_t source, uint32_t kind, uint32_t state);
// The 1000 ms timer (posts the tick).
void API_RadioTick(void);
// Listener of API_OfferMessage: 0x1C83.
void API_OfferToRadio(OS_Message* msg);
// Signal level in percent of a strength in dBm.
uint16_t API_SignalLevel(int16_t strength);
// Link quality in percent of a decode quality (0..10000, above: 255).
uint8_t API_LinkQuality(uint32_t quality);
void API_GetPublishedRadioState(API_RadioState* out);
void API_RadioResetForTest(void);
}
