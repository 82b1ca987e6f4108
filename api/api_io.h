// The accessory pin resource "io/v0": lists the general-purpose accessory
// pins (all, or those configured as inputs or outputs), reports one pin's
// level, change count, name and configured function ("pin=" query), drives
// an output pin high (PUT) or low (DELETE), and notifies observers of a pin
// when the application's pin module counts a change. Everything runs in the
// "PERS task".
#pragma once

#include <cstdint>

#include "net/coap_server.h"

inline constexpr uint32_t API_IO_PINS = 14;

// One row of the fixed pin table.
struct API_IoPin {
    const char* name;
    uint32_t pin;       // external pin number
    uint32_t function;  // configured function index: 0 neither, 1 input, 2 output
};

extern "C" {
void API_StartIo(void);
// The pin module's change callback: posts the notification to the "PERS task".
void API_OnPinChanged(void);
int32_t API_HandleIo(COAP_Message* request, COAP_Message* response);
int32_t API_NotifyIo(COAP_Observer* observer, COAP_Message* response);
// The pin number of a name (exact comparison), 0 for none.
uint32_t API_FindIoPin(const char* name, uint32_t length);
const API_IoPin* API_IoPinTable(void);

void API_IoResetForTest(void);
}
