// The radio data services' least forms for call processing and analog
// signalling (see the header).
#include "data_services/rds_transfer.h"
#include "data_services/rds_channel.h"

#include <cstring>

#include "callproc/context/cp_list_reports.h"
#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_session.h"
#include "data_services/rds_data_mode.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_emg_switch.h"
#include "data_services/rds_hold.h"
#include "data_services/rds_runner.h"
#include "data_services/rds_services.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// Forwards aborts, resets and transaction starts to the send service, the session runner and the
// service dispatcher, and records in one log the dials and list operations that it does not carry
// out. The functions share that log, the network of the last selected channel, a machine state
// that is non-zero only when the test setter makes it so, and a registry of DTMF clients in which
// the index is the handle. Channel words go through a call message, so the scan word changes in
// the "PERS task"; the other functions act directly in their caller's context.
struct DtmfClient {
    uint8_t used;
    uint32_t client;
    const RDS_DtmfCallbacks* callbacks;
};

// Zero would read as channel 0 or item 0, so these fields start at their "none" values. The static
// initialiser and the reset both use this, which keeps the two starting states equal.
constexpr RDS_ChannelLog EmptyLog() {
    RDS_ChannelLog log{};
    log.selected_channel = 0xFFFF;
    log.last_activity_channel = 0xFFFF;
    log.pending_item = 0xFFFFFFFF;
    return log;
}

RDS_ChannelLog g_log = EmptyLog();
// Kept when the selection is cleared, so selecting a channel of the same network again counts no
// restart.
uint16_t g_network = 0xFFFF;
uint32_t g_machine_state = 0;
DtmfClient g_dtmf[RDS_DTMF_CLIENTS] = {};

// The report service's step in the "PERS task".
void ChannelWordCall(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    const uint16_t channel = be::Get16(p);
    const uint16_t word = be::Get16(p + 2);
    g_log.channel_words++;
    // A word for a non-zero channel forgets the scan word, so the next non-zero word on channel 0
    // counts as changed even if it is the old one. Channel 0 with word 5 twice, channel 3, then
    // channel 0 with 5 again gives two scan reports, not one.
    if (channel != 0) {
        g_log.scan_word = 0;
    } else if (word != g_log.scan_word) {
        g_log.scan_word = word;
        g_log.scan_reports++;
    }
}

// Checks the send and the session separately, so a pending send does not keep a running session
// from being aborted as well.
bool AbortRunning() {
    bool any = false;
    if (SDM_IsSendPending()) {
        SDM_AbortSend();
        any = true;
    }
    if (RDS_IsTransactionActive()) {
        RDS_AbortTransaction();
        any = true;
    }
    return any;
}

}  // namespace

extern "C" {

// ---- channel notes

void RDS_NoteSelectedChannel(uint16_t channel, uint32_t word) {
    g_log.selected_channel = channel;
    g_log.selected_valid = 1;
    // Stays 0xFFFF if the lookup writes nothing. As g_network also starts at 0xFFFF, the first
    // selection that finds a network counts as a restart.
    uint16_t network = 0xFFFF;
    DB_LookupEntry0105(channel, &network);
    if (network != g_network) {
        g_network = network;
        g_log.network_restarts++;
    }
    RDS_OnChannelEntry(channel, word);
}

void RDS_ClearSelectedChannel(void) {
    // Only the validity goes; the log still holds the last channel number.
    g_log.selected_valid = 0;
    RDS_InvalidatePersonality();
}
void RDS_OnHeldChannelA(void) { g_log.held_steps[0]++; }
void RDS_OnHeldChannelB(void) { g_log.held_steps[1]++; }
void RDS_OnHeldChannelC(void) { g_log.held_steps[2]++; }
bool RDS_IsSpecialContextActive(void) { return g_machine_state == 2 || g_machine_state == 12; }
bool RDS_IsChannelBoundType(uint32_t context_type) { return context_type == 31; }

// ---- sends and transactions

void SDM_AbortSend(void) {
    // The hold is taken off in any state, but the machine is reset only while it sends or waits,
    // so an abort in another state does not reset it.
    SDM_SetSendHeld(false);
    if (SDM_IsSendActive()) SDM_ResetToIdle();
}

void SDM_Reset(uint32_t /*zero*/) { SDM_AbortSend(); }
uint32_t SDM_CheckAbort(uint32_t value) { return value; }

// The data send router's transaction request (16 bytes: the session header)
// is a session of the runner without a parameter block.
bool RDS_StartTransaction(const uint8_t* request) {
    // The session request is longer than the header, and the zeros behind the copied 16 bytes are
    // what says that there is no parameter block.
    uint8_t session[RDS_SESSION_REQUEST_BYTES] = {};
    std::memcpy(session, request, RDS_SESSION_HEADER_BYTES);
    if (!RDS_StartSession(session)) return false;
    g_log.transactions_started++;
    return true;
}

void RDS_AbortTransaction(void) { RDS_AbortSession(); }
void RDS_ResetTransaction(void) { RDS_ResetSession(); }

// Stops the running work but keeps the log, the network and the DTMF registry, which only
// RDS_ResetChannelLeastForms clears.
void RDS_ResetModule(void) {
    SDM_AbortSend();
    RDS_ResetTransaction();
    g_machine_state = 0;
    RDS_TransferResetModule();  // the analog transfers
}

uint32_t RDS_GetServiceMachineState(void) { return g_machine_state; }
bool RDS_ScanOverride(void) { return false; }

void RDS_SetServiceMachineStateForTest(uint32_t state) { g_machine_state = state; }

// Returns 1 if contexts were cancelled or a service was aborted. The stop of the data session runs
// first and does not count in the result.
uint8_t RDS_StopAllWork(void) {
    CP_StopDataSession();
    const bool busy = CP_CancelBusyContexts();
    const bool aborted = RDS_AbortServices(0) != 0;
    return busy || aborted ? 1 : 0;
}

uint8_t RDS_AbortServices(uint32_t flag) {
    // Each result is stored before the results are combined; with the calls inside the ||
    // expression, the first true one would skip the later aborts.
    const bool removed = CP_RemoveClearableContexts();
    const bool aborted = AbortRunning();
    const bool services = RDS_AbortAllServices(flag);
    return removed || aborted || services ? 1 : 0;
}

// A channel operation that the emergency's switch waits for has come up or
// failed: the switch requests its channel-bound context again.
void RDS_ContinueAfterOperation(void) { RDS_RevertAfterSwitch(); }

uint16_t RDS_OnChannelActivityUp(uint16_t channel, uint32_t /*overlay*/) {
    g_log.activity_ups++;
    g_log.last_activity_channel = channel;
    return channel;
}

void RDS_PostChannelWord(uint16_t channel, uint16_t word) {
    // The payload is the channel at byte 0 and the word at byte 2, both big-endian, as
    // ChannelWordCall reads them. It must be filled before the send.
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, ChannelWordCall, 4));
    be::Put16(p, channel);
    be::Put16(p + 2, word);
    OS_SendCallMsg(OS_TASK_PERS);
}

bool RDS_CallSend8129(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }  // no configured items
void RDS_ClearPendingItem(void) { g_log.pending_item = 0xFFFFFFFF; }
void RDS_RestartPendingItem(uint32_t item) { g_log.pending_item = item; }

uint32_t SDM_ParseStatusText(const char* text) {
    uint32_t value = 0;
    // Text that does not parse and a valid status of zero both give 0, so a caller that must tell
    // them apart needs SDM_ParseStatusTextTo.
    return SDM_ParseStatusTextTo(text, &value) ? value : 0;
}

bool SDM_IsSendActive(void) {
    const uint32_t s = SDM_GetSendState();
    return s == SDM_STATE_SENDING || s == SDM_STATE_WAITING;
}

// ---- dials and DTMF transactions

bool RDS_StartDial(uint32_t, uint32_t, uint32_t, const char*, uint32_t, uint32_t, uint32_t, RDS_DialNotice*,
                   RDS_DialDone*) {
    // Neither the notice nor the completion is called, so the false return is the caller's only
    // sign that the dial has ended.
    g_log.dials_refused++;
    return false;
}

bool RDS_StartKeypadSender(uint32_t, uint32_t, uint32_t, RDS_DialNotice*, RDS_DialDone*) {
    g_log.dials_refused++;
    return false;
}

uint8_t RDS_StartDtmfTransaction(uint32_t client, const RDS_DtmfCallbacks* callbacks, uint32_t /*zero*/,
                                 const uint8_t* record, uint32_t value, uint8_t flag) {
    uint8_t h = 0;
    while (h < RDS_DTMF_CLIENTS && g_dtmf[h].used != 0) ++h;
    // The first free entry is taken. With all four in use nothing is posted, and the caller gets
    // RDS_NO_HANDLE.
    if (h == RDS_DTMF_CLIENTS) return RDS_NO_HANDLE;
    g_dtmf[h] = DtmfClient{1, client, callbacks};
    struct {
        OS_Message header;
        uint8_t body[28];
    } m{};
    m.header = OS_Message{sizeof m, RDS_MSG_DTMF_TRANSACTION, OS_MSG_KIND_QUEUED};
    be::Put32(m.body, value);
    // Handle 2 with flag 3 gives 0x00C00002: the handle in the low bits, then bits 22 and 23.
    be::Put32(m.body + 4, h | uint32_t{flag & 1u} << 22 | uint32_t{(flag >> 1) & 1u} << 23);
    std::memcpy(m.body + 8, record, RDS_DTMF_RECORD_BYTES);
    OS_PostMessage(OS_TASK_CP, &m.header);
    return h;
}

void RDS_EndDtmfTransaction(uint8_t handle) {
    // The range check lets a caller pass RDS_NO_HANDLE without effect. The entry is free for the
    // next client at once, and the "CP task" is not told.
    if (handle < RDS_DTMF_CLIENTS) g_dtmf[handle] = DtmfClient{};
}

// ---- lists and reports

bool RDS_SelectList(uint16_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    g_log.list_calls++;
    return true;
}
void RDS_RefreshReportEntry(void) { g_log.list_calls++; }
void RDS_ReportListResult(uint32_t result, uint32_t) {
    g_log.list_calls++;
    g_log.last_list_result = result;
}
void RDS_OpenReportList(uint32_t) { g_log.list_calls++; }
void RDS_ShowReportEntry(uint32_t, uint32_t) { g_log.list_calls++; }
void RDS_ReportListCommand(uint32_t, uint32_t) { g_log.list_calls++; }

char TONE_CharFromDigit(uint32_t code) { return RDS_DigitChar(code); }

const RDS_ChannelLog* RDS_GetChannelLog(void) {
    // The slot mode bits are fetched only here, so they are as fresh as the last call. The pointer
    // is to the live log, whose other fields go on changing.
    g_log.slot_mode_bits = RDS_GetSlotModeBits();
    return &g_log;
}

void RDS_ResetChannelLeastForms(void) {
    g_log = EmptyLog();
    g_network = 0xFFFF;
    g_machine_state = 0;
    std::memset(g_dtmf, 0, sizeof g_dtmf);
}

}  // extern "C"

