// Non-fatal error reports.
//
// Until the persistent error log is set up, reports are kept in a small
// buffer in order, each with the time it was raised; once the log installs
// its sink they are handed over oldest first and later reports go straight to
// the sink. When the sink is the persistent error log, each report becomes a
// tag-8 record with a back trace taken from the report's own frame (reports
// from the buffer have none). A report never blocks and never fails its
// caller.
#include <array>
#include <cstdio>

#include "hal/hal_cpu.h"
#include "plat/hooks.h"
#include "system/os_heap.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/syserr_log.h"

namespace {

std::array<SYSERR_EarlyReport, SYSERR_EARLY_REPORTS> g_early;
unsigned g_early_count;
unsigned g_early_dropped;
SYSERR_ReportSink* g_sink;

// The last few reports, for test inspection and the console.
constexpr unsigned kRecent = 16;
std::array<SYSERR_EarlyReport, kRecent> g_recent;
unsigned g_recent_total;

class IrqGuard {
public:
    IrqGuard() : old_(HAL_DisableInterrupts()) {}
    ~IrqGuard() { HAL_RestoreInterrupts(old_); }
    IrqGuard(const IrqGuard&) = delete;
    IrqGuard& operator=(const IrqGuard&) = delete;

private:
    uint32_t old_;
};

}  // namespace

extern "C" uint32_t SYSERR_Report(uint32_t code, uint32_t caller, uint32_t aux1, uint32_t aux2) {
    const SYSERR_EarlyReport r{code, caller, aux1, aux2, OS_GetTimeUs()};
    SYSERR_ReportSink* sink;
    {
        IrqGuard guard;
        g_recent[g_recent_total % kRecent] = r;
        ++g_recent_total;
        sink = g_sink;
        if (sink == nullptr) {
            if (g_early_count < g_early.size()) {
                g_early[g_early_count++] = r;
            } else {
                ++g_early_dropped;
            }
        }
    }
    // The board's boot log (the simulator's console) shows every report.
    char line[64];
    std::snprintf(line, sizeof line, "error report %u (%u, %u)", static_cast<unsigned>(code),
                  static_cast<unsigned>(aux1), static_cast<unsigned>(aux2));
    PLAT_BootLog(line);
    if (sink == &SYSERR_LogReportSink) {
        // The persistent log: a tag-8 record with the back trace from here.
        uint32_t trace[SYSERR_BACKTRACE_MAX];
        const uint32_t n = OS_StackWalk(__builtin_frame_address(0), trace, SYSERR_BACKTRACE_MAX);
        SYSERR_LogAppendReport(&r, trace, n);
    } else if (sink != nullptr) {
        sink(&r);
    }
    return code;
}

extern "C" void SYSERR_SetReportSink(SYSERR_ReportSink* sink) {
    // Reports raised while the buffer is handed over join its end, so the
    // sink sees every report in the order raised.
    for (unsigned i = 0;; ++i) {
        SYSERR_EarlyReport r;
        {
            IrqGuard guard;
            if (sink == nullptr || i >= g_early_count) {
                g_sink = sink;
                if (sink != nullptr) g_early_count = 0;
                return;
            }
            r = g_early[i];
        }
        sink(&r);
    }
}

extern "C" unsigned SYSERR_EarlyReportCount(void) { return g_early_count; }

extern "C" const SYSERR_EarlyReport* SYSERR_EarlyReportAt(unsigned index) {
    return index < g_early_count ? &g_early[index] : nullptr;
}

extern "C" unsigned SYSERR_EarlyReportsDropped(void) { return g_early_dropped; }

extern "C" unsigned SYSERR_RecentCount(void) {
    return g_recent_total < kRecent ? g_recent_total : kRecent;
}

extern "C" const SYSERR_EarlyReport* SYSERR_RecentAt(unsigned index) {
    const unsigned n = SYSERR_RecentCount();
    if (index >= n) {
        return nullptr;
    }
    return &g_recent[(g_recent_total - n + index) % kRecent];
}

extern "C" void SYSERR_ResetForTest(void) {
    g_early_count = 0;
    g_early_dropped = 0;
    g_sink = nullptr;
    g_recent_total = 0;
}
