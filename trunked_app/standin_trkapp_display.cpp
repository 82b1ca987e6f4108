// Least forms kept on purpose (see the header for why).
#include "trunked_app/standin_trkapp_display.h"

#include "system/util_standin_log.h"

namespace {
// Turns each display call into a call-log entry and draws nothing. The only state is this flag,
// which the display-free test logs and returns. It changes only through the test setter, so a test
// that sets it false has to set it true again.
bool g_free = true;
}

extern "C" {
void TRKAPP_DisplayInServiceA(void) { STANDIN_Call("TRKAPP_DisplayInServiceA", nullptr); }
void TRKAPP_DisplayInServiceB(void) { STANDIN_Call("TRKAPP_DisplayInServiceB", nullptr); }
void TRKAPP_DisplayNoServiceA(void) { STANDIN_Call("TRKAPP_DisplayNoServiceA", nullptr); }
void TRKAPP_DisplayNoServiceB(void) { STANDIN_Call("TRKAPP_DisplayNoServiceB", nullptr); }
void TRKAPP_RefreshTrunkedDisplay(void) { STANDIN_Call("TRKAPP_RefreshTrunkedDisplay", nullptr); }
void TRKAPP_DisplayChanged(void) { STANDIN_Call("TRKAPP_DisplayChanged", nullptr); }
void TRKAPP_DisplayIdle(void) { STANDIN_Call("TRKAPP_DisplayIdle", nullptr); }
bool TRKAPP_IsDisplayFree(void) {
    STANDIN_Call("TRKAPP_IsDisplayFree", nullptr, g_free ? 1 : 0);
    return g_free;
}
void TRKAPP_RedrawUnitLine(uint32_t unit, uint32_t, uint8_t, int16_t level, const char*, uint16_t, uint8_t, uint8_t) {
    // The level is sign-extended before it becomes unsigned: -90 is logged as 0xFFFFFFA6, which
    // reads back as -90 when cast to int32_t.
    STANDIN_Call("TRKAPP_RedrawUnitLine", nullptr, unit, static_cast<uint32_t>(static_cast<int32_t>(level)));
}
void TRKAPP_ShowDialStringLine(const char*, uint32_t format, uint32_t value) {
    STANDIN_Call("TRKAPP_ShowDialStringLine", nullptr, format, value);
}
void TRKAPP_SetDisplayFreeForTest(bool free) { g_free = free; }
}
