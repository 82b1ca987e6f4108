// Least forms, kept on purpose: the status-report service's busy test,
// shutdown step, stop and hand-over byte, the alert module's start and the
// call module's periodic step, as the provider binding calls them at its
// install, stop and shutdown steps. Nothing gives them an effect beyond
// their names; each records its calls so that tests can see the order.
#pragma once

#include <cstdint>

extern "C" {
// The status-report module: whether a report is still on its way (a
// held-back MPT1327 stop waits for it), its shutdown step and its stop, and
// the hand-over byte of the installed provider.
uint32_t TRKAPP_IsStatusModuleBusy(void);
void TRKAPP_StatusModuleShutdownStep(void);
void TRKAPP_StatusModuleStop(void);
void TRKAPP_SetStatusHandoverByte(uint8_t isHandoverProvider);
// The alert module's start (timer, request handle, stored dial string).
void TRKAPP_StartAlerts(void);
// The call module's periodic step.
void TRKAPP_CallPeriodicStep(uint32_t value);

// ---- tests
enum TRKAPP_BindingHook : uint32_t {
    TRKAPP_HOOK_STATUS_SHUTDOWN_STEP,
    TRKAPP_HOOK_STATUS_STOP,
    TRKAPP_HOOK_STATUS_HANDOVER_BYTE,
    TRKAPP_HOOK_ALERT_START,
    TRKAPP_HOOK_TERMINAL_STEP,
    TRKAPP_HOOK_CALL_PERIODIC_STEP,
    TRKAPP_HOOK_KINDS
};
// Calls of that hook since the reset; the last argument.
uint32_t TRKAPP_BindingHookCallsForTest(TRKAPP_BindingHook hook, uint32_t* last);
void TRKAPP_SetStatusModuleBusyForTest(uint32_t busy);
void TRKAPP_BindingHooksResetForTest(void);
}
