// Stand-in until call processing takes the start kind of the system type
// decision (8, 9, 10 or 11): the report is recorded.
#pragma once

#include <cstdint>

extern "C" {
void CP_ReportStartKind(uint32_t kind);
}
