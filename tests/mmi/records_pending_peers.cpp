// Stand-in until the engine phase, the LED requests and the screen manager's signal, redraw and status-bar calls land in this branch.
//
// Weak least forms, so the record tests link before those modules are
// merged; the modules' own definitions take their place as soon as they are
// linked. Delete this file when they are.
#include <cstdint>

extern "C" {
[[gnu::weak]] void UIMMI_ClearLedRequests(void) {}
[[gnu::weak]] void GUI_DeliverSignalNumber(uint16_t) {}
[[gnu::weak]] void GUI_ReopenStatusBar(void) {}
[[gnu::weak]] void GUI_ScheduleRedraw(uint32_t) {}
namespace {
uint32_t g_phase = 0;
}  // namespace
[[gnu::weak]] uint32_t UIMMI_GetPhase(void) { return g_phase; }
[[gnu::weak]] void UIMMI_SetPhase(uint32_t value) { g_phase = value; }
}
