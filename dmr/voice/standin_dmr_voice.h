// Stand-in until DMR privacy and voice are built: the voice transmitter,
// the unit-to-unit call set-up, the voice call tracker and the privacy
// initialisation as the conventional DMR services call them, and the
// receivers of the DSP's privacy answers. Each call is
// recorded (system/util_standin_log.h); the tracker has no talker, its
// level function passes the level through, chains handed over are freed.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr_tier3/t3_pdu.h"

extern "C" {
// ---- voice transmitter
// Gives call processing the transmitter's start and stop.
void DMR_VoiceTxRegister(void);
void DMR_VoiceTxInit(uint8_t hook_flag, uint32_t own_address, uint32_t default_destination, uint8_t l2_value,
                     uint8_t setup_mode);
void DMR_VoiceTxSetDefaultDest(uint32_t address);
uint8_t DMR_VoiceTxIsPreparing(void);
uint8_t DMR_VoiceTxIsBusy(void);

// ---- unit-to-unit call set-up
void DMR_CallSetupInit(uint32_t own_address, uint32_t answer_wait_ms, uint8_t attempts);
void DMR_CallSetupStop(void);
// A decoded CSBK of message id 1, 6 or 21 and the activity owner kind.
void DMR_CallSetupOnCsbk(const T3_DecodedPdu* pdu, uint32_t owner);

// ---- voice call tracker
void DMR_CallTrkInit(void);
void DMR_CallTrkStop(void);
// The client record's words 1, 2, 3, 6 and 8 (the record's eight words).
void DMR_CallTrkSetClientHooks(const uint32_t words[8]);
void DMR_CallTrkVoiceHandler(uint32_t kind, UTIL_Pbuf* chain, uint16_t channel_word, uint32_t burst_type);
void DMR_CallTrkEnd(uint8_t notify);
// The level a session event reports, as the tracker passes it on.
uint32_t DMR_CallTrkLevel(int16_t level);
// The channel was lost during a call: the value for the channel-lost hook.
uint32_t DMR_CallTrkOnLost(void);
// The current talker (0 = none).
uint32_t DMR_CallTrkGetTalker(void);
void DMR_CallTrkStartTalkback(uint32_t destination);
void DMR_CallTrkPrepareTalkback(uint32_t destination, uint8_t answered);

// ---- privacy
void DMR_PrivacyInit(uint8_t no_profile, uint16_t channel);
// Posts DMR_PrivacyInit to the "CP task".
void DMR_PrivacyPostInit(uint8_t no_profile, uint16_t channel);
// The DSP's answers (direction 1 transmit, 0 receive), recorded with the
// direction and the error.
void DMR_PrivacyOnKeyLoaded(uint16_t direction, uint16_t error);
void DMR_PrivacyOnIvLoaded(uint16_t direction, uint16_t error);
// The key and IV a received call announced; recorded with
// key type << 16 | key id, and the IV.
struct DMR_PrivacyRxInfo {
    uint16_t keyType;
    uint16_t keyId;
    uint32_t iv;
};
void DMR_PrivacyRxUpdate(const DMR_PrivacyRxInfo* info);
// The transmit IV the DSP gave (4 bytes, big-endian); recorded as a u32.
void DMR_PrivacyOnIv(const uint8_t* value);
}
