// The trunked application's side of the call procedure (see the header).
#include "trunked_app/trkapp_procedure.h"

#include "pers/pers_requests.h"
#include "system/os_task.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_session.h"

namespace {
uint8_t g_call_flags = 0;
}  // namespace

extern "C" {

bool TRKAPP_RequestTransmit(const uint32_t* stop) { return TRKAPP_CallRequestOp18(stop) != 0; }

bool TRKAPP_CancelQueuedCall(void) { return TRKAPP_CallRequestOp3() != 0; }

// The cancel operation takes no argument; the phase-1 form differs only in
// the slot it is asked through.
bool TRKAPP_CancelPhase1(uint32_t* /*arg*/) { return TRKAPP_CallRequestOp19() != 0; }

bool TRKAPP_IsCallProcedureBusy(void) { return TRKAPP_IsSessionBusyFlag() != 0; }

bool TRKAPP_IsAnnouncementOptionSet(void) {
    const TRKAPP_OptionsRecord* r = TRKAPP_GetOptionsRecord();
    return r != nullptr && (r->capabilities & TRKAPP_CAPABILITY_STATUS_REPORTS) != 0;
}

bool TRKAPP_IsPresetEntryValid(uint32_t index) { return TRKAPP_HasDialText(index); }

void TRKAPP_PostResultNotice(const uint32_t* code) {
    PERS_ReplyHandler1C3DNoResult(*code, OS_GetLocalNodeId(), OS_GetLocalSubAddress());
}

void TRKAPP_OnModeBitsCleared(uint32_t /*value*/) {}

void TRKAPP_HandleCallResult(uint32_t /*value*/) {}

void TRKAPP_NotifyCallStart(void) {}

uint32_t TRKAPP_LaunchFunction(uint8_t /*a*/, uint8_t /*b*/, uint32_t /*code*/, uint32_t /*e*/, uint32_t /*f*/,
                               uint32_t* /*result*/) {
    return 0;
}

uint8_t TRKAPP_GetCallFlags(void) { return g_call_flags; }
bool TRKAPP_TestCallFlags(uint8_t mask) { return (g_call_flags & mask) != 0; }
void TRKAPP_SetCallFlags(uint8_t mask) { g_call_flags = static_cast<uint8_t>(g_call_flags | mask); }
void TRKAPP_ClearCallFlags(uint8_t mask) { g_call_flags = static_cast<uint8_t>(g_call_flags & ~mask); }
}
