// The serial command interface's extended command groups: the 'w' command
// (payload: group, 2 decimal digits; sub-command, 2 decimal digits; data).
// Data-call audio controls, FFSK link set-up, report mask and audio
// settings, the data-link service of the radio data services, external GPS
// sentences, receiver-signal statistics and Bluetooth requests. Answers are
// 'w' frames whose payload starts with the group. Needs the extended switch
// ('f' parameter 0 value 61). "PERS task".
#pragma once

#include <cstdint>

#include "maintenance/sci_link.h"

struct CP_SignalChangeRecord;

inline constexpr uint32_t SCI_ERR_AUDIO_CODE = 549;   // an audio code without a translation
inline constexpr uint32_t SCI_ERR_EMPTY_SENTENCE = 1340;
inline constexpr uint32_t SCI_BT_FIELD_MAX = 19;      // characters of a Bluetooth request field

// The data-link service's hooks (group 07), registered by the radio data
// services.
struct SCI_DataLinkHooks {
    uint8_t enabled;
    void (*send)(uint32_t unit, uint8_t flag, const uint8_t* bytes, uint32_t count);
    void (*query)(uint32_t unit, const char* text);
    void (*set_flags)(uint32_t unit, uint8_t flag1, uint8_t flag2);
    void (*configure)(uint32_t unit, uint8_t flag, uint32_t value);
};

extern "C" {
// The 'w' command handler.
uint32_t SCI_CmdExtended(SCI_Context* context, uint32_t length, const char* payload);
// Any task: posts the hook record to the "PERS task" (a copy is kept).
void SCI_RegisterDataLinkHooks(const SCI_DataLinkHooks* hooks);
// Any task: the data service's reply (unit and received bytes, at most 64),
// shown as frame 'w' '07' while the replies switch is on.
void SCI_PostDataLinkReply(uint32_t unit, const uint8_t* bytes, uint32_t count);
// Any task: the signal watch's callback; posts the record to the "PERS
// task", which sends the '0402' frame while the extended switch is on.
void SCI_OnSignalChange(const CP_SignalChangeRecord* record);

// ---- tests
bool SCI_ExtendedGpsSwitchedForTest(void);
void SCI_ExtendedResetForTest(void);
}
