// The over-the-air programming component's enable and stop (see the header).
#include "otap/otap_control.h"

#include "otap/otap_entity.h"
#include "storage/db_image.h"

namespace {
uint8_t g_enable = 0;
}  // namespace

extern "C" {
void OTAP_LoadEnable(void) {
    uint8_t value = 0;
    uint32_t count = 0;
    DB_ReadParamIfLoaded(OTAP_PARAM_ENABLE, 0, 1, &value, &count);
    g_enable = count != 0 ? static_cast<uint8_t>(value & 1u) : 0;
}

uint8_t OTAP_GetEnable(void) { return g_enable; }

void OTAP_PostStop(void) { OTAP_PostShutdownEntity(); }

void OTAP_ControlResetForTest(void) { g_enable = 0; }
}
