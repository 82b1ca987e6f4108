// The trunked dial front end.
#include "trunked_app/dial/trkapp_dial_front.h"

extern "C" {

TRKAPP_DialOutcome TRKAPP_Dial(const char*, uint8_t, uint32_t, uint16_t, uint16_t, uint16_t, uint8_t, uint8_t,
                               uint32_t, uint32_t) {
    return TRKAPP_DIAL_INVALID;
}

TRKAPP_DialOutcome TRKAPP_DialDirect(const char*, uint8_t, uint32_t, uint16_t, uint16_t, uint16_t, uint8_t,
                                     uint32_t, uint32_t) {
    return TRKAPP_DIAL_INVALID;
}

TRKAPP_DialOutcome TRKAPP_DialText(const char*, uint8_t, uint8_t, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t,
                                   uint8_t, uint32_t, uint32_t) {
    return TRKAPP_DIAL_INVALID;
}

void TRKAPP_HandleDialRequest(const OS_Message*) {}

TRKAPP_DialOutcome TRKAPP_ShowPlanState(void) { return TRKAPP_DIAL_DONE; }

TRKAPP_DialOutcome TRKAPP_DispatchCallRequest(TRKAPP_CallRequest*) { return TRKAPP_DIAL_INVALID; }

TRKAPP_DialOutcome TRKAPP_ExecuteWorkingRequest(void) { return TRKAPP_DIAL_INVALID; }

void TRKAPP_PostListAction(uint32_t, uint16_t, uint16_t) {}

void TRKAPP_DialFrontResetForTest(void) {}

bool TRKAPP_PreviewForTest(uint32_t*, uint16_t*) { return false; }

}  // extern "C"
