// Small services other tasks call (see the header).
#include "maintenance/service_routines.h"

#include "radio_hw/dsp_messages.h"
#include "system/syserr.h"

extern "C" {

void CP_SendDspConfigFlag(void) {
    if (!DB_AllLoaded()) return;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0, SYSERR_HERE());
    const uint32_t on = DB_ReadParam(nullptr, CP_DSP_CONFIG_SWITCH, 0, 0, 1, 0, 0);
    DSP_SendMsg119(on != 0 ? 1 : 0);
}

}  // extern "C"
