// Over-the-air programming event log (see the header).
#include "otap/otap_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "otap/otap_datagram.h"
#include "otap/otap_file.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

OTAP_Logger* g_logger = nullptr;

// Reads the threshold straight from its file, without the logger. A file that is absent or shorter
// than 4 bytes gives "log nothing", and a stored value above 3 is cut to 3.
uint32_t StoredLevel() {
    char path[OTAP_PATH_BYTES];
    OTAP_LogFilePath("level", path, sizeof path);
    FS_FileHandle* h = nullptr;
    if (FS_Open(&h, path) != FS_RESULT_OK || h == nullptr) return OTAP_LOG_NONE;
    uint8_t b[4];
    const bool read = OTAP_ReadExact(h, b, sizeof b);
    FS_Close(&h);
    if (!read) return OTAP_LOG_NONE;
    const uint32_t level = be::Get32(b);
    return level > OTAP_LOG_NONE ? OTAP_LOG_NONE : level;
}

// Common end of the print functions. The threshold is compared under the mutex, which also keeps
// the lines of two tasks from mixing in the file.
void WriteLine(OTAP_Logger* logger, uint32_t level, const char* format, va_list args) {
    if (logger == nullptr) return;
    if (!cyg_mutex_lock(&logger->mutex)) return;
    if (level >= logger->level) {
        char line[OTAP_LOG_LINE_BYTES];
        // At most 125 characters and a terminator are stored, but the result is the length the
        // whole text would have had. A 200-character text returns 200, is reported, and is then
        // cut to 125 so that the newline lands at index 125.
        const int full = std::vsnprintf(line, 126, format, args);
        if (full > 127) SYSERR_Report(OTAP_ERR_LOG_LINE_LONG, SYSERR_HERE(), static_cast<uint32_t>(full), 0);
        uint32_t n = full < 0 ? 0 : static_cast<uint32_t>(full);
        if (n > 125) n = 125;
        line[n++] = '\n';
        OTAP_WriteSync(logger->file, reinterpret_cast<const uint8_t*>(line), n);
    }
    cyg_mutex_unlock(&logger->mutex);
}

void Write(OTAP_Logger* logger, uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Write(OTAP_Logger* logger, uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(logger, level, format, args);
    va_end(args);
}

}  // namespace

extern "C" {

OTAP_Logger* OTAP_GetLogger(void) { return g_logger; }

void OTAP_LogInit(void) {
    if (g_logger == nullptr) g_logger = OTAP_LogStart("system", StoredLevel());
}

// Returns null when the file cannot be opened. The caller owns the logger and ends it with
// OTAP_LogStop.
OTAP_Logger* OTAP_LogStart(const char* name, uint32_t level) {
    char path[OTAP_PATH_BYTES];
    OTAP_LogFilePath(name, path, sizeof path);
    FS_FileHandle* h = nullptr;
    if (OTAP_OpenOrCreateSync(&h, path) != FS_RESULT_OK || h == nullptr) return nullptr;
    FS_Seek(h, FS_Size(h));  // lines are appended across restarts
    auto* logger = static_cast<OTAP_Logger*>(OS_Calloc(1, sizeof(OTAP_Logger)));
    logger->file = h;
    logger->level = level;
    logger->startMs = OS_GetTimeUs() / 1000;
    cyg_mutex_init(&logger->mutex);
    // With threshold 3 the choice of text has no effect, since the start line has level 2 and is
    // not written.
    const char* what = level == 0   ? "all events"
                       : level == 2 ? "critical events only"
                                    : "normal and critical events";
    Write(logger, OTAP_LOG_CRITICAL, "Start logging [%s]", what);
    return logger;
}

void OTAP_LogStop(OTAP_Logger* logger) {
    if (logger == nullptr) return;
    // The last line needs both the file and the mutex, so it is written before they are closed and
    // destroyed.
    Write(logger, OTAP_LOG_CRITICAL, "Stop logging");
    FS_Close(&logger->file);
    cyg_mutex_destroy(&logger->mutex);
    OS_Free(logger);
}

void OTAP_LogShutdown(void) {
    OTAP_Logger* logger = g_logger;
    // The global pointer is cleared first, so prints that begin during the shutdown find no logger
    // and return.
    g_logger = nullptr;
    OTAP_LogStop(logger);
}

void OTAP_LogPrint(uint32_t level, const char* format, ...) {
    if (g_logger == nullptr) return;
    va_list args;
    va_start(args, format);
    WriteLine(g_logger, level, format, args);
    va_end(args);
}

void OTAP_LogPrintTo(OTAP_Logger* logger, uint32_t level, const char* format, ...) {
    if (logger == nullptr) return;
    va_list args;
    va_start(args, format);
    WriteLine(logger, level, format, args);
    va_end(args);
}

void OTAP_LogDatagram(uint32_t level, const char* prefix, const OTAP_Buffer* datagram) {
    // The level is tested here as well as in WriteLine, which spares the cost of formatting a dump
    // that would be dropped.
    if (g_logger == nullptr || level < g_logger->level || datagram == nullptr) return;
    const uint32_t prefixLength = static_cast<uint32_t>(std::strlen(prefix));
    if (prefixLength > 127) {
        SYSERR_Report(OTAP_ERR_LOG_PREFIX_LONG, SYSERR_HERE(), prefixLength, 0);
        return;
    }
    // "<prefix> <dump>" within a line's 125 characters.
    char dump[OTAP_LOG_LINE_BYTES];
    // A 10-character prefix gives size 115: prefix, space and 114 dump characters fill the 125
    // when the terminator takes the last byte. From 124 characters on, the size is 1.
    const uint32_t size = prefixLength < 124 ? 125 - prefixLength : 1;
    OTAP_DumpBuffer(datagram, dump, size);
    OTAP_LogPrint(level, "%s %s", prefix, dump);
}

// Stores the level for the next start and applies it to the running logger at once. The running
// logger changes even when the file cannot be written.
void OTAP_SetLogLevel(uint32_t level) {
    char path[OTAP_PATH_BYTES];
    OTAP_LogFilePath("level", path, sizeof path);
    FS_FileHandle* h = nullptr;
    if (OTAP_OpenOrCreateSync(&h, path) == FS_RESULT_OK && h != nullptr) {
        uint8_t b[4];
        be::Put32(b, level);
        OTAP_WriteAtSync(h, 0, b, sizeof b);
        FS_Close(&h);
    }
    if (g_logger != nullptr) g_logger->level = level;
}

uint32_t OTAP_GetLogLevel(void) { return g_logger != nullptr ? g_logger->level : StoredLevel(); }
}
