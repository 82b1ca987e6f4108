// Stand-in until the screens are built (see the header).
#include "mmi_screens/standin_statusbar_links.h"

namespace {
uint32_t g_test_value = 0;
uint8_t g_slot7_mark = 0;
}  // namespace

extern "C" {
uint32_t UISCR_GetStatusBarTestValue(void) { return g_test_value; }
uint8_t UISCR_IsSlot7MarkShown(void) { return g_slot7_mark; }
void UISCR_SetStatusBarAnswersForTest(uint8_t, uint32_t test_value, uint8_t slot7_mark) {
    g_test_value = test_value;
    g_slot7_mark = slot7_mark;
}
}
