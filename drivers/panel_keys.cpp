// The panel's key lines and knob calls as the MMI names them, over the
// capability mask and the knob driver.
#include "drivers/panel_keys.h"

extern "C" {

uint32_t IO_PanelGetFittedKeys(uint8_t* list, uint32_t capacity) {
    uint32_t n = 0;
    for (uint32_t key = 0; key < IO_PANEL_CAPS && n < capacity; ++key) {
        if (IO_PANEL_CAPABILITIES[key].mask != IO_PANEL_NO_MASK) list[n++] = static_cast<uint8_t>(key);
    }
    return n;
}

IO_PanelKeyCallback* IO_PanelSetKeyCallback(IO_PanelKeyCallback* callback) {
    return IO_PanelSetCapsCallback(callback);
}

void IO_KnobDescribe(uint32_t knob, uint8_t* positions, uint8_t* option) {
    IO_KnobConfiguration c{};
    IO_KnobConfig(knob, &c);
    *positions = c.positions;
    *option = c.flag;
}

void IO_KnobReread(uint32_t knob) { IO_KnobForceReport(knob); }

}  // extern "C"
