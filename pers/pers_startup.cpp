// Placeholder bodies, replaced by the module.
#include "pers/pers_startup.h"

#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_time.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
void PERS_StartFromBootMode(void) {}
void PERS_HandleStartupMessage(OS_Message* msg) {}
void PERS_EnterMode(uint32_t flag) {}
bool PERS_IsConventionalMode(void) { return false; }
uint32_t PERS_GetRadioMode(void) { return 0; }
uint32_t PERS_GetRequestedTypeFlag(void) { return 0; }
uint16_t PERS_GetRequestedType(void) { return 0; }
uint32_t PERS_GetStartupCode(void) { return 0; }
void PERS_SetStartupCode(uint32_t code) {}
uint32_t PERS_DecideSystemType(void) { return 0; }
// Reads settings item 48 (a big-endian u32) and, when it is there, sets the
// second boot-loader code letter from it: 'B' for 1, 'C' for 2, 'A' for any
// other value.
void PERS_SetResetReasonFromNv(void) {
    uint8_t b[4] = {};
    if (!NV_ReadItem(48, b, sizeof b)) return;  // no stored reason: the letter stays
    const uint32_t reason = be::Get32(b);
    OS_SetResetCodeB(reason == 1 ? 'B' : reason == 2 ? 'C' : 'A');
}

void PERS_BindServicePort(uint32_t function_code, uint32_t port) {}
void PERS_PostState2C09(uint32_t value) {}
void PERS_OnMonitorValue(uint32_t value) {}
uint32_t PERS_GetLastMonitorValue(void) { return 0; }
void PERS_StartupResetForTest(void) {}
}
