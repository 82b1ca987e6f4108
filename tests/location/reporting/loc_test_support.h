// Helpers for the tests that drive location reporting: the engine and the
// protocol end fresh, and the send outcomes posted to the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "location/reporting/loc_engine.h"

namespace loctest {

// Engine and protocol end as before any start.
inline void Reset() {
    LOC_EngineResetForTest();
    LOC_LipResetForTest();
}

// The outcomes posted since the last reset: "LOC_PostEvent:code", and
// "LOC_EventReportResult:code" for event-report results.
inline std::vector<std::string> Posted() {
    const uint32_t* codes = nullptr;
    const uint32_t n = LOC_PostedEventsForTest(&codes);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i) {
        out.push_back(codes[i] >= 0x100 ? "LOC_EventReportResult:" + std::to_string(codes[i] - 0x100)
                                        : "LOC_PostEvent:" + std::to_string(codes[i]));
    }
    return out;
}

inline LOC_EngineTestState Engine() {
    LOC_EngineTestState s{};
    LOC_GetEngineStateForTest(&s);
    return s;
}

}  // namespace loctest
