// Stand-in until the report service is built: its list cursor as the list
// stepping of the stored entry record moves it.
#pragma once

#include <cstdint>

struct RDS_ReportListPosition {
    uint8_t index;  // the entry at the cursor
    uint8_t count;  // entries in the list
};

extern "C" {
// The service's cursor and count; tests set them through the pointer.
RDS_ReportListPosition* RDS_GetReportListPosition(void);
}
