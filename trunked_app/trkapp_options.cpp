// The trunked options record as the application holds it: the record a
// stack posts at its start is installed in the "PERS task" and dropped
// again when the stack has stopped.
#include "trunked_app/trkapp_options.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_gas.h"
#include "trunked_app/trkapp_reports.h"

namespace {

// The installed record; read from other tasks through TRKAPP_GetOptionsRecord
// (the "PERS task" writes it only between two of their messages).
TRKAPP_OptionsRecord g_record{};
bool g_installed = false;

// A posted record also starts the status and position reports.
void Install(void* payload) {
    TRKAPP_InstallOptions(static_cast<const TRKAPP_OptionsRecord*>(payload));
    TRKAPP_InitPositionReports();
}

// The stop also ends the group list service and cancels the request
// records of the selection replies and the stored calls made at the start.
void Drop(void*) {
    g_installed = false;
    g_record = TRKAPP_OptionsRecord{};
    TRKAPP_StopPositionReports();
    TRKAPP_StopTrunkedApplication();
    TRKAPP_CancelSelectionReply();
    TRKAPP_CancelStoredCallRequest();
    // The listened value is no longer reported.
    TRKAPP_StopValueWatch();
}

}  // namespace

extern "C" {

void TRKAPP_PostOptionsRecord(const TRKAPP_OptionsRecord* record) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &Install, sizeof(TRKAPP_OptionsRecord));
    std::memcpy(payload, record, sizeof(TRKAPP_OptionsRecord));
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_InstallOptions(const TRKAPP_OptionsRecord* record) {
    std::memcpy(&g_record, record, sizeof g_record);
    g_installed = true;
    // The fixed group list goes to the protocol that now runs.
    TRKAPP_ResetGasAndList();
}

void TRKAPP_PostOptionsFinished(void) { OS_PostCall(OS_TASK_PERS, &Drop); }

const TRKAPP_OptionsRecord* TRKAPP_GetOptionsRecord(void) { return g_installed ? &g_record : nullptr; }

void TRKAPP_ResetOptionsForTest(void) {
    g_installed = false;
    g_record = TRKAPP_OptionsRecord{};
}
}
