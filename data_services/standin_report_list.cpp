// Stand-in until the report service is built: its list cursor and count.
#include "data_services/standin_report_list.h"

namespace {
RDS_ReportListPosition g_position{};
}

extern "C" RDS_ReportListPosition* RDS_GetReportListPosition(void) { return &g_position; }
