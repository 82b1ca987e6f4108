// Data request starters: one per request kind (21..30). Each checks the
// channel, builds the 24-byte request payload, submits it to the
// data-request dispatcher with a progress function (message 0x2C06 to the
// user interface) and a result function, and reports the outcome to the
// caller's completion callback as a result record. The serial command
// interface's data requests (0x282E) start here too. "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

// The result record handed to the completion callback: 20 bytes for kinds
// 21, 22, 25, 28, 29 (with the caller's byte and 1), 16 for the others.
struct RDS_StarterResult {
    uint32_t result;  // 0 done, 1 failed, 2 stopped
    uint32_t code;
    uint32_t word1;
    uint32_t word2;
    uint8_t byte;
    uint8_t one;
    uint8_t pad[2];
};
inline constexpr uint32_t RDS_STARTER_RESULT_LONG = 20;
inline constexpr uint32_t RDS_STARTER_RESULT_SHORT = 16;

typedef void RDS_StarterCompletion(const RDS_StarterResult* result, uint32_t length);

inline constexpr uint32_t RDS_STARTER_BAD_CHANNEL = 2;
inline constexpr uint32_t RDS_STARTER_NOT_CONFIGURED = 5;
inline constexpr uint32_t RDS_STARTER_REFUSED = 8;
inline constexpr uint16_t RDS_MSG_DATA_PROGRESS = 0x2C06;
inline constexpr uint32_t RDS_DATA_PROGRESS_BYTES = 24;
inline constexpr uint16_t RDS_MSG_COMMAND_DATA_REQUEST = 0x282E;
inline constexpr uint8_t RDS_LEVEL_NONE = 100;
inline constexpr uint32_t RDS_PARAM_CHANNEL_DATA_FLAG = 0x010521;
inline constexpr uint32_t RDS_PARAM_STUN_VALUE = 0x01051F;
inline constexpr uint32_t RDS_PARAM_LEVEL_FLAG = 0x011D0D;
inline constexpr uint32_t RDS_PARAM_SUBKIND_B = 0x01310B;

extern "C" {
void RDS_StartDataRequest21(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t word, uint8_t level, uint8_t byte);
void RDS_StartDataRequest21Default(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address,
                                   uint16_t channel, uint32_t word, uint8_t byte);
void RDS_StartDataRequest22(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t word, uint8_t level, uint8_t byte);
void RDS_StartDataRequest22Default(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address,
                                   uint16_t channel, uint32_t word, uint8_t byte);
void RDS_StartDataRequest23(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t word);
void RDS_StartDataRequest24(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel);
void RDS_StartDataRequest25(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t word, const char* text, uint8_t byte);
void RDS_StartDataRequest26(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t kind, const char* text);
void RDS_StartDataRequest27(void);
void RDS_StartDataRequest28(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            void* data);
void RDS_StartDataRequest29(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                            uint32_t word, uint8_t byte);
// The caller's 24-byte payload; transfer is the caller's word from call
// processing's channel data lookup, carried by the progress messages.
void RDS_StartDataTransfer(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                           const uint8_t* payload24, uint32_t transfer);

// The gated data request: on a channel of linked kind 1 a data transaction
// of context type 32 whose start asks the gated channel requests for the
// channel (type 3); the caller hears (0, 0) or the request's failure code,
// (1, 2) when the transaction ends first or the channel is of another kind,
// (1, 8) when it is dropped or the gated request is refused. Each result of
// the gated request posts the radio event {1, 5} unless word is 255.
void RDS_StartGatedDataRequest(RDS_StarterCompletion* done, uint32_t node, uint32_t sub_address, uint16_t channel,
                               uint32_t word);
// The transaction's start (job, 0).
void RDS_GatedRequestStart(void* job, uint32_t zero);

uint32_t RDS_SubKindByChannelA(uint16_t channel, uint32_t word, uint8_t level);
uint32_t RDS_SubKindByChannelB(uint16_t channel, uint16_t entry);
// 0x282E.
void RDS_OnCommandDataRequest(const OS_Message* msg);
// Posts 0x2C06 for the starter context (user) with the progress value.
void RDS_PostDataProgress(void* user, uint32_t progress);
}
