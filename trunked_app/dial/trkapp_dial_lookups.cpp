// The dial grammar's lookups answered from the modules that keep the state.
#include "trunked_app/dial/trkapp_dial_lookups.h"

#include <cstring>

#include "location/gps.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_codeplug.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "trunked_app/trkapp_reports.h"

namespace {

TRKAPP_DialOpsAnswers g_fixed;
bool g_use_fixed = false;

}  // namespace

extern "C" {

void TRKAPP_PostModeSwitchRequest(uint8_t a, uint8_t b) {
    const uint8_t own = OS_GetLocalNodeId();
    const uint8_t ownSub = OS_GetLocalSubAddress();
    uint8_t* m = PERS_NewHeapRequest(TRKAPP_MODE_SWITCH_SIZE, TRKAPP_MSG_MODE_SWITCH, PERS_NodeAddress{a, b, own, ownSub});
    OS_ForwardMessage(OS_TASK_PERS, TRKAPP_MSG_MODE_SWITCH, reinterpret_cast<OS_Message*>(m));
}

bool TRKAPP_HasSelectionId(uint8_t id) {
    if (g_use_fixed) return id < 4 && g_fixed.selection_ids[id];
    return DB_IsSelectionIdValid(id);
}

bool TRKAPP_IsPositionAvailable(void) {
    if (g_use_fixed) return g_fixed.position_available;
    return TRKAPP_IsPositionAvailableForReports();
}

uint32_t TRKAPP_FillStatusReport(uint8_t* report) {
    TRKAPP_PositionReport filled{};
    if (g_use_fixed) {
        filled.position.fix_state = g_fixed.report_state;
    } else if (!TRKAPP_GetPositionSnapshot(&filled.position)) {
        filled.position.fix_state = GPS_FIX_NO_DATA;
    }
    TRKAPP_GatherStatusReport(filled.block);
    std::memcpy(report, &filled, sizeof filled);
    return filled.position.fix_state;
}

bool TRKAPP_GetDefaultReportDestination(uint8_t* group) {
    if (g_use_fixed) {
        *group = g_fixed.report_default_group;
        return g_fixed.report_default;
    }
    TRKAPP_ReportDestination d{};
    TRKAPP_GetDefaultDestination(&d);
    *group = d.flag;
    return d.low != 0;
}

bool TRKAPP_GetTableFirstIndex(uint32_t table, uint16_t* first) {
    if (g_use_fixed) {
        *first = g_fixed.first_index;
        return table != 0x019C || g_fixed.zone_table;
    }
    *first = 0;
    if (!DB_RangesReady()) return false;
    if (table == 0x019C) {
        *first = DB_RangeAFirst();
        return true;
    }
    if (table == 0x01AA) {
        *first = DB_RangeBFirst();
        return true;
    }
    return false;
}

bool TRKAPP_IsRecordUsable(uint16_t index) {
    if (g_use_fixed) return g_fixed.record_usable;
    return DB_CheckEntry01AA(index);
}

void TRKAPP_SetDialOpsForTest(const TRKAPP_DialOpsAnswers* answers) {
    g_fixed = *answers;
    g_use_fixed = true;
}

void TRKAPP_OpsDialResetForTest(void) {
    g_fixed = TRKAPP_DialOpsAnswers{};
    g_use_fixed = false;
}

const TRKAPP_DialOpsAnswers* TRKAPP_DialOpsForTest(void) { return g_use_fixed ? &g_fixed : nullptr; }

}  // extern "C"
