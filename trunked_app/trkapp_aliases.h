// The names the provider requests, the event handler and the data-terminal
// protocol call the dialling code and the configuration caches by.
// "PERS task".
#pragma once

#include <cstdint>

struct TRKAPP_CallRequest;

extern "C" {
// Dials a text for the requester (node, sub-address) as the MMI's dial
// request does: 11 accepted, 2 busy, any other value refused.
uint32_t TRKAPP_DialString(const char* text, uint8_t node, uint8_t sub, uint16_t a, uint16_t b, uint16_t c);
// Parses a text into a request; the parser's verdict (2: a complete request).
uint32_t TRKAPP_ParseDialString(const char* text, uint8_t flag, TRKAPP_CallRequest* out);
// The configured audio mode (0x012207; 6 becomes 5 while no Bluetooth device
// link is active).
uint16_t TRKAPP_GetConfiguredAudioMode(void);
// The text service (0x017D00) and the text coding index (0x017D18) of the
// current network.
uint8_t TRKAPP_HasTextService(void);
uint8_t TRKAPP_GetTextCodingIndex(void);
}
