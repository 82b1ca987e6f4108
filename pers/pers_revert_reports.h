// Revert-channel position reports: analog (FFSK) position reports sent on
// the revert channel of the current conventional channel. A client's
// request waits in a four-slot table while the location service produces a
// position; the report builder then hands the report to call processing as
// a channel operation whose progress comes back as 0x1420. The module also
// keeps the link's report settings (database 1 table 0x145) and answers the
// short requests received over the air. "PERS task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "callproc/context/cp_data_tx.h"
#include "location/gps/gps_driver.h"
#include "system/os_task.h"

struct OS_Message;

inline constexpr uint16_t PERS_MSG_REPORT_PROGRESS = 0x1420;
inline constexpr uint16_t PERS_MSG_REPORT_REFUSED = 0x1421;
inline constexpr uint16_t PERS_MSG_ANSWER_DUE = 0x1422;
inline constexpr uint16_t PERS_MSG_QUERY_TEXT = 0x1423;
inline constexpr uint16_t PERS_MSG_POSITION_FOR_SLOT = 0x2405;
inline constexpr uint16_t PERS_EVT_LINK_FLAG_A = 0x2C55;

inline constexpr uint32_t PERS_PARAM_REVERT_ENTRY = 0x014502;
inline constexpr uint32_t PERS_PARAM_REPORT_TIMING = 0x014509;
inline constexpr uint32_t PERS_PARAM_DEFAULT_HEADER = 0x01450B;
inline constexpr uint32_t PERS_PARAM_REVERT_MODE = 0x014510;
inline constexpr uint32_t PERS_PARAM_ANSWER_DELAY = 0x014511;
inline constexpr uint32_t PERS_PARAM_FLAG_14514 = 0x014514;
inline constexpr uint32_t PERS_PARAM_FLAG_14515 = 0x014515;

inline constexpr uint32_t PERS_REPORT_SLOTS = 4;        // slot 3 only answers refusals
inline constexpr uint32_t PERS_REPORT_REFUSAL_SLOT = 3;
inline constexpr uint32_t PERS_REPORT_HEADER_BYTES = 8;
inline constexpr uint32_t PERS_REPORT_SHORT = 17;
inline constexpr uint32_t PERS_REPORT_LONG = 19;
inline constexpr uint16_t PERS_REVERT_NONE = 0xFFFF;
inline constexpr uint32_t PERS_REPORT_TIMING_DEFAULT = 500;
inline constexpr uint32_t PERS_QUERY_TIMEOUT_MS = 20000;
inline constexpr uint32_t PERS_SHORT_DATA_MAX = 14;  // a query text forwarded as 0x1423
inline constexpr uint32_t PERS_ERR_NO_HEADER = 458;

// Slot states.
inline constexpr uint32_t PERS_SLOT_FREE = 0;
inline constexpr uint32_t PERS_SLOT_QUEUED = 1;
inline constexpr uint32_t PERS_SLOT_STARTED = 2;
inline constexpr uint32_t PERS_SLOT_RUNNING = 3;
inline constexpr uint32_t PERS_SLOT_FAILED = 4;
inline constexpr uint32_t PERS_SLOT_DONE = 5;

// Progress codes of 0x1420.
inline constexpr uint32_t PERS_PROGRESS_STARTED = 0;
inline constexpr uint32_t PERS_PROGRESS_FAILED = 1;
inline constexpr uint32_t PERS_PROGRESS_DONE = 2;
inline constexpr uint32_t PERS_PROGRESS_ABORTED = 3;

// Call processing's context ends of a report.
inline constexpr uint32_t PERS_END_REPORT_FAILED = 8;
inline constexpr uint32_t PERS_END_REPORT_DONE = 9;

// Called once with 1 (done) or 0 (failed).
typedef void PERS_RequestCompletion(uint8_t flag);
// The report builder a request runs once its position is there.
typedef void PERS_ReportBuilder(const LOC_PositionRecord* position, CP_ProgressOp* const* ops, uint32_t kind,
                                uint8_t long_form, uint8_t has_header, const uint8_t* header);

// One client slot (28 bytes).
struct PERS_ReportSlot {
    uint32_t state;
    OS_Fn32<PERS_RequestCompletion> completion;
    OS_Fn32<PERS_ReportBuilder> builder;
    uint32_t kind;
    uint8_t long_form;
    uint8_t has_header;
    uint8_t header[PERS_REPORT_HEADER_BYTES];
    uint8_t unused[2];
};
static_assert(sizeof(PERS_ReportSlot) == 28);
static_assert(offsetof(PERS_ReportSlot, header) == 18);

extern "C" {
// ---- requests
void PERS_StartRequest(PERS_RequestCompletion* completion, uint32_t kind, uint32_t long_form, uint32_t has_header,
                       const uint8_t* header);
void PERS_QueueRequest(PERS_RequestCompletion* completion, PERS_ReportBuilder* builder, uint32_t kind,
                       uint32_t long_form, uint32_t has_header, const uint8_t* header);
// The location service's answer to 0x2405 (any task): posts PERS_StartSlot.
void PERS_PostPositionForSlot(const LOC_PositionRecord* record);
void PERS_StartSlot(const LOC_PositionRecord* record);
void PERS_SendRevertReport(const LOC_PositionRecord* position, CP_ProgressOp* const* ops, uint32_t kind,
                           uint8_t long_form, uint8_t has_header, const uint8_t* header);
void PERS_HandleRequestProgress(OS_Message* msg);  // 0x1420 {u16 slot at 8, u32 code at 12}
void PERS_HandleRequestRefused(OS_Message* msg);   // 0x1421 {u16 slot at 8}
void PERS_HandleAnswerDue(OS_Message* msg);        // 0x1422

// ---- the FFSK message layer's link service
// Received FFSK data of the link path: non-zero when a branch took it.
uint32_t PERS_HandleShortData(const uint8_t* data, uint32_t length, uint32_t type, uint32_t subtype);
void PERS_LoadRevertReportConfig(void);
uint32_t PERS_LinkServiceTake(const uint8_t* text, uint32_t length, uint32_t type, uint32_t subtype);
void PERS_LinkServiceLoadConfig(void);
// Installs the two above as the FFSK message layer's link service.
void PERS_RegisterLinkService(void);

// ---- queries
uint16_t PERS_GetRevertChannel(uint8_t* flag);
uint32_t PERS_GetReportTiming(void);
uint32_t PERS_GetAnswerDelay(void);
uint32_t PERS_GetQueryTimeout(void);
const char* PERS_GetDefaultHeader(void);
bool PERS_IsReportKindZero(void);

// ---- tests
const PERS_ReportSlot* PERS_GetReportSlotForTest(uint32_t slot);
// The received-request flags: bit 0 flag A, bit 1 flag B.
uint32_t PERS_GetLinkFlagsForTest(void);
// Stands in for CP_EndContext (null: the real one).
void PERS_SetEndContextForTest(bool (*end)(uint32_t reason));
void PERS_RevertReportsResetForTest(void);
}
