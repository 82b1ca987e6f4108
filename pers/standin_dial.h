// Stand-in until the PERS-hosted capability module is built: the module's
// update and reply operations, recorded for tests.
#pragma once

#include <cstdint>

struct OS_Message;
struct SIG_DialCapability;

inline constexpr uint32_t PERS_CALL_PARAMETERS = 8;  // the call parameters of 0x1C46 a channel sets

struct PERS_CapabilityLog {
    uint32_t updates;
    uint32_t replies;
    uint32_t last_count;  // records of the last update or reply
    uint8_t last_records[288];
    uint32_t update_words[3];                         // arg, word, flag of the last update
};

extern "C" {
void PERS_CapabilityUpdate(const SIG_DialCapability* records, uint32_t count, uint32_t arg, uint32_t word,
                           uint32_t flag);
void PERS_CapabilityReply(const OS_Message* request, const SIG_DialCapability* records, uint32_t count);
const PERS_CapabilityLog* PERS_GetCapabilityLog(void);
void PERS_CapabilityLogReset(void);
}
