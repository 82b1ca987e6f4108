// The "CP task" in its first form. Its init runs what call processing's
// start will: the RF start (transmit DSP sets, the RF control module with
// the FPGA, the deviation table, the transceiver controller), then the DSP
// audio features. It routes the 0x0800, 0x1000 and 0x1800 families (of them
// only the signalling sender's timer events 0x1054-0x1057 are served yet;
// the lock messages 0x0801/0x0802 are dropped); a number of any other
// family is a fatal stop naming it.
#include "callproc/cp_task.h"

#include "drivers/audio_paths.h"
#include "radio_hw/dsp_audioctl.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_va_store.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/signal_sender.h"
#include "radio_hw/tx_devmeasure.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/os_msg.h"
#include "system/syserr.h"

namespace {
bool g_rf_start = true;
}

extern "C" {
void CP_TaskInit(void) {
    if (g_rf_start) {
        RFCAL_LoadTxDspSets();
        IOTXRX_Start();
        IOTXRX_LoadDeviationTable();
        IOTXRX_InitController();
    }
    PERS_AudioPathsReset();
    DSP_AudioCtlStart();
    DSP_OverRecordStart();
    DSP_LoadPeakEnable();
}

void CP_SetRfStartForTest(bool enabled) { g_rf_start = enabled; }

void CP_TaskHandleMessage(OS_Message* msg) {
    switch (OS_MsgFamily(msg->number)) {
        case OS_MsgFamily(0x1000):
            IOTXRX_SignalOnEvent(msg->number);  // the signalling sender's timers
            break;
        case OS_MsgFamily(0x0800):
        case OS_MsgFamily(0x1800):
            break;
        default:
            SYSERR_Fatal(msg->number, 0, SYSERR_CALLER());
    }
}
}
