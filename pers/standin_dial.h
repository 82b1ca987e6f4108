// Stand-in until the PERS-hosted capability module is built: the dial
// capability requests 0x1C40 and 0x1C46 and the module's update and reply
// operations, recorded for tests.
#pragma once

#include <cstdint>

struct OS_Message;
struct SIG_DialCapability;

inline constexpr uint32_t PERS_CALL_PARAMETERS = 8;  // the words of 0x1C46 that are used

struct PERS_CapabilityLog {
    uint32_t msg1c40;  // how many 0x1C40 requests
    uint32_t msg1c46;
    uint32_t updates;
    uint32_t replies;
    uint32_t last_count;  // records of the last 0x1C40, update or reply
    uint8_t last_records[288];
    uint32_t call_parameters[PERS_CALL_PARAMETERS];  // of the last 0x1C46
    uint32_t update_words[3];                         // arg, word, flag of the last update
};

extern "C" {
void PERS_CapabilityUpdate(const SIG_DialCapability* records, uint32_t count, uint32_t arg, uint32_t word,
                           uint32_t flag);
void PERS_CapabilityReply(const OS_Message* request, const SIG_DialCapability* records, uint32_t count);
const PERS_CapabilityLog* PERS_GetCapabilityLog(void);
void PERS_CapabilityLogReset(void);
}
