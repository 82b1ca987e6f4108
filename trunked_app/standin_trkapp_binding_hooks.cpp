// Least forms kept on purpose (see the header for why).
#include "trunked_app/standin_trkapp_binding_hooks.h"

namespace {

// Keeps one shared State with a slot for each hook kind, which Record counts up and overwrites
// with the newest argument. Hooks without an argument store 0. The busy query only reads its own
// field, and asking leaves no trace in the counters.
struct State {
    uint32_t calls[TRKAPP_HOOK_KINDS];
    uint32_t last[TRKAPP_HOOK_KINDS];
    uint32_t busy;
};
State g{};

void Record(TRKAPP_BindingHook hook, uint32_t value) {
    ++g.calls[hook];
    g.last[hook] = value;
}

}  // namespace

extern "C" {

uint32_t TRKAPP_IsStatusModuleBusy(void) { return g.busy; }
void TRKAPP_StatusModuleShutdownStep(void) { Record(TRKAPP_HOOK_STATUS_SHUTDOWN_STEP, 0); }
void TRKAPP_StatusModuleStop(void) { Record(TRKAPP_HOOK_STATUS_STOP, 0); }
void TRKAPP_SetStatusHandoverByte(uint8_t isHandoverProvider) {
    Record(TRKAPP_HOOK_STATUS_HANDOVER_BYTE, isHandoverProvider);
}
void TRKAPP_StartAlerts(void) { Record(TRKAPP_HOOK_ALERT_START, 0); }
void TRKAPP_CallPeriodicStep(uint32_t value) { Record(TRKAPP_HOOK_CALL_PERIODIC_STEP, value); }

// A last value of 0 can mean no call or a call with 0; the returned count tells them apart.
uint32_t TRKAPP_BindingHookCallsForTest(TRKAPP_BindingHook hook, uint32_t* last) {
    if (last != nullptr) *last = g.last[hook];
    return g.calls[hook];
}
void TRKAPP_SetStatusModuleBusyForTest(uint32_t busy) { g.busy = busy; }
// Clears busy too, so set it again after a reset.
void TRKAPP_BindingHooksResetForTest(void) { g = State{}; }
}
