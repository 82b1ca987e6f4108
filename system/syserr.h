// Error reports and the fatal stop.
//
// SYSERR_Report is the non-fatal report: the caller carries on with a neutral
// default. SYSERR_Fatal is the fatal stop for broken invariants: it never
// returns.
// Any task or context: a report never blocks (it masks interrupts while it
// buffers); the fatal stop may be raised anywhere, traps included.
#pragma once

#include <cstdint>

extern "C" {
uint32_t SYSERR_Report(uint32_t code, uint32_t caller_address, uint32_t aux1, uint32_t aux2);
[[noreturn]] void SYSERR_Fatal(uint32_t code, uint32_t info, uint32_t caller_address);
}

// The return address of the current function as a 32-bit code address
// (the firmware is linked low, so code addresses fit in 32 bits).
#define SYSERR_CALLER() \
    (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0))))
// The address of the current point in the code.
#define SYSERR_HERE()                                                                   \
    ([]() __attribute__((noinline)) {                                                   \
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0))); \
    }())

// Reports raised before the persistent error log is set up are kept here, in
// order, with the time they were raised, and appended to the log once it
// exists. The buffer is bounded; reports beyond it are dropped and counted.
struct SYSERR_EarlyReport {
    uint32_t code;
    uint32_t caller;
    uint32_t aux1;
    uint32_t aux2;
    uint64_t time_us;
};
inline constexpr unsigned SYSERR_EARLY_REPORTS = 32;

// The sink that takes reports once the log exists (null = keep buffering).
typedef void SYSERR_ReportSink(const SYSERR_EarlyReport* report);
extern "C" {
// Installs the sink and hands it every buffered report, oldest first.
void SYSERR_SetReportSink(SYSERR_ReportSink* sink);
// Buffered reports not yet handed to a sink, and the count of dropped ones.
unsigned SYSERR_EarlyReportCount(void);
const SYSERR_EarlyReport* SYSERR_EarlyReportAt(unsigned index);
unsigned SYSERR_EarlyReportsDropped(void);
// Test aid: the most recent reports seen (by any path), newest last.
unsigned SYSERR_RecentCount(void);
const SYSERR_EarlyReport* SYSERR_RecentAt(unsigned index);
void SYSERR_ResetForTest(void);
}
