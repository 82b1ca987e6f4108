// Stand-in until the radio data services take the trunked application's
// report records and transaction steps: the report record (404 bytes) that
// the call-info handling fills, its hand-over, the transaction lookup and
// completion, the reset, the record and pending-state steps and the service
// flags. Each call is recorded in the stand-ins' call log; the lookup
// answers what a test set (-1: none); the last record handed over is kept.
// "PERS task".
#pragma once

#include <cstddef>
#include <cstdint>

struct OS_Message;

// The report record, as far as the trunked application fills it.
struct RDS_ReportRecord {
    uint32_t header[2];
    uint32_t addrFormat;
    uint32_t addrValue;
    uint16_t zone;      // filled by the name lookup
    uint16_t channel;   // filled by the name lookup
    uint32_t extra;     // filled by the name lookup
    uint8_t value;
    uint8_t setFlag;
    uint8_t removedFlag;
    uint8_t data[180];
    uint8_t pad0;
    uint16_t value16;
    uint8_t presetLength;
    char presetName[15];
    uint8_t pad1[2];
    uint32_t statusNumber;
    uint32_t flags;
    uint8_t nameLength;
    char name[45];
    uint8_t addressTextLength;
    char addressText[11];
    uint8_t pad2[2];
    uint32_t kindCode;  // 2 for info kind 1, 1 for info kind 2, else 0
    uint8_t reserved[104];
};
static_assert(sizeof(RDS_ReportRecord) == 404);
static_assert(offsetof(RDS_ReportRecord, data) == 27);
static_assert(offsetof(RDS_ReportRecord, statusNumber) == 228);
static_assert(offsetof(RDS_ReportRecord, kindCode) == 296);

extern "C" {
// Builds and sends the data services' report from the record (the
// landed RDS_BuildReportRecord of rds_channel.h takes other arguments).
void RDS_BuildReportFromRecord(const RDS_ReportRecord* record);
// The transaction of two key bytes: its index, -1 when none.
int32_t RDS_FindTransaction(uint8_t a, uint8_t b);
void RDS_CompleteTransaction(int32_t index, uint32_t zero);
void RDS_Reset(uint32_t flag);
void RDS_HandleRecord(const OS_Message* msg);  // 0x2C2B
void RDS_PendingStep(void);
void RDS_SetServiceFlags(uint32_t flags);

// ---- tests
void RDS_SetTransactionForTest(int32_t index);
// The last record handed over (false before any).
bool RDS_LastReportForTest(RDS_ReportRecord* out);
void RDS_ReportsResetForTest(void);
}
