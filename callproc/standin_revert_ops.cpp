// Stand-in: the revert-channel operation and the data transaction, copied
// and recorded.
#include "callproc/standin_revert_ops.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {
CP_RevertOpCopy g_revert{};
bool g_have_revert = false;
CP_DataTxCopy g_data{};
bool g_have_data = false;
}  // namespace

extern "C" {

void CP_StartRevertOperation(const CP_RevertReport* report, CP_ProgressOp* const* ops) {
    g_revert = CP_RevertOpCopy{};
    g_revert.report = *report;
    const uint32_t n = report->length < CP_REVERT_COPY_MAX ? report->length : CP_REVERT_COPY_MAX;
    if (report->buffer) std::memcpy(g_revert.bytes, report->buffer.get(), n);
    if (report->header) std::memcpy(g_revert.header, report->header.get(), sizeof g_revert.header);
    g_revert.ops = ops;
    g_have_revert = true;
    STANDIN_Call("CP_StartRevertOperation", nullptr, report->channel, report->length);
}

void CP_StartDataTransaction(const CP_DataSendRecord* record, CP_ProgressOp* const* ops,
                             const CP_DataTxParams* params) {
    g_data = CP_DataTxCopy{*record, ops, *params};
    g_have_data = true;
    STANDIN_Call("CP_StartDataTransaction", nullptr, params->channel, record->length);
}

const CP_RevertOpCopy* CP_LastRevertOperationForTest(void) { return g_have_revert ? &g_revert : nullptr; }
const CP_DataTxCopy* CP_LastDataTransactionForTest(void) { return g_have_data ? &g_data : nullptr; }

void CP_RevertOpsResetForTest(void) {
    g_have_revert = false;
    g_have_data = false;
}
}
