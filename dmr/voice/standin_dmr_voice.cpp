// Stand-in recorders of the voice transmitter, call set-up, call tracker
// and privacy initialisation (see the header).
#include "dmr/voice/standin_dmr_voice.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/util_standin_log.h"

namespace {

// Travels by value inside the call-message, so the poster's own copy may be gone by the time the
// "CP task" handles it.
struct PrivacyInitArgs {
    uint8_t no_profile;
    uint16_t channel;
};

void PrivacyInitCall(void* payload) {
    PrivacyInitArgs args;
    // Copied out bytewise into a typed local, mirroring the memcpy that filled the payload in
    // DMR_PrivacyPostInit.
    std::memcpy(&args, payload, sizeof args);
    DMR_PrivacyInit(args.no_profile, args.channel);
}

}  // namespace

extern "C" {

void DMR_VoiceTxRegister(void) { STANDIN_Call("DMR_VoiceTxRegister", nullptr); }

void DMR_VoiceTxInit(uint8_t hook_flag, uint32_t own_address, uint32_t default_destination, uint8_t l2_value,
                     uint8_t setup_mode) {
    (void)hook_flag;
    (void)l2_value;
    (void)setup_mode;
    // The record holds just the two addresses; the hook flag, layer 2 value and set-up mode leave
    // no trace in it.
    STANDIN_Call("DMR_VoiceTxInit", nullptr, own_address, default_destination);
}

void DMR_VoiceTxSetDefaultDest(uint32_t address) { STANDIN_Call("DMR_VoiceTxSetDefaultDest", nullptr, address); }
// A fixed answer, not recorded: it stays 0 even after DMR_VoiceTxInit or a talkback call.
uint8_t DMR_VoiceTxIsPreparing(void) { return 0; }
uint8_t DMR_VoiceTxIsBusy(void) { return 0; }

void DMR_CallSetupInit(uint32_t own_address, uint32_t answer_wait_ms, uint8_t attempts) {
    (void)attempts;
    STANDIN_Call("DMR_CallSetupInit", nullptr, own_address, answer_wait_ms);
}

void DMR_CallSetupStop(void) { STANDIN_Call("DMR_CallSetupStop", nullptr); }

void DMR_CallSetupOnCsbk(const T3_DecodedPdu* pdu, uint32_t owner) {
    // A null PDU is recorded as message id 0, so the record cannot tell it from a PDU carrying id
    // 0.
    STANDIN_Call("DMR_CallSetupOnCsbk", nullptr, pdu != nullptr ? pdu->messageId : 0, owner);
}

void DMR_CallTrkInit(void) { STANDIN_Call("DMR_CallTrkInit", nullptr); }
void DMR_CallTrkStop(void) { STANDIN_Call("DMR_CallTrkStop", nullptr); }

void DMR_CallTrkSetClientHooks(const uint32_t words[8]) {
    // Of the eight words the first and the last are recorded; a null array records two zeros.
    STANDIN_Call("DMR_CallTrkSetClientHooks", nullptr, words != nullptr ? words[0] : 0,
                 words != nullptr ? words[7] : 0);
}

void DMR_CallTrkVoiceHandler(uint32_t kind, UTIL_Pbuf* chain, uint16_t channel_word, uint32_t burst_type) {
    (void)channel_word;
    // The handler takes ownership of the chain and frees it here, so the caller must not use it
    // after the call.
    UTIL_PbufFreeChain(chain);
    STANDIN_Call("DMR_CallTrkVoiceHandler", nullptr, kind, burst_type);
}

void DMR_CallTrkEnd(uint8_t notify) { STANDIN_Call("DMR_CallTrkEnd", nullptr, notify); }

uint32_t DMR_CallTrkLevel(int16_t level) {
    // Widened through int32_t, the level keeps its sign: -5 is recorded and returned as
    // 0xFFFFFFFB.
    STANDIN_Call("DMR_CallTrkLevel", nullptr, static_cast<uint32_t>(static_cast<int32_t>(level)));
    return static_cast<uint32_t>(static_cast<int32_t>(level));
}

uint32_t DMR_CallTrkOnLost(void) {
    STANDIN_Call("DMR_CallTrkOnLost", nullptr);
    return 0;
}

uint32_t DMR_CallTrkGetTalker(void) { return 0; }

void DMR_CallTrkStartTalkback(uint32_t destination) {
    STANDIN_Call("DMR_CallTrkStartTalkback", nullptr, destination);
}

void DMR_CallTrkPrepareTalkback(uint32_t destination, uint8_t answered) {
    STANDIN_Call("DMR_CallTrkPrepareTalkback", nullptr, destination, answered);
}

void DMR_PrivacyInit(uint8_t no_profile, uint16_t channel) {
    STANDIN_Call("DMR_PrivacyInit", nullptr, no_profile, channel);
}

void DMR_PrivacyPostInit(uint8_t no_profile, uint16_t channel) {
    const PrivacyInitArgs args{no_profile, channel};
    // The payload must be filled between allocation and sending, since the handler reads it from
    // the message. The DMR_PrivacyInit record appears when the "CP task" runs the message, not
    // when it is posted.
    void* payload = OS_AllocCallMsg(OS_TASK_CP, PrivacyInitCall, sizeof args);
    std::memcpy(payload, &args, sizeof args);
    OS_SendCallMsg(OS_TASK_CP);
}

void DMR_PrivacyOnKeyLoaded(uint16_t direction, uint16_t error) {
    STANDIN_Call("DMR_PrivacyOnKeyLoaded", nullptr, direction, error);
}
void DMR_PrivacyOnIvLoaded(uint16_t direction, uint16_t error) {
    STANDIN_Call("DMR_PrivacyOnIvLoaded", nullptr, direction, error);
}
void DMR_PrivacyRxUpdate(const DMR_PrivacyRxInfo* info) {
    // Key type 1 with key id 2 is recorded as 0x00010002. The record is read without a null test,
    // so info must point to one.
    STANDIN_Call("DMR_PrivacyRxUpdate", nullptr, static_cast<uint32_t>(info->keyType) << 16 | info->keyId, info->iv);
}
void DMR_PrivacyOnIv(const uint8_t* value) {
    // Each byte is widened before its shift, because a plain uint8_t promotes to int and a first
    // byte of 0x80 or more would reach the sign bit. Bytes 12 34 56 78 (hex) give 0x12345678.
    const uint32_t iv = static_cast<uint32_t>(value[0]) << 24 | static_cast<uint32_t>(value[1]) << 16 |
                        static_cast<uint32_t>(value[2]) << 8 | value[3];
    STANDIN_Call("DMR_PrivacyOnIv", nullptr, iv);
}
}
