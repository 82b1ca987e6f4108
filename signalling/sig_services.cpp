// Analog signalling's services to the radio side.
#include "signalling/sig_services.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "radio_hw/dsp_messages.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/tones/sig_sibt.h"

namespace {

uint8_t g_hook6[106], g_hook7[34];

}  // namespace

extern "C" {

// ---- key class

uint32_t SIG_KeyClass(uint32_t key) {
    if (key == SIG_KEY_NONE) {
        SYSERR_Report(SIG_REPORT_KEY_NONE, SYSERR_HERE(), key, 0);
        return 0;
    }
    if (!DB_IsLoaded(DB_IdDatabase(SIG_KEY_CLASS_PARAM)) || key >= DB_GetEntryCount(nullptr, SIG_KEY_CLASS_PARAM)) {
        return 0;
    }
    uint8_t list[64];
    uint32_t count = 0;
    DB_ReadParamIfLoaded(SIG_KEY_CLASS_PARAM, key, sizeof list, list, &count);
    return count != 0 ? list[0] : 0;
}

// ---- DSP

void SIG_AudioClientHook6(void) { DSP_SendMsg54(g_hook6); }
void SIG_AudioClientHook7(void) { DSP_SendMsg55(g_hook7); }
void SIG_AudioClientHook10(void) { SIG_SibtOnClient10Active(); }
void SIG_AudioClientHook11(void) { SIG_SibtOnClient11Active(); }

void SIG_StoreHookParameters(uint32_t client, const void* bytes, uint32_t length) {
    uint8_t* to = client == 6 ? g_hook6 : client == 7 ? g_hook7 : nullptr;
    const uint32_t size = client == 6 ? sizeof g_hook6 : sizeof g_hook7;
    if (to != nullptr) std::memcpy(to, bytes, length < size ? length : size);
}

// The channel DTMF sender wants route A for its digits.
uint8_t SIG_AudioRouteWanted(void) { return DTMF_WantsRouteA(); }

void SIG_ResetForTest(void) {
    SIG_StunResetForTest();
}

}  // extern "C"
