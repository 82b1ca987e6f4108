// Stand-in until the data-terminal protocol's indication part, the
// PERS host's mode steps, the
// trunked call flags and the API's session callback slot are built: the
// calls the configuration accessors and the request handles make into them.
// Each records its call (STANDIN_Count / hooks see it); the terminal link is
// down unless a test raises it; bytes sent to the terminal are kept for
// tests. "PERS task".
#pragma once

#include <cstdint>

#include "pers/pers_services.h"

typedef void API_SessionCallback(uint32_t code, uint32_t unit);

extern "C" {
// The data-terminal protocol's part of a posted indication: the pair {a, b}
// and the flag (the protocol's message for it is not built yet).
void TRKAPP_SendTerminalIndication(uint32_t a, uint32_t b, uint8_t flag);
// The PERS host: a mode step call-message.
void PERS_PostModeStep(uint32_t value);
// The trunked call flags (masks 1, 2, 4).
uint8_t TRKAPP_GetCallFlags(void);
void TRKAPP_SetCallFlags(uint8_t mask);
void TRKAPP_ClearCallFlags(uint8_t mask);
// The API's session callback slot (null clears it).
void API_SetSessionCallback(API_SessionCallback* callback);

// ---- tests
API_SessionCallback* API_GetSessionCallbackForTest(void);
// The outcome of the last identity report (0xFF before any).
void TRKAPP_ConfigCallsResetForTest(void);
}
