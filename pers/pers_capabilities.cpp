// The capability module of the "PERS task" (see the header).
#include "pers/pers_capabilities.h"

#include <cstring>

#include "pers/pers_requests.h"
#include "signalling/dial/sig_dial_caps.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"

namespace {
PERS_CapabilityState g{};

// A record's fields after its type, method and operation: the entry's
// 84-byte record in the registered-handler table.
constexpr uint32_t kRecordAt = 12;
static_assert(kRecordAt + PERS_RECORD_84_BYTES == sizeof(SIG_DialCapability));

// The records as a registered-handler table: key = type, id = method,
// handler = the dial operation, record = the fields after them.
uint32_t HandlerTable(const SIG_DialCapability* records, uint32_t count, PERS_HandlerEntry table[SIG_DIAL_RECORDS]) {
    const uint32_t n = records == nullptr ? 0 : count < SIG_DIAL_RECORDS ? count : SIG_DIAL_RECORDS;
    for (uint32_t i = 0; i < n; ++i) {
        table[i].key = records[i].type;
        table[i].id = records[i].method;
        table[i].handler = records[i].dial != 0 ? OS_U32ToPtr<SIG_DialOp>(records[i].dial) : nullptr;
        std::memcpy(table[i].record, reinterpret_cast<const uint8_t*>(&records[i]) + kRecordAt,
                    sizeof table[i].record);
    }
    return n;
}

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
    // The record of the type asked for is the dial record the MMI's entry
    // takes (0x1C3F: its method as the dial kind, its fields as the record);
    // a forced update answers kind 11 when no record has that type, so the
    // entry never keeps the dial kind of the channel before.
    PERS_HandlerEntry table[SIG_DIAL_RECORDS]{};
    const uint32_t n = HandlerTable(records, count, table);
    PERS_HandleRequest1C3F(table, n, arg, static_cast<uint8_t>(word), static_cast<uint8_t>(flag));
}

void PERS_CapabilityReply(const OS_Message* request, const SIG_DialCapability* records, uint32_t count) {
    g.replies++;
    g.reply_number = request != nullptr ? request->number : 0;
    Keep(records, count);
    if (request == nullptr) return;
    // The records as the registered-handler table of the request: the
    // record whose method is the request's dial kind runs its operation,
    // and the requester is answered with 0x1C3D (result 0 when no record
    // has that method).
    PERS_HandlerEntry table[SIG_DIAL_RECORDS]{};
    PERS_HandleRequest1C3D(request, table, HandlerTable(records, count, table));
}

const PERS_CapabilityState* PERS_CapabilityGetState(void) { return &g; }
void PERS_CapabilityResetForTest(void) { g = PERS_CapabilityState{}; }
}
