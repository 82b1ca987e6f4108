// Stand-in until the engine phase, the LED requests, the MMI requests, the system type and the screen manager's signal, redraw and status-bar calls land in this branch.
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
uint32_t g_type = 0;
uint32_t g_phase = 0;
}  // namespace
[[gnu::weak]] uint32_t UIMMI_GetPhase(void) { return g_phase; }
[[gnu::weak]] void UIMMI_SetPhase(uint32_t value) { g_phase = value; }
[[gnu::weak]] void UIMMI_SetSystemType(uint32_t kind) { g_type = kind == 0 ? 1 : kind == 1 ? 0 : kind; }
[[gnu::weak]] uint32_t UIMMI_GetSystemType(void) { return g_type; }
[[gnu::weak]] void UIMMI_RequestPers1C8F(uint32_t, uint8_t) {}
[[gnu::weak]] void UIMMI_RequestRecordView(uint8_t, uint16_t, uint16_t, uint32_t) {}
[[gnu::weak]] void UIMMI_RequestStartState(void) {}
[[gnu::weak]] void UIMMI_SendIdentityQuery(uint32_t) {}
}
