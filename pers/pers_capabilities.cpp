// The capability module of the "PERS task" (see the header).
#include "pers/pers_capabilities.h"

#include <cstring>

#include "signalling/dial/sig_dial_caps.h"
#include "system/os_msg.h"

namespace {
PERS_CapabilityState g{};

void Keep(const SIG_DialCapability* records, uint32_t count) {
    g.last_count = count;
    std::memset(g.last_records, 0, sizeof g.last_records);
    if (records != nullptr && count <= SIG_DIAL_RECORDS) {
        std::memcpy(g.last_records, records, count * sizeof(SIG_DialCapability));
    }
}
}  // namespace

extern "C" {
void PERS_CapabilityUpdate(const SIG_DialCapability* records, uint32_t count, uint32_t arg, uint32_t word,
                           uint32_t flag) {
    g.updates++;
    Keep(records, count);
    g.update_words[0] = arg;
    g.update_words[1] = word;
    g.update_words[2] = flag;
}

void PERS_CapabilityReply(const OS_Message* request, const SIG_DialCapability* records, uint32_t count) {
    g.replies++;
    g.reply_number = request != nullptr ? request->number : 0;
    Keep(records, count);
}

const PERS_CapabilityState* PERS_CapabilityGetState(void) { return &g; }
void PERS_CapabilityResetForTest(void) { g = PERS_CapabilityState{}; }
}
