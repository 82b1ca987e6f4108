// Stand-in until the PERS-hosted capability module is built: records what
// the dial capabilities hand it.
#include "pers/standin_dial.h"

#include <cstring>

#include "signalling/dial/sig_dial_caps.h"

namespace {
// Keeps the latest capability records in one static log shared by updates and replies, with a
// separate counter for each. Both go through Keep, so a reply overwrites the records of an earlier
// update but leaves its three words.
PERS_CapabilityLog g_log{};

void Keep(const SIG_DialCapability* records, uint32_t count) {
    g_log.last_count = count;
    std::memset(g_log.last_records, 0, sizeof g_log.last_records);
    // A null or oversized list leaves the records zeroed, while last_count still shows the count
    // that was passed.
    if (records != nullptr && count <= SIG_DIAL_RECORDS) {
        std::memcpy(g_log.last_records, records, count * sizeof(SIG_DialCapability));
    }
}
}  // namespace

extern "C" {
void PERS_CapabilityUpdate(const SIG_DialCapability* records, uint32_t count, uint32_t arg, uint32_t word,
                           uint32_t flag) {
    g_log.updates++;
    Keep(records, count);
    g_log.update_words[0] = arg;
    g_log.update_words[1] = word;
    g_log.update_words[2] = flag;
}

void PERS_CapabilityReply(const OS_Message* /*request*/, const SIG_DialCapability* records, uint32_t count) {
    g_log.replies++;
    Keep(records, count);
}

const PERS_CapabilityLog* PERS_GetCapabilityLog(void) { return &g_log; }
void PERS_CapabilityLogReset(void) { g_log = PERS_CapabilityLog{}; }
}
