// Non-fatal error reports.
//
// Until the persistent error log is set up, reports are kept in a small
// buffer in order, each with the time it was raised; once the log installs
// its sink they are handed over oldest first and later reports go straight to
// the sink. A report never blocks and never fails its caller.
#include <array>

#include "hal/hal_cpu.h"
#include "system/os_time.h"
#include "system/syserr.h"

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
    if (sink != nullptr) {
        sink(&r);
    }
    return code;
}

extern "C" void SYSERR_SetReportSink(SYSERR_ReportSink* sink) {
    unsigned n;
    {
        IrqGuard guard;
        g_sink = sink;
        n = (sink != nullptr) ? g_early_count : 0;
    }
    for (unsigned i = 0; i < n; ++i) {
        sink(&g_early[i]);
    }
    if (sink != nullptr) {
        IrqGuard guard;
        g_early_count = 0;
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
