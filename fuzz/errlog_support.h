// The error log's flash region as a model in memory for the error-log
// targets: programming only clears bits, an erase sets a sector to 0xFF,
// queued program jobs run when pumped. Also the whole walk over a log: the
// start on a RAM area, the flushes, a text and a report appended, the JSON
// rendering in chunks and the record count.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "fuzz_support.h"
#include "storage/flash.h"
#include "system/syserr.h"
#include "system/syserr_log.h"

namespace fuzz {

struct LogModel {
    std::vector<uint8_t> bytes;
    uint32_t shift = 10;
    uint32_t count = 4;
    std::deque<FLASH_ProgramJob*> queue;
};
inline LogModel g_log;

inline bool LogInside(uint32_t s, uint32_t o, uint32_t n) {
    return s < g_log.count && o <= (1u << g_log.shift) && n <= (1u << g_log.shift) - o;
}

inline const SYSERR_LogFlash* LogFlash() {
    static SYSERR_LogFlash flash;
    flash = SYSERR_LogFlash{
        [](uint32_t s, uint32_t o, uint32_t n, void* d) {
            if (!LogInside(s, o, n)) return false;
            std::memcpy(d, &g_log.bytes[(s << g_log.shift) + o], n);
            return true;
        },
        [](uint32_t s, uint32_t o, uint32_t n, const void* d) {
            if (!LogInside(s, o, n)) return false;
            const auto* src = static_cast<const uint8_t*>(d);
            for (uint32_t i = 0; i < n; ++i) g_log.bytes[(s << g_log.shift) + o + i] &= src[i];
            return true;
        },
        [](uint32_t s) {
            if (s >= g_log.count) return false;
            std::memset(&g_log.bytes[s << g_log.shift], 0xFF, 1u << g_log.shift);
            return true;
        },
        [](FLASH_ProgramJob* job) { g_log.queue.push_back(job); },
        g_log.count,
        g_log.shift,
    };
    return &flash;
}

// Sets the region's geometry and content (padded with erased bytes).
inline void SetLogRegion(uint32_t shift, uint32_t count, const uint8_t* data, size_t size) {
    g_log.shift = shift;
    g_log.count = count;
    g_log.bytes.assign(size_t{count} << shift, 0xFF);
    if (size != 0) std::memcpy(g_log.bytes.data(), data, std::min(size, g_log.bytes.size()));
    g_log.queue.clear();
}

// Runs the queued program jobs (each completion may queue the next).
inline void PumpLog() {
    for (uint32_t n = 0; !g_log.queue.empty(); ++n) {
        if (n > 10000) Finding("the error log's flushes do not end");
        FLASH_ProgramJob* job = g_log.queue.front();
        g_log.queue.pop_front();
        if (!LogFlash()->program(job->sector, job->offset, job->length, job->data.get())) {
            Finding("the error log queued a program outside its region");
        }
        job->done.get()(job);
    }
}

// One start of the log on area and its work afterwards.
inline void RunLog(void* area, uint32_t area_size, uint8_t zeroed) {
    SYSERR_ResetForTest();
    SYSERR_LogSetFlash(LogFlash());
    SYSERR_LogInit(area, area_size, zeroed);
    PumpLog();
    SYSERR_LogText("fuzz");
    const SYSERR_EarlyReport report{0xFFFFFFF0, 0x40001234, 1, 2, 0x123456789};
    const uint32_t trace[3] = {0x40001000, 0x40002000, 0x40003000};
    SYSERR_LogAppendReport(&report, trace, 3);
    PumpLog();
    (void)SYSERR_CountErrorRecords();
    // Every record renders within 2048 bytes: each call makes progress.
    static char buffer[2048];
    uint32_t state = 0;
    for (uint32_t calls = 0;; ++calls) {
        const uint32_t before = state;
        const bool done = SYSERR_RenderLogJson(&state, buffer, sizeof buffer);
        if (std::memchr(buffer, 0, sizeof buffer) == nullptr) Finding("rendered chunk not terminated");
        if (done) break;
        if (calls > 0 && state == before) Finding("rendering makes no progress");
    }
    SYSERR_LogResetForTest();
    SYSERR_LogSetFlash(nullptr);
}

}  // namespace fuzz
