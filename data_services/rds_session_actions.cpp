// Session actions and channel hooks (see the header).
#include "data_services/rds_session_actions.h"

#include "callproc/context/cp_data_session.h"
#include "data_services/rds_dialcall.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_gated.h"
#include "data_services/rds_indications.h"
#include "data_services/rds_services25.h"
#include "data_services/rds_stun.h"
#include "pers/pers_clock.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"

extern "C" {

void RDS_HandleSessionAction(const OS_Message* msg) {
    if (msg == nullptr || msg->length < 16) return;
    RDS_OnSessionAction(be::Get32(reinterpret_cast<const uint8_t*>(msg) + 12));
}

void RDS_OnSessionAction(uint32_t action) {
    switch (action) {
        case 0: RDS_Service2Proceed(); break;
        case 1:
            // A dial-string call is released on its own; the other services run on.
            if (RDS_IsDialCallActive() != 0) {
                RDS_EndDialCall();
            } else {
                RDS_AbortAllAndReport(0);
            }
            break;
        case 3:
            // Prepare to leave: the dial-string call's flags go.
            RDS_ResetDialCallFlags();
            break;
        case 4: RDS_AbortService2ForType6(0); break;
        case 5: RDS_AbortService2ForType6(1); break;
        default: break;
    }
}

void RDS_OnChannelLeave(void) {
    CP_StopDataSession();
    RDS_ClearDialCallActive();
    RDS_StopDataAnswerHold();
}

void RDS_OnDataModeTimeout(void) {
    const RDS_DataRequest* request = RDS_GetCurrentRequest(2);
    if (request == nullptr || request->direction != RDS_DIR_INCOMING) return;
    // The abort may free the request and its record: the flag is read first.
    const RDS_IncomingRecord* record = RDS_InRecordOf(request);
    const bool event = record != nullptr && record->flag81 != 0;
    RDS_Service2Abort(0);
    if (event) RDS_PostRadioEvent6();
}

void RDS_LoadDataServiceChannel(uint16_t entry) {
    RDS_LoadChannelDataFlags(entry);
    const bool kind6 = DB_IsEntryKind6(entry) != 0;
    if (!kind6) {
        static const PERS_Callbacks1C kNone{{nullptr, nullptr, nullptr}};
        PERS_SetCallbacks1C(&kNone);
    }
    if (PERS_ReadMode35() != 0) {
        if (kind6) {
            PERS_SetMode35On(0, 1, 0);
        } else {
            PERS_SetMode35Off(0, 1, 0);
        }
    }
}

}  // extern "C"
