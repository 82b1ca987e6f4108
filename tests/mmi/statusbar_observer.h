// Tests: the status-bar requests of the module under test appear in the
// stand-ins' call log (STANDIN_Count, hooks) while this object lives.
#pragma once

#include "gui/gui_statusbar.h"
#include "system/util_standin_log.h"

namespace statusbartest {

inline void ToStandinLog(const char* call, uint32_t value) { STANDIN_Call(call, nullptr, value); }

struct LogRequests {
    LogRequests() { GUI_SetStatusBarObserverForTest(ToStandinLog); }
    ~LogRequests() { GUI_SetStatusBarObserverForTest(nullptr); }
    LogRequests(const LogRequests&) = delete;
    LogRequests& operator=(const LogRequests&) = delete;
};

}  // namespace statusbartest
