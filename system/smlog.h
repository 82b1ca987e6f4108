// The event journal: records of the radio's operation by topic, written by
// producers into fixed pools of buffers and stored in a circular file per
// topic (or sent out of a serial port prefixed with the topic).
// Producers write from any task (the pools change under the scheduler
// lock); start and stop run in the "PERS task".
#pragma once

#include <cstdint>

#include "storage/fs_api.h"

struct PORT_Port;
struct SMLOG_LogType;

inline constexpr uint32_t SMLOG_HEADER_BYTES = 7;
inline constexpr uint32_t SMLOG_BUFFERS = 5;
inline constexpr uint32_t SMLOG_TYPES = 5;
inline constexpr uint8_t SMLOG_END_MARKER = 0xFF;
inline constexpr uint32_t SMLOG_ITEM_TYPE_MASK = 19;
inline constexpr uint32_t SMLOG_ITEM_ENABLED = 20;
inline constexpr uint32_t SMLOG_ITEM_DEFAULTS_APPLIED = 21;
inline constexpr uint32_t SMLOG_PARAM_MODE = 0x010933;
inline constexpr uint32_t SMLOG_PARAM_BAUD = 0x010935;
inline constexpr uint32_t SMLOG_PARAM_TYPES_0_1 = 0x010936;
inline constexpr uint32_t SMLOG_PARAM_TYPE_7 = 0x010937;
inline constexpr uint32_t SMLOG_PARAM_TYPE_6 = 0x010938;
inline constexpr uint32_t SMLOG_PARAM_TYPE_5 = 0x010939;
inline constexpr uint32_t SMLOG_PARAM_ENABLED = 0x01093A;
inline constexpr uint32_t SMLOG_DOWNLOAD_PORT_NONE = 12;

// Error codes.
inline constexpr uint32_t SMLOG_ERR_TYPE_RANGE_GET = 149;
inline constexpr uint32_t SMLOG_ERR_SERIAL_STATUS = 161;
inline constexpr uint32_t SMLOG_ERR_TYPE_RANGE_SET = 167;
inline constexpr uint32_t SMLOG_ERR_NOT_INITIALISED = 249;
inline constexpr uint32_t SMLOG_ERR_FILE_OPEN = 346;
inline constexpr uint32_t SMLOG_ERR_OPEN_RESULT = 375;
inline constexpr uint32_t SMLOG_ERR_CREATE_REFUSED = 391;
inline constexpr uint32_t SMLOG_ERR_BAD_STORE = 429;
inline constexpr uint32_t SMLOG_ERR_FLUSH_IDLE = 565;
inline constexpr uint32_t SMLOG_ERR_FLUSH_INACTIVE = 566;
inline constexpr uint32_t SMLOG_ERR_HEADER = 623;

struct SMLOG_RecordBuffer {
    uint64_t created_ms;
    SMLOG_RecordBuffer* next;
    const SMLOG_LogType* type;
    uint8_t* data;  // record size + 1 bytes: the record, then room for the end marker
    uint8_t overflow;
    uint8_t linked;  // on the pending list
};

struct SMLOG_TypeState;
typedef void SMLOG_WriteFunction(SMLOG_RecordBuffer* record);

struct SMLOG_LogType {
    uint16_t type;
    uint16_t version;
    uint16_t buffers;
    uint16_t record_size;  // the 7-byte header included
    uint32_t store_size;
    const char* name;
    const char* topic;
    SMLOG_TypeState* state;
    SMLOG_RecordBuffer* buffer_descriptors;
    uint8_t* data_areas;
};

struct SMLOG_TypeState {
    SMLOG_WriteFunction* write;
    FS_Request request;
    FS_FileHandle* file;
    SMLOG_RecordBuffer* free_list;
    SMLOG_RecordBuffer* pending_head;
    SMLOG_RecordBuffer* pending_tail;
    int32_t drops;  // -1 while an overflow record is on its way
    uint32_t position;
    uint8_t active;
    uint8_t flushing;
    uint8_t parity;
    uint8_t creating;  // a create request is out
};

typedef void SMLOG_StateCallback(uint32_t state);

extern "C" {
// The five log types, in table order: 7, 1, 5, 6, 3.
const SMLOG_LogType* SMLOG_GetLogType(uint32_t type);

SMLOG_RecordBuffer* SMLOG_BeginRecord(uint32_t type, uint8_t** cursor);
void SMLOG_PutU8(uint8_t** cursor, uint8_t value);
void SMLOG_PutBool(uint8_t** cursor, uint8_t flag);
void SMLOG_PutU16(uint8_t** cursor, uint16_t value);
void SMLOG_PutU16Alt(uint8_t** cursor, uint16_t value);
void SMLOG_PutU32(uint8_t** cursor, uint32_t value);
void SMLOG_PutEndMarker(uint8_t** cursor);
void SMLOG_PutDateTime(uint8_t** cursor, uint64_t uptime_ms);
void SMLOG_PutPosition(uint8_t** cursor);
void SMLOG_CommitRecord(SMLOG_RecordBuffer* record);

void SMLOG_Init(void);
bool SMLOG_IsEnabled(void);
uint32_t SMLOG_Enable(void);
void SMLOG_Disable(void);
void SMLOG_Stop(void);
uint8_t SMLOG_GetEnabledSetting(void);
void SMLOG_SetEnabledSetting(uint8_t value);
bool SMLOG_IsTypeEnabled(uint32_t type);
void SMLOG_SetTypeEnabled(uint32_t type, bool on);
uint32_t SMLOG_GetConfiguredLevel(void);
void SMLOG_SetOutputPort(PORT_Port* port);
void SMLOG_GetOutputPort(PORT_Port** port);
void SMLOG_RegisterStateCallback(SMLOG_StateCallback* callback);

// Internal steps, named for tests and diagnostics.
void SMLOG_FlushNext(const SMLOG_LogType* type);
// Starts the flush of every active log type whose records wait while no
// flush runs (records committed before the type's store was ready).
void SMLOG_FlushPending(void);
// The journal's download port function code: a documented least form,
// since nothing configures one: SMLOG_DOWNLOAD_PORT_NONE.
uint32_t SMLOG_GetDownloadPort(void);
void SMLOG_WriteToStore(SMLOG_RecordBuffer* record);
void SMLOG_WriteToPort(SMLOG_RecordBuffer* record);
void SMLOG_ReleaseRecord(SMLOG_RecordBuffer* record);
bool SMLOG_IsInitialised(void);
void SMLOG_ResetForTest(void);
// Starts the journal with one active type whose records go to write
// (benchmarks and tests of the producer path without a file system).
void SMLOG_StartForTest(uint32_t type, SMLOG_WriteFunction* write);
}
