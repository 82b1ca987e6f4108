// Radio actions (a, b, action id, value) of the "PERS task": in the trunked
// application state the trunked application is offered each action first;
// when it takes the action its result word is the answer. Anything it
// leaves goes to the common handling.
#pragma once

#include <cstdint>

extern "C" {
// The result word of the action; handled reports whether a handler took it
// (may be null).
uint32_t PERS_DispatchRadioAction(uint8_t a, uint8_t b, uint32_t action, uint32_t value, uint8_t* handled);
}
