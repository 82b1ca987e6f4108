// Stand-in until the provider-request converters and the event handler's
// pause and call-record reset are built: weak recording definitions, so
// the real ones replace them as soon as they are linked in. Each answers
// "no slot" (0).
#include <cstdint>

#include "system/util_standin_log.h"
#include "trunked_app/dial/trkapp_call_request.h"

extern "C" {

__attribute__((weak)) uint32_t TRKAPP_SendTimedRequest(const TRKAPP_CallRequest*, uint32_t priority) {
    STANDIN_Call("TRKAPP_SendTimedRequest", nullptr, priority);
    return 0;
}
__attribute__((weak)) uint32_t TRKAPP_SendDualAddressRequest(const TRKAPP_CallRequest*, uint32_t priority) {
    STANDIN_Call("TRKAPP_SendDualAddressRequest", nullptr, priority);
    return 0;
}
__attribute__((weak)) uint32_t TRKAPP_ResetCallRecord(const uint8_t*) {
    STANDIN_Call("TRKAPP_ResetCallRecord", nullptr);
    return 0;
}
__attribute__((weak)) void TRKAPP_SetPause(uint8_t flag) { STANDIN_Call("TRKAPP_SetPause", nullptr, flag); }

}  // extern "C"
