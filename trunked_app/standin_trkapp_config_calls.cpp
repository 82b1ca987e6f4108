// Stand-in until the trunked event handler's identity report, the
// data-terminal protocol, the PERS host's mode steps, the
// trunked call flags and the API's session callback slot are built.
#include "trunked_app/standin_trkapp_config_calls.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

struct State {
    bool linkUp;
    uint8_t callFlags;
    uint8_t last[64];
    uint32_t lastLength;
    API_SessionCallback* session;
};
State g;

}  // namespace

extern "C" {

bool TRKAPP_IsTerminalLinkUp(void) { return g.linkUp; }

void TRKAPP_SendToTerminal(const uint8_t* bytes, uint32_t length) {
    g.lastLength = length < sizeof g.last ? length : sizeof g.last;
    std::memcpy(g.last, bytes, g.lastLength);
    STANDIN_Call("TRKAPP_SendToTerminal", nullptr, length, length > 0 ? bytes[0] : 0);
}

void TRKAPP_SendErrorReply(uint8_t reason) { STANDIN_Call("TRKAPP_SendErrorReply", nullptr, reason); }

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

void TRKAPP_SetTerminalLinkUpForTest(bool up) { g.linkUp = up; }
const uint8_t* TRKAPP_LastTerminalBytesForTest(uint32_t* length) {
    *length = g.lastLength;
    return g.last;
}
API_SessionCallback* API_GetSessionCallbackForTest(void) { return g.session; }
void TRKAPP_ConfigCallsResetForTest(void) { g = State{}; }

}  // extern "C"
