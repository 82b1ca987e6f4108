// The serial tunnel resource "serial/v0": lists the serial lines reachable
// through an IP tunnel of the port manager and reads or sets a line's baud
// rate and flow control. "PERS task".
#pragma once

#include <cstdint>

#include "drivers/port.h"
#include "net/coap_server.h"
#include "net/portmgr.h"

inline constexpr uint32_t API_SERIAL_LINES = 3;
inline constexpr uint32_t API_SERIAL_NO_CODE = 12;  // port selection code of no line

extern "C" {
// Clears the bind flags, listens to the tunnel summary and creates
// "serial/v0"; a second start or a failed creation is a fatal stop.
void API_StartSerial(void);
COAP_Handler API_HandleSerial;
// The tunnel listener: posts a copy of the summary to the "PERS task".
void API_OnTunnelSummary(const PORTMGR_TunnelSummary* summary);

// The port selection code of a "port=" value (only its first three
// characters count; the names ACC, MIC, AUX, IOP are tried in that order),
// API_SERIAL_NO_CODE for none.
uint32_t API_SerialCodeOfName(const uint8_t* value, uint32_t length);
// The PORT_Settings baud-rate code of a rate (the rate must be <= 115200).
uint32_t API_SerialBaudCode(uint32_t rate);
// The bit rate a baud-rate code is shown as (7 and unknown codes: 115200).
uint32_t API_SerialBaudRate(uint32_t code);
// Binds the line's tunnel pair on the first call; applies the settings once
// the line carries the tunnel: true then, false while not bound yet.
bool API_ApplySerialSettings(uint32_t line, const PORT_Settings* settings);

// ---- tests
void API_SerialResetForTest(void);
const PORTMGR_TunnelSummary* API_SerialSummaryForTest(void);
}
