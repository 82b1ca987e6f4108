// The text send job: one text message from the application side to the
// air. Request 0x2828 (or the location service) starts a job; the job runs
// as a data transaction of kind 4 and, when current, sends through the
// message-send service (data-signalling type 1) or as short data (type 2).
// Outcomes come back to the requester as result indications 0x1C48 and
// finally as one call of the job's completion callback.
// Everything runs in the "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t RDS_MSG_TEXT_SEND_REQUEST = 0x2828;
inline constexpr uint16_t RDS_MSG_DATA_RESULT = 0x1C48;
inline constexpr uint32_t RDS_TEXT_SEND_REQUEST_BYTES = 164;
inline constexpr uint32_t RDS_DATA_RESULT_BYTES = 116;
inline constexpr uint32_t RDS_TEXT_MAX = 128;
inline constexpr uint32_t RDS_DESTINATION_MAX = 8;
inline constexpr uint32_t RDS_TEXT_TRANSACTION_KIND = 4;
inline constexpr uint32_t RDS_ERR_UNIT_NOT_8_DIGITS = 72;
inline constexpr uint32_t RDS_ERR_SENDER_CODE_0 = 88;

// Result kinds of 0x1C48 and the source of a text send job.
inline constexpr uint32_t RDS_RESULT_SENT = 3;
inline constexpr uint32_t RDS_RESULT_DELIVERED = 4;
inline constexpr uint32_t RDS_RESULT_FAILED = 5;
inline constexpr uint32_t RDS_RESULT_RECEIVED = 6;
inline constexpr uint32_t RDS_SOURCE_TEXT_JOB = 1;

// Called once at the end of a text send job.
typedef void RDS_TextSendCompletion(void);

// Request 0x2828 (164 bytes): the address block, channel at 12, selector
// at 14, unit number at 20, destination text at 24 (9), text at 33 (129),
// group flag at 162.
struct RDS_TextSendRequest {
    uint8_t node, sub_address, local_node, local_sub_address;
    uint16_t channel;
    uint8_t selector;  // 0 text send
    uint32_t unit;
    char destination[RDS_DESTINATION_MAX + 1];
    char text[RDS_TEXT_MAX + 1];
    uint8_t group;
};

// Indication 0x1C48 (116 bytes).
struct RDS_DataResult {
    uint8_t node, sub_address, source_node, source_sub_address;
    uint32_t source;
    uint32_t kind;
    uint32_t value;
};

extern "C" {
// ---- codecs
void RDS_EncodeTextSendRequest(const RDS_TextSendRequest* request, uint8_t* out164);
void RDS_DecodeTextSendRequest(const uint8_t* in164, RDS_TextSendRequest* request);
void RDS_EncodeDataResult(const RDS_DataResult* result, uint8_t* out116);
void RDS_DecodeDataResult(const uint8_t* in116, RDS_DataResult* result);

// True while the data-services machine holds a send (its state 2 or 12).
bool RDS_IsSendBusy(void);
// The job: the text (at most 128 characters) to the unit number, or with
// unit 0 to the destination text (at most 8), on the channel SDM_FormatUnitNumber
// chooses. Returns the channel given.
uint16_t RDS_StartTextSendJob(uint16_t channel, uint8_t node, uint8_t sub_address, const char* text, uint32_t unit,
                              const char* destination, uint8_t group, RDS_TextSendCompletion* completion);
// 0x2828 with selector 0.
void RDS_HandleTextSendRequest(OS_Message* msg);
// Posts 0x1C48 (source 1) to the saved requester.
void RDS_PostDataResult(uint32_t kind, uint32_t value);
// The last job started (tests and diagnostics).
struct RDS_TextJobView {
    uint32_t jobs_started;
    uint16_t requested_channel;  // as given
    uint16_t channel;            // as chosen
    uint8_t node, sub_address;
    uint32_t unit;
    uint8_t group;
    char text[RDS_TEXT_MAX + 1];
    char destination[RDS_DESTINATION_MAX + 1];
};
const RDS_TextJobView* RDS_GetTextJobView(void);
void RDS_ResetTextJobs(void);
// The channel's linked channel when the destination's first 8 characters
// equal the channel's configured address text; else the channel.
uint16_t RDS_MatchChannelAddress(const char* destination, uint16_t channel);
}
