// Stand-in until the trunked event handler's identity report, the
// data-terminal protocol, the PERS host's mode steps, the
// trunked call flags and the API's session callback slot are built.
#include "trunked_app/standin_trkapp_config_calls.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

struct State {
    uint8_t callFlags;
    API_SessionCallback* session;
};
State g;

}  // namespace

extern "C" {

void TRKAPP_SendTerminalIndication(uint32_t a, uint32_t b, uint8_t flag) {
    STANDIN_Call("TRKAPP_SendTerminalIndication", nullptr, a, b << 8 | flag);
}

void PERS_PostModeStep(uint32_t value) { STANDIN_Call("PERS_PostModeStep", nullptr, value); }

uint8_t TRKAPP_GetCallFlags(void) { return g.callFlags; }
void TRKAPP_SetCallFlags(uint8_t mask) {
    g.callFlags = static_cast<uint8_t>(g.callFlags | mask);
    STANDIN_Call("TRKAPP_SetCallFlags", nullptr, mask);
}
void TRKAPP_ClearCallFlags(uint8_t mask) {
    g.callFlags = static_cast<uint8_t>(g.callFlags & ~mask);
    STANDIN_Call("TRKAPP_ClearCallFlags", nullptr, mask);
}

void API_SetSessionCallback(API_SessionCallback* callback) {
    g.session = callback;
    STANDIN_Call("API_SetSessionCallback", nullptr, callback != nullptr ? 1 : 0);
}

API_SessionCallback* API_GetSessionCallbackForTest(void) { return g.session; }
void TRKAPP_ConfigCallsResetForTest(void) { g = State{}; }

}  // extern "C"
