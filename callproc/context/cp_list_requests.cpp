// The list requests of the list models (see the header).
#include "callproc/context/cp_list_requests.h"

#include "callproc/context/cp_list_change.h"
#include "callproc/context/cp_list_select.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"

namespace {

// Tracks which list entry was last moved to and which one waits, with 0xFFFF meaning none. Reset
// and select requests first ask whether the list is active: if so they can move through MoveTo,
// otherwise they only store the entry in g.pending. The 0x1C7E handlers decode a message and hand
// its entry to CP_ListSelectEntry, while an edit reply clears entries or, under hold, marks a
// refresh. All of them share g without a lock, so calls must stay in one task.
constexpr uint16_t kNone = 0xFFFF;
constexpr uint32_t kReplyHead = 12;  // message head and address block
constexpr uint32_t kRequestBody = 12;  // 0x1C7E: u32 sub-command, u16 a, u16 b
constexpr uint32_t kNodeAt = 8;
constexpr uint32_t kSubAddressAt = 9;
constexpr uint32_t kSelectFailedStatus = 1;

struct State {
    uint16_t pending = kNone;
    uint16_t current = kNone;
    uint8_t hold = 0;
    uint8_t second = 0;
    uint8_t refresh = 0;
    uint16_t value = 0;  // the a of the last sub-command 2
};
State g;

// The list is active while a list change is pending: its scan activity
// runs and the list's entries can be stepped.
bool ListActive() { return CP_GetPendingChannelWord() != 0; }

void MoveTo(uint16_t entry) {
    g.current = entry;
    CP_SetCurrentListEntry(entry);
}

// The bound is checked before the reads, so an entry outside the table never reaches DB_ReadParam:
// with 10 entries, 9 is read and 10 is refused.
bool Qualifies(uint16_t entry) {
    if (!DB_IsLoaded(1) || entry >= DB_GetEntryCount(nullptr, 0x0110FF)) return false;
    return DB_ReadParam(nullptr, 0x011002, entry, 0, 0, 0, 0) <= 1 &&
           DB_ReadParam(nullptr, 0x011006, entry, 0, 0, 0, 0) <= 3;
}

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
// A full request is 20 bytes, 12 of head and 8 of body, which covers the last u16 at offset 18.
bool HasRequestBody(const OS_Message* msg) { return msg->length >= kRequestBody + 8; }

}  // namespace

extern "C" {

void CP_ListResetIndex(uint16_t entry) {
    if (!ListActive()) {
        g.pending = entry;
        return;
    }
    // Entry 0 has none before it: the list starts again from its first.
    if (entry == 0 || entry == kNone) {
        g.current = kNone;
        return;
    }
    // A reset to entry 5 makes 4 current, so a step forward reaches 5.
    MoveTo(static_cast<uint16_t>(entry - 1));
}

void CP_ListSelectEntry(uint16_t entry, uint32_t /*value*/) {
    if (ListActive() && Qualifies(entry)) {
        MoveTo(entry);
        return;
    }
    // Also reached while the list is active if the entry does not qualify. Entry 5 is stored as
    // 0x8005.
    g.pending = static_cast<uint16_t>(entry | CP_LIST_PENDING_SELECT);
}

void CP_ClearPendingEntry(const OS_Message* msg) {
    if (msg->length < kReplyHead + 8) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const uint16_t entry = be::Get16(b + kReplyHead);
    const uint32_t state = be::Get32(b + kReplyHead + 4);
    if (state > CP_LIST_EDIT_LAST_STATE) return;
    if (g.hold != 0) {
        g.refresh = 1;
        return;
    }
    g.current = kNone;
    if (g.pending == entry) g.pending = kNone;
}

void CP_ListRequestFlags(uint32_t hold, uint32_t second) {
    g.hold = hold != 0 ? 1 : 0;
    g.second = second != 0 ? 1 : 0;
}

void CP_ListRequestSelect(const OS_Message* msg, uint16_t list_id) {
    if (!HasRequestBody(msg)) return;
    const uint8_t* b = Bytes(msg);
    const uint16_t entry = be::Get16(b + kRequestBody + 4);
    // Must come before CP_ListSelectEntry, which would store an unqualified entry as pending
    // instead of refusing it.
    if (list_id == kNone || !Qualifies(entry)) {
        CP_SendOperationResult(b[kNodeAt], b[kSubAddressAt], entry, CP_LIST_SELECT_FAILED_KIND, kSelectFailedStatus,
                               CP_LIST_FAIL_REFUSED, 0);
        return;
    }
    CP_ListSelectEntry(entry, list_id);
}

void CP_ListRequestSet(const OS_Message* msg) {
    if (!HasRequestBody(msg)) return;
    const uint8_t* b = Bytes(msg);
    g.value = be::Get16(b + kRequestBody + 4);
    uint16_t entry = be::Get16(b + kRequestBody + 6);
    // By now a is stored, and it stays stored even when no current entry is found and nothing is
    // selected.
    if (entry == 0) {
        entry = CP_GetCurrentListEntry();
        if (entry == kNone) return;
    }
    CP_ListSelectEntry(entry, g.value);
}

uint16_t CP_GetListRequestValue(void) { return g.value; }
uint16_t CP_GetListPendingEntry(void) { return g.pending; }
uint16_t CP_GetListRequestEntry(void) { return g.current; }
uint8_t CP_GetListHoldFlag(void) { return g.hold; }
uint8_t CP_GetListSecondFlag(void) { return g.second; }
uint8_t CP_IsListRefreshPending(void) { return g.refresh; }
void CP_ListRequestsResetForTest(void) { g = State{}; }

}  // extern "C"
