// The radio data services as call processing and analog signalling use
// them: channel notes, the message-send and transaction entry points, the
// work stops before a scan, the channel reports, dials, DTMF transactions
// and the report lists.
//
// These are least forms until the radio data services are built: each keeps
// the state its callers can observe (a send or transaction held, the
// selected channel, the reported scan word, the DTMF registry) and does what
// its callers rely on; sends, dials and list operations are only recorded.
#pragma once

#include <cstdint>

#include "data_services/rds_callreq.h"  // RDS_IsCallRequestBusy, SDM_RetryAfterChannelFree
#include "data_services/rds_data_mode.h"  // RDS_GetFlagAndValue, the data mode machine
#include "data_services/rds_source_slots.h"  // the slot mode bits
#include "data_services/rds_sig_config.h"
#include "data_services/sdm_send.h"

// What the least forms did (tests and diagnostics).
struct RDS_ChannelLog {
    uint16_t selected_channel;  // 0xFFFF none
    uint8_t selected_valid;
    uint32_t network_restarts;  // the selected channel's network changed
    uint32_t held_steps[3];     // RDS_OnHeldChannelA..C
    uint32_t transactions_started;
    uint32_t activity_ups;
    uint16_t last_activity_channel;
    uint32_t scan_word;        // stored by the report service (channel 0)
    uint32_t scan_reports;     // changed scan words reported
    uint32_t channel_words;    // channel words the report service took
    uint32_t pending_item;     // 0xFFFFFFFF none
    uint32_t dials_refused;
    uint32_t list_calls;
    uint32_t last_list_result;  // RDS_ReportListResult
    uint32_t slot_mode_bits;  // the request source slots' bits when read
};

struct RDS_DtmfCallbacks {
    void (*started)(uint32_t client);
    void (*failed)(uint32_t client, uint32_t result);
    void (*done)(uint32_t client);
    void (*progress_a)(uint32_t client);
    void (*progress_b)(uint32_t client);
};

inline constexpr uint16_t RDS_MSG_FFSK_SEND = 0x180A;
inline constexpr uint16_t RDS_MSG_DTMF_TRANSACTION = 0x180B;
inline constexpr uint32_t RDS_SEND_REQUEST_BYTES = 56;
inline constexpr uint32_t RDS_TRANSACTION_REQUEST_BYTES = 16;
inline constexpr uint32_t RDS_DTMF_RECORD_BYTES = 20;
inline constexpr uint32_t RDS_DTMF_CLIENTS = 4;
inline constexpr uint8_t RDS_NO_HANDLE = 0xFF;

extern "C" {
// ---- channel notes and held channels
// Call processing's selected channel (a selection entry): marks it valid and
// makes its personality current (`RDS_OnChannelEntry` with the word; 1 from a
// scan report, where a move between the list's members keeps the data mode).
void RDS_NoteSelectedChannel(uint16_t channel, uint32_t word);
// No selected channel: the personality record no longer belongs to one.
void RDS_ClearSelectedChannel(void);
void RDS_OnHeldChannelA(void);
void RDS_OnHeldChannelB(void);
void RDS_OnHeldChannelC(void);
bool RDS_IsSpecialContextActive(void);
bool RDS_IsChannelBoundType(uint32_t context_type);

// ---- message sends and transactions
// The message-send service's state and start are in sdm_send.h; an abort
// returns it to idle.
void SDM_AbortSend(void);
void SDM_Reset(uint32_t zero);
uint32_t SDM_CheckAbort(uint32_t value);
// The data send router's transaction: the session runner's start (the
// 16-byte session header, no parameter block), abort and reset.
bool RDS_StartTransaction(const uint8_t* request);  // RDS_TRANSACTION_REQUEST_BYTES
void RDS_AbortTransaction(void);
void RDS_ResetTransaction(void);
void RDS_ResetModule(void);
uint32_t RDS_GetServiceMachineState(void);
bool RDS_ScanOverride(void);
uint8_t RDS_StopAllWork(void);
// The dispatcher's abort of every service (RDS_AbortAllServices), after the
// clearable contexts are removed and a running send or session is aborted.
uint8_t RDS_AbortServices(uint32_t flag);
void RDS_ContinueAfterOperation(void);
uint16_t RDS_OnChannelActivityUp(uint16_t channel, uint32_t overlay);
void RDS_PostChannelWord(uint16_t channel, uint16_t word);
bool RDS_CallSend8129(uint32_t value, uint32_t code, uint32_t explicit_flag, uint32_t owner1, uint32_t owner2);
void RDS_ClearPendingItem(void);
void RDS_RestartPendingItem(uint32_t item);
// "s" and two hexadecimal digits -> their value; anything else 0.
uint32_t SDM_ParseStatusText(const char* text);
// True while the message-send service sends or waits (states 3, 4).
bool SDM_IsSendActive(void);

// ---- dials and DTMF transactions
typedef void RDS_DialNotice(uint32_t node, uint32_t sub_address, uint32_t value);
typedef void RDS_DialDone(uint32_t result);
bool RDS_StartDial(uint32_t kind, uint32_t node, uint32_t sub_address, const char* number, uint32_t option,
                   uint32_t count, uint32_t flags, RDS_DialNotice* notice, RDS_DialDone* completion);
bool RDS_StartKeypadSender(uint32_t node, uint32_t sub_address, uint32_t channel_word, RDS_DialNotice* notice,
                           RDS_DialDone* completion);
// Registers the client and posts 0x180B to the "CP task"; the handle, or
// RDS_NO_HANDLE when the registry is full. Bits 0 and 1 of `flag` are the
// two transmit flags (bits 22 and 23 of the handle word).
uint8_t RDS_StartDtmfTransaction(uint32_t client, const RDS_DtmfCallbacks* callbacks, uint32_t zero,
                                 const uint8_t* record, uint32_t value, uint8_t flag);
void RDS_EndDtmfTransaction(uint8_t handle);

// ---- lists and reports
bool RDS_SelectList(uint16_t list_id, uint32_t word, uint32_t a, uint32_t b, uint32_t c);
void RDS_RefreshReportEntry(void);
void RDS_ReportListResult(uint32_t result, uint32_t one);
void RDS_OpenReportList(uint32_t one);
void RDS_ShowReportEntry(uint32_t index, uint32_t option);
void RDS_ReportListCommand(uint32_t a, uint32_t b);

char TONE_CharFromDigit(uint32_t code);

const RDS_ChannelLog* RDS_GetChannelLog(void);
void RDS_ResetChannelLeastForms(void);
// The data-services machine's state (RDS_GetServiceMachineState).
void RDS_SetServiceMachineStateForTest(uint32_t state);
}
