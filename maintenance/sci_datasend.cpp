// The serial command interface's short data over the FFSK link (see the
// header).
#include "maintenance/sci_datasend.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_tx.h"
#include "data_services/rds_hold.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_services.h"
#include "data_services/sdm_send.h"
#include "maintenance/sci_link.h"
#include "maintenance/sci_transparent.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kValueDigits = 2;
constexpr uint32_t kAddressChars = 8;
constexpr uint32_t kAddressedHead = 3;  // type digit and two subtype digits before the address
constexpr uint32_t kSlotHead = 3;       // "s" and two length digits
constexpr char kEmptyShortData[] = "s002D";
constexpr char kSendFailedEvent = 0x02;

// Ends the data send's channel context, when it is the current one.
void EndTransaction() {
    if (CP_GetContextType() == SCI_DATA_SEND_KIND) CP_EndContext(SCI_DATA_SEND_KIND);
}

void Failed() {
    SCI_SendEventFrame(kSendFailedEvent, SCI_ABSENT, SCI_ABSENT);
    EndTransaction();
}

// The message-send service's outcome.
void OutcomeAccepted(uint32_t) {}
void OutcomeRefused(uint32_t) { EndTransaction(); }
void OutcomeSent(uint32_t awaited) {
    if (awaited == 0) EndTransaction();  // otherwise the acknowledgement's outcome ends it
}
void OutcomeFailed(uint32_t) { Failed(); }
void OutcomeEnded(uint32_t) { EndTransaction(); }
constexpr RDS_ResultCallbacks kOutcome{OutcomeAccepted, OutcomeRefused, OutcomeSent, OutcomeFailed, OutcomeEnded};

// The transaction: at its start the job's bytes go to the message-send
// service; a busy service ends it at once.
void TransactionStarted(void* extra, uint32_t) {
    const auto* job = static_cast<const uint8_t*>(extra);
    if (job == nullptr) {
        EndTransaction();
        return;
    }
    const uint32_t value = be::Get32(job + 1);
    const uint32_t length = be::Get32(job + 5);
    if (!SDM_SendFromSerialCommand(job[0] != 0 ? 1 : 0, value, length, job + SCI_DATA_JOB_HEAD, &kOutcome)) {
        EndTransaction();
    }
}

// Ended by anyone but itself, or dropped before its start: the send was
// aborted.
void TransactionEnded(uint32_t, uint32_t, void*, uint32_t reason) {
    if (reason != SCI_DATA_SEND_KIND) SCI_SendEventFrame(kSendFailedEvent, SCI_ABSENT, SCI_ABSENT);
}
void TransactionDropped(uint32_t, uint32_t, void*) { SCI_SendEventFrame(kSendFailedEvent, SCI_ABSENT, SCI_ABSENT); }

constexpr CP_DataTransactionCallbacks kTransaction{
    TransactionStarted, TransactionEnded, nullptr, nullptr, TransactionDropped, nullptr, nullptr, nullptr};

uint32_t StartSend(SCI_Context* c, bool addressed, uint32_t length, const char* payload) {
    if (!c->conventional) return SCI_NOT_ALLOWED;
    if (SDM_GetSendState() == 0) return SCI_NOT_ALLOWED;
    if (SCI_GetTransparentState() == SCI_TS_SENDING) return SCI_BUSY;
    if (!SDM_IsLinkFree()) return SCI_BUSY;
    uint32_t value = 0;
    if (!UTIL_ParseHexN(kValueDigits, payload, &value)) return SCI_BAD_PARAMETER;
    SIG_FfskSetMonitor(1);
    SCI_SetTransparentState(SCI_TS_ATTACHING);

    const char* data = payload + kValueDigits;
    const uint32_t n = length - kValueDigits;  // the table's minimum leaves the address in every case
    auto* job = static_cast<uint8_t*>(OS_Malloc(SCI_DATA_JOB_HEAD + n));
    job[0] = addressed ? 1 : 0;
    be::Put32(job + 1, value);
    be::Put32(job + 5, n);
    std::memcpy(job + SCI_DATA_JOB_HEAD, data, n);

    char unit[kAddressChars + 1] = {};
    std::memcpy(unit, data + (addressed ? kAddressedHead : 0), kAddressChars);
    const uint16_t channel = SDM_FormatUnitNumber(2, 0, unit, CP_GetCurrentChannel());
    CP_SubmitDataTransaction(channel, SCI_DATA_SEND_KIND, SCI_DATA_SEND_USER1, SCI_DATA_SEND_USER2, job,
                             &kTransaction);
    return SCI_OK;
}

}  // namespace

extern "C" {

uint32_t SCI_CmdSendShortData(SCI_Context* c, uint32_t length, const char* payload) {
    return StartSend(c, false, length, payload);
}

uint32_t SCI_CmdSendData(SCI_Context* c, uint32_t length, const char* payload) {
    return StartSend(c, true, length, payload);
}

void SCI_WriteShortData(SCI_Context* c, bool payload_only) {
    const bool first = SDM_GetReceiveSlotFill(SDM_GetReceiveSlot(0)) > kSlotHead;
    uint8_t* slot = SDM_GetReceiveSlot(first ? 0 : 1);
    const char* text = reinterpret_cast<const char*>(slot);
    uint32_t n = 0;
    if (SDM_GetReceiveSlotFill(slot) <= 2 || (SDM_ParseStatusTextTo(text, &n) && n == 0)) {
        SCI_WriteRaw(c, kEmptyShortData, sizeof kEmptyShortData - 1);
        SCI_WriteLineEnd(c);
    } else if (SDM_ParseStatusTextTo(text, &n) && n <= SCI_SHORT_DATA_MAX) {
        if (payload_only) {
            SCI_WriteRaw(c, text + kSlotHead, n);
        } else {
            char sum[2];
            UTIL_FormatHexFixed(UTIL_Checksum8(n + kSlotHead, slot), 2, sum);
            SCI_WriteRaw(c, text, n + kSlotHead);
            SCI_WriteRaw(c, sum, sizeof sum);
        }
        SCI_WriteLineEnd(c);
    }
    // A length field that does not parse or is too long sends nothing; the
    // slot is released in every case so that the next message can come.
    if (first) {
        SDM_ReleaseFirstSlot();
    } else {
        SDM_CancelWait();
    }
}

uint32_t SCI_QueryShortData(SCI_Context* c) {
    if (!c->conventional) return SCI_NOT_ALLOWED;
    SCI_WriteShortData(c, SCI_GetReportSwitches()->raw_short_data);
    return SCI_OK;
}

void SCI_ReportShortData(void) {
    SCI_Context* c = SCI_GetContext();
    if (c == nullptr || c->transparent || !SCI_GetReportSwitches()->short_data || !SCI_ReportsAllowed()) return;
    SCI_WriteShortData(c, false);
    if (!SCI_GetReportSwitches()->raw_short_data) SCI_WritePrompt(c);
}

}  // extern "C"
