// Over-the-air programming event log: trace lines appended to the file
// "ru/l/system" with a persistent verbosity threshold kept in "ru/l/level"
// (one big-endian u32). A line of level L is written when L >= the
// threshold: 0 detail, 1 normal events, 2 critical events; threshold 3
// writes nothing. Lines carry no time stamp and are at most 125 characters
// plus "\n".
// "FS_CLIENT task" and "PERS task" (a mutex serialises the writes; each
// write waits for the "FILESYSTEM task").
#pragma once

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "storage/fs_api.h"

inline constexpr uint32_t OTAP_LOG_ALL = 0;
inline constexpr uint32_t OTAP_LOG_NORMAL = 1;
inline constexpr uint32_t OTAP_LOG_CRITICAL = 2;
inline constexpr uint32_t OTAP_LOG_NONE = 3;
inline constexpr uint32_t OTAP_LOG_LINE_BYTES = 128;

// Error reports.
inline constexpr uint32_t OTAP_ERR_LOG_LINE_LONG = 215;
inline constexpr uint32_t OTAP_ERR_LOG_PREFIX_LONG = 277;

struct OTAP_Logger {
    FS_FileHandle* file;
    uint32_t level;
    uint64_t startMs;
    cyg_mutex_t mutex;
};

struct OTAP_Buffer;

extern "C" {
// Starts the global logger on "system" with the stored level (once).
void OTAP_LogInit(void);
OTAP_Logger* OTAP_LogStart(const char* name, uint32_t level);
void OTAP_LogStop(OTAP_Logger* logger);
// Stops and forgets the global logger.
void OTAP_LogShutdown(void);
void OTAP_LogPrint(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line into a logger of its own (one started with OTAP_LogStart).
void OTAP_LogPrintTo(OTAP_Logger* logger, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// "<prefix> <one-line dump>" of a unicast or broadcast datagram.
void OTAP_LogDatagram(uint32_t level, const char* prefix, const OTAP_Buffer* datagram);
void OTAP_SetLogLevel(uint32_t level);
uint32_t OTAP_GetLogLevel(void);
// The global logger (null while none runs).
OTAP_Logger* OTAP_GetLogger(void);
}
