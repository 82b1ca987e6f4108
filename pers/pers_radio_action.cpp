// Radio actions of the "PERS task": the trunked application's switch first
// while the application state is trunked.
#include "pers/pers_radio_action.h"

#include "pers/pers_task.h"
#include "trunked_app/trkapp_events.h"

namespace {
constexpr uint32_t kTrunkedState = 2;
}  // namespace

extern "C" {

uint32_t PERS_DispatchRadioAction(uint8_t a, uint8_t b, uint32_t action, uint32_t value, uint8_t* handled) {
    uint32_t out = 0;
    uint8_t taken = 0;
    if (PERS_GetAppState() == kTrunkedState && TRKAPP_HandleRadioAction(a, b, action, value, &out) == 1) {
        taken = 1;
    } else {
        // No common radio action is carried out here yet: the answer is 0.
        out = 0;
    }
    if (handled != nullptr) *handled = taken;
    return out;
}
}
