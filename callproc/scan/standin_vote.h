// Stand-ins until the vote scan, the DMR layer, the PERS task's event
// service, the receive path and the receiver-status statistics are built:
// each records its call by name and answers what a test sets here.
#pragma once

#include <cstdint>

#include "dmr/dmr_services.h"
#include "pers/pers_host.h"
#include "radio_hw/rh_services.h"

struct CP_ScanStandIns {
    // answers
    uint8_t service_clear;     // PERS_IsServiceFlagClear
    uint8_t state_idle;        // PERS_IsStateIdle
    uint8_t dmr_busy_one;      // DMR_IsBusyStateOne
    uint8_t open_on_busy;      // CP_RxPathGetOpenOnBusy
    // the hooks registered with the DMR layer and the PERS task
    void (*activity_hook)(void);
    void (*look_back_hook)(void);
    void (*receive_hold_listener)(uint32_t);
    // calls, by name, in order (the last 64 are kept)
    const char* calls[64];
    uint32_t count;
    uint32_t last_arg;
};

CP_ScanStandIns& CP_ScanStandInsGet();
void CP_ScanStandInsReset();
// Records one call (the stand-ins' own use).
void CP_ScanStandInsNote(const char* name, uint32_t arg = 0);
// How many calls by that name are recorded.
uint32_t CP_ScanStandInsCount(const char* name);

extern "C" {
// PERS task event service
void PERS_StartAudioPathAMode2(void);
void PERS_AddReceiveHoldListener(void (*listener)(uint32_t));
// receive path
void CP_RxPathStop(void);
uint8_t CP_RxPathGetOpenOnBusy(void);
// receiver-status statistics and the controller's scan hook
void IOTXRX_CallScanHook(uint32_t value);
}
