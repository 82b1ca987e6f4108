// The group list service: scheduling, the exchanges as pending request 14,
// the codec of the data block, and the assignments into the fixed entries.
#include "trunked_app/trkapp_gas.h"

#include <cstring>

#include "mpt1327/stack/trk_address.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_requests.h"
#include "trunking/app_interface/trk_requests.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_candidates.h"

namespace {

// Second word of the 0x1C86 message that Display sends: 7 after a result of 0 or a reported
// success, 8 for the other outcomes.
constexpr uint32_t kDisplaySuccess = 7;
constexpr uint32_t kDisplayFailure = 8;
// Delay after a registration and after list change A. Changes B, C and D wait kChangeMs instead.
constexpr uint32_t kFirstScheduleMs = 1000;
constexpr uint32_t kChangeMs = 2000;
// Marks that no test protocol is set. It can't be 0, because 0 is the value IsTier3 takes for Tier
// III.
constexpr uint8_t kNoProtocolForced = 255;
// The data block: u32 kind, byte keep-fixed, byte count, byte first index,
// a byte not used, 8 bytes not used, then the entries.
constexpr uint32_t kBlockHead = 16;

// State of the one exchange the service runs at a time. The timer, the grant, the completion
// callback and the received-data handler all work on this single copy, so a later step depends on
// the flags an earlier one left.
struct State {
    // The list of the latest attempt, stored before its result is known. It only suppresses a send
    // when changed is set, so TRKAPP_ResetGas can leave it in place.
    TRKAPP_GasList lastSent;
    // Set at the first registration after a reset. With mode 112 at a non-zero value other than 2,
    // it keeps later registrations from scheduling again unless failed is set.
    uint8_t sent;
    // Set by a grant that sent nothing because the list was unchanged. TRKAPP_OnGasRequestDone
    // uses it up, so that such a request is not shown as a success or failure.
    uint8_t notRequired;
    // The network may lack the current list. It makes the next registration with value 0 schedule
    // an exchange and makes list changes ask for a send without comparison.
    uint8_t failed;
    // While set, an expiry of the timer only starts it again with the retry delay and submits
    // nothing.
    uint8_t hold;
    // Asks the next list grant to skip the send when the list equals lastSent. Scheduling with 0
    // does not clear it; only a list grant or a reset does.
    uint8_t changed;
    OS_Timer* timer;
    OS_Timer* stopTimer;
    // Created on demand by EnsureRequest and kept for later submissions until TRKAPP_StopGas
    // cancels it.
    TRK_PendingRequest* request;
    // What the next grant sends: 0 the list of the protocol, 1 the stored
    // answer, 2 the Tier III detach.
    uint32_t grantKind;
    // The answer to a list request is kept here because it is sent at the grant, after the handler
    // of the received message has returned.
    TRKAPP_GasRecord answer;
    uint8_t answerDescriptor[TRKAPP_GAS_DESCRIPTOR_SIZE];
    // Index of the last entry assigned, whether the slot was named by the sender or chosen here.
    // DynamicIndex continues after it when the table is full.
    uint32_t roundRobin;
};
State g{};

TRKAPP_GasOutputs g_out{};
// When set, it takes the place of the request manager: EnsureRequest then creates nothing and
// Submit returns this function's answer.
TRKAPP_GasSubmit* g_submit = nullptr;
uint8_t g_protocol = kNoProtocolForced;
uint8_t g_stunned = 0;
bool g_config_forced = false;
TRKAPP_GasConfig g_config{};

// ---- the list module as the service reads it

bool StoredAddress(uint32_t index, uint32_t* format, uint32_t* value) {
    if (index >= TRKAPP_GetStoredCount()) return false;
    const TRKAPP_ListItem* item = TRKAPP_GetStoredItem(index);
    // An item counts only if the low 16 bits of its value are non-zero and bit 0 of extra[1] is
    // clear. On false the outputs stay untouched, so callers keep the defaults they put there.
    if (item == nullptr || (item->value & 0xFFFF) == 0 || (item->extra[1] & 1) != 0) return false;
    *format = item->format;
    *value = item->value;
    return true;
}

bool ListCurrentGroup(uint32_t* format, uint32_t* value) {
    // With the list flag set this gives item 1, the same one ListSecondGroup reads.
    // TRKAPP_BuildTier3GasList therefore compares the two values before it fills its second entry.
    return StoredAddress(TRKAPP_GetListFlag() != 0 ? 1 : TRKAPP_GetCurrentIndex(), format, value);
}

bool ListSecondGroup(uint32_t* format, uint32_t* value) { return StoredAddress(1, format, value); }

// Collects at most max items and returns how many were written. The option argument is part of the
// access interface but has no effect on this implementation.
uint32_t ListFollowedGroups(uint8_t, TRKAPP_GasEntry* out, uint32_t max) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < TRKAPP_GetStoredCount() && n < max; ++i) {
        const TRKAPP_ListItem* item = TRKAPP_GetStoredItem(i);
        // Both mark and extra[4] must be non-zero for an item to be listed.
        if (item == nullptr || item->mark == 0 || item->extra[4] == 0) continue;
        if ((item->extra[1] & 1) != 0 || (item->value & 0xFFFF) == 0) continue;
        out[n++] = TRKAPP_GasEntry{item->format, item->value, TRKAPP_GAS_SLOT_DYNAMIC};
    }
    return n;
}

bool ListFixedInUse() {
    const TRKAPP_FixedBlock* b = TRKAPP_GetFixedBlock();
    return b != nullptr && b->state != 0;
}

void ListReadFixed(TRKAPP_FixedEntry* out) {
    const TRKAPP_FixedBlock* b = TRKAPP_GetFixedBlock();
    if (b == nullptr) {
        // Without a fixed block the caller still gets a full table, with each entry empty, so it
        // can read all of them without a check of its own.
        std::memset(out, 0, TRKAPP_GAS_FIXED_COUNT * sizeof *out);
        return;
    }
    std::memcpy(out, b->entries, TRKAPP_GAS_FIXED_COUNT * sizeof *out);
}

// The default access table. TRKAPP_SetGasListAccess can replace it, and a null argument there
// brings it back.
const TRKAPP_GasListAccess kListModule = {&ListCurrentGroup, &ListSecondGroup, &ListFollowedGroups,
                                          &ListFixedInUse,   &ListReadFixed,   &TRKAPP_ApplyFixedEntries};
TRKAPP_GasListAccess g_access = kListModule;

// ---- configuration and state of the radio

uint8_t CfgFlag(DB_ParamId id, bool network_entry) {
    // With no data base loaded every flag read here is 0, which turns off the actions that depend
    // on it.
    if (!DB_IsLoaded(1)) return 0;
    // Parameters of a network are read from the entry that belongs to the selection; the others
    // are read from entry 0.
    const uint32_t entry = network_entry ? DB_FindEntry0173ForSelection() : 0;
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) != 0 ? 1 : 0;
}

uint8_t Tier3GasSwitch() { return g_config_forced ? g_config.tier3Gas : CfgFlag(0x019404, false); }
uint8_t FlagA() { return g_config_forced ? g_config.changeA : CfgFlag(0x017316, true); }
uint8_t FlagB() { return g_config_forced ? g_config.changeB : CfgFlag(0x017317, true); }
uint8_t FlagC() { return g_config_forced ? g_config.changeC : CfgFlag(0x017318, true); }
uint8_t FlagCpQuery() { return g_config_forced ? g_config.cpQuery : CfgFlag(0x01732A, true); }
uint32_t Mode108() { return g_config_forced ? g_config.mode108 : TRK_GetNetMode108(); }
uint32_t Mode112() { return g_config_forced ? g_config.mode112 : TRK_GetNetMode112(); }

bool IsTier3() {
    // A forced protocol wins over the stored one. Protocol 0 is Tier III; other values take the
    // MPT1327 path in TRKAPP_OnGasGranted.
    const uint8_t p = g_protocol != kNoProtocolForced ? g_protocol : TRKAPP_GetStoredProtocol();
    return p == 0;
}

// The test mark can only add the stunned state. With the mark at 0 the real state decides.
bool Stunned() { return g_stunned != 0 || SIG_IsStunned(); }

// ---- outputs

void Trace(const char* text) {
    // The record holds the text from byte 0 and its length in byte 31, so a text may have at most
    // 31 characters. "GAS Link Unavail" gives 16 in the last byte. The length is not checked here,
    // so keep new texts within this limit.
    uint8_t record[32] = {};
    const size_t n = std::strlen(text);
    std::memcpy(record, text, n);
    record[31] = static_cast<uint8_t>(n);
    TRK_PostTraceRecord(record);
    ++g_out.traces;
    std::memset(g_out.lastTrace, 0, sizeof g_out.lastTrace);
    std::memcpy(g_out.lastTrace, text, n);
}

void Display(uint32_t value, uint32_t word) {
    PERS_SendMsg1C86(value, word);
    ++g_out.displays;
    g_out.displayValue = value;
    g_out.displayWord = word;
}

// ---- timers (expiries run in the "PERS task")

void OnGasTimerCall(void*) { TRKAPP_OnGasTimer(); }
// The expiry only posts a call. The real work then runs in the "PERS task", in turn with the other
// posted steps that change g.
void GasTimerExpired() { OS_PostCall(OS_TASK_PERS, &OnGasTimerCall); }
void OnStopTimerCall(void*) { TRKAPP_StopTrunkedApplication(); }
void StopTimerExpired() { OS_PostCall(OS_TASK_PERS, &OnStopTimerCall); }

void DeleteTimer(OS_Timer** t) {
    // Callers rely on the handle being null afterwards: TRKAPP_ScheduleGas creates a new timer
    // only when it finds none.
    if (*t != nullptr) OS_TimerDelete(t);
}

// ---- the request

void OnRequestDone(uint32_t result) { TRKAPP_OnGasRequestDone(result); }
uint32_t OnGranted() { return TRKAPP_OnGasGranted(); }

void EnsureRequest() {
    if (g_submit != nullptr) return;
    // A request the manager no longer regards as valid is replaced by a new one before it is used
    // again.
    if (g.request == nullptr || !TRK_IsRequestValid(g.request)) g.request = TRK_CreateRequest(&OnRequestDone);
}

uint8_t Submit() {
    // Counts attempts, including those that are then turned down. A return of 0 means no grant
    // will follow, and the callers must deal with that themselves.
    ++g_out.submissions;
    if (g_submit != nullptr) return g_submit(TRKAPP_GAS_REQUEST_ID);
    EnsureRequest();
    return TRK_SubmitRequest(TRKAPP_GAS_REQUEST_ID, g.request, &OnGranted, 0, 0, 0);
}

// ---- lists

TRK_PackedAddress PackFixed(const TRKAPP_FixedEntry& e) {
    // The fixed table keeps an address as one word with the high part in the upper 16 bits.
    // 0x00051234 is packed from high 0x0005 and low 0x1234.
    return TRK_PackAddress(TRK_AddressParts{e.format, static_cast<uint16_t>(e.value >> 16),
                                            static_cast<uint16_t>(e.value & 0xFFFF)});
}

bool ListHolds(const TRKAPP_GasList* list, uint32_t value) {
    for (uint32_t i = 0; i < list->count; ++i) {
        // Only the value is compared. Two addresses with equal values and different formats count
        // as the same.
        if (list->entries[i].value == value) return true;
    }
    return false;
}

void Append(TRKAPP_GasList* list, uint32_t format, uint32_t value, uint32_t slot) {
    // A full list drops further entries silently, so what is appended first has priority.
    // TRKAPP_BuildGasList puts the followed groups before the fixed entries.
    if (list->count >= TRKAPP_GAS_MAX_ENTRIES) return;
    list->entries[list->count++] = TRKAPP_GasEntry{format, value, slot};
}

bool SendTier3(const TRKAPP_GasList& list) {
    TRKAPP_GasRecord record{};
    record.kind = TRKAPP_GAS_KIND_TIER3;
    record.list = list;
    uint8_t descriptor[TRKAPP_GAS_DESCRIPTOR_SIZE] = {};
    // The descriptor is three big-endian words: address kind 1, the format and the value. Tier III
    // lists go to one constant address, whatever groups they hold.
    be::Put32(descriptor, 1);
    be::Put32(descriptor + 4, TRK_ADDRESS_FORMAT_MPT1327);
    be::Put32(descriptor + 8, TRKAPP_GAS_TIER3_VALUE);
    return TRKAPP_SendGas(descriptor, &record);
}

uint32_t ClampCount(uint32_t count) { return count > TRKAPP_GAS_MAX_ENTRIES ? TRKAPP_GAS_MAX_ENTRIES : count; }

// The index an assignment of a value with slot 255 goes to: the first entry
// holding the value (later duplicates cleared), else the first empty one,
// else the one after the last assigned. count when none fits.
uint32_t DynamicIndex(TRKAPP_FixedEntry* entries, uint32_t count, uint32_t value) {
    // The value count stands for "not found", since valid indexes end at count - 1.
    uint32_t found = count;
    for (uint32_t i = 0; i < count; ++i) {
        // The value must not be 0 here, or empty entries would match. Both assign functions turn a
        // zero value away before they call this.
        if (entries[i].value != value) continue;
        if (found == count) {
            found = i;
        } else {
            std::memset(&entries[i], 0, 12);
        }
    }
    if (found != count) return found;
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].value == 0) return i;
    }
    // The table is full, so the entry after the last assigned one is overwritten. With count 16, a
    // last index of 4 gives 5 and a last index of 15 wraps to 0. The result reaches count only
    // when count is 0.
    uint32_t next = g.roundRobin + 1;
    if (next >= count) next = 0;
    return next;
}

void SetName(TRKAPP_FixedEntry* e, const char* name, uint32_t max) {
    // The whole field is cleared first, so nothing of a longer old name stays behind a shorter new
    // one. A null name leaves the field blank.
    std::memset(e->name, 0, sizeof e->name);
    if (name == nullptr) return;
    for (uint32_t i = 0; i < max && name[i] != '\0'; ++i) e->name[i] = name[i];
}

void HandOverFixed(const TRKAPP_FixedEntry* entries) {
    // The complete table is handed over in one call after all assignments are made, so the list
    // module does not see a half-changed table.
    if (g_access.applyFixed != nullptr) g_access.applyFixed(entries, TRKAPP_GAS_FIXED_COUNT, 2, 255);
}

void OnGasMessageCall(void* payload) { TRKAPP_OnGasMessage(static_cast<const uint8_t*>(payload)); }
void OnRegistrationCall(void* payload) { TRKAPP_OnRegistrationGas(*static_cast<const uint8_t*>(payload)); }
void OnCpQueryCall(void* payload) { TRKAPP_OnCpQueryRequest(static_cast<const uint8_t*>(payload)); }
void OnResultCall(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    // The payload is the big-endian value in bytes 0 to 3 and the success mark in byte 4, as
    // TRKAPP_PostStatusReportResult writes it.
    Display(be::Get32(p), p[4] != 0 ? kDisplaySuccess : kDisplayFailure);
}
void OnCpAnswerCall(void* payload) {
    // An added channel sets failed, so the next registration with value 0 schedules the list
    // again.
    if (*static_cast<const uint8_t*>(payload) != 0) g.failed = 1;
}
void CpQueryDone(bool added) {
    // The answer is posted instead of handled in place, so that g.failed is changed in the "PERS
    // task".
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &OnCpAnswerCall, 1);
    *static_cast<uint8_t*>(p) = added ? 1 : 0;
    OS_SendCallMsg(OS_TASK_PERS);
}

void RunListChange(uint8_t condition, uint32_t ms, uint8_t changed) {
    // The fixed list is applied on every change; the condition decides only whether an exchange
    // with the network is scheduled as well.
    TRKAPP_ApplyFixedGasList();
    if (condition != 0) TRKAPP_ScheduleGas(changed, ms);
}

}  // namespace

extern "C" {

// ---- codec

bool TRKAPP_GasEncode(const TRKAPP_GasRecord* record, uint8_t* block) {
    if (record == nullptr || block == nullptr) return false;
    // Clears the bytes that are not used and the entries behind the last one written, so the block
    // never carries leftovers from the caller's stack.
    std::memset(block, 0, TRKAPP_GAS_BLOCK_SIZE);
    be::Put32(block, record->kind);
    block[4] = record->keepFixed;
    block[6] = record->list.first;
    uint8_t* at = block + kBlockHead;
    if (record->kind == TRKAPP_GAS_KIND_ASSIGN_NAMED) {
        TRKAPP_GasNamed named;
        // A named assignment is stored over the entries array of the record. It is copied out as
        // bytes, because the array has another type.
        std::memcpy(&named, record->list.entries, sizeof named);
        block[5] = 1;
        be::Put32(at, named.format);
        be::Put32(at + 4, named.value);
        at[8] = named.slot;
        at[9] = named.encoded;
        std::memcpy(at + 10, named.name, TRKAPP_GAS_NAME_MAX);
        return true;
    }
    const uint32_t count = ClampCount(record->list.count);
    if (record->kind == TRKAPP_GAS_KIND_REQUEST) {
        // A list request carries the first index and the count it asks for.
        block[5] = static_cast<uint8_t>(count);
        return true;
    }
    // The count in the block is cut to the entries that really fit, so the reader is not told of
    // entries that are not there.
    const uint32_t fit = count < TRKAPP_GAS_BLOCK_ENTRIES ? count : TRKAPP_GAS_BLOCK_ENTRIES;
    block[5] = static_cast<uint8_t>(fit);
    // The step between entries is the size of the structure in memory, while the three words are
    // written at +0, +4 and +8. A change to TRKAPP_GasEntry would therefore change the block
    // layout.
    for (uint32_t i = 0; i < fit; ++i, at += sizeof(TRKAPP_GasEntry)) {
        be::Put32(at, record->list.entries[i].format);
        be::Put32(at + 4, record->list.entries[i].value);
        be::Put32(at + 8, record->list.entries[i].slot);
    }
    return true;
}

bool TRKAPP_GasDecode(const uint8_t* block, TRKAPP_GasRecord* record) {
    if (block == nullptr || record == nullptr) return false;
    std::memset(record, 0, sizeof *record);
    record->kind = be::Get32(block);
    // Unknown kinds are refused. The record has been cleared by then and holds only the received
    // kind, so it must not be used after a false.
    if (record->kind > TRKAPP_GAS_KIND_TIER3) return false;
    record->keepFixed = block[4];
    record->list.first = block[6];
    const uint8_t* at = block + kBlockHead;
    if (record->kind == TRKAPP_GAS_KIND_ASSIGN_NAMED) {
        TRKAPP_GasNamed named{};
        named.format = be::Get32(at);
        named.value = be::Get32(at + 4);
        named.slot = at[8];
        named.encoded = at[9];
        std::memcpy(named.name, at + 10, TRKAPP_GAS_NAME_MAX);
        // The sender need not have ended the name, so the last character is given up for a
        // terminator.
        named.name[TRKAPP_GAS_NAME_MAX - 1] = '\0';
        std::memcpy(record->list.entries, &named, sizeof named);
        record->list.count = 1;
        return true;
    }
    // A count above 32 is cut to 32; only the entries the block holds are
    // read, the rest stay zero.
    const uint32_t count = ClampCount(block[5]);
    record->list.count = static_cast<uint8_t>(count);
    // For a list request the count is the number of entries wanted, and no entries follow in the
    // block.
    if (record->kind == TRKAPP_GAS_KIND_REQUEST) return true;
    const uint32_t held = count < TRKAPP_GAS_BLOCK_ENTRIES ? count : TRKAPP_GAS_BLOCK_ENTRIES;
    for (uint32_t i = 0; i < held; ++i, at += sizeof(TRKAPP_GasEntry)) {
        record->list.entries[i] = TRKAPP_GasEntry{be::Get32(at), be::Get32(at + 4), be::Get32(at + 8)};
    }
    return true;
}

// ---- scheduling and results

void TRKAPP_ScheduleGas(uint8_t changed, uint32_t ms) {
    // On Tier III with the switch off nothing is recorded either: changed keeps its old value and
    // no timer or request is created.
    if (IsTier3() && Tier3GasSwitch() == 0) return;
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(&GasTimerExpired);
    EnsureRequest();
    // Set only, never cleared here, so a comparison asked for earlier still applies when a second
    // call passes 0 before the timer runs out.
    if (changed != 0) g.changed = 1;
    OS_TimerStart(g.timer, ms);
}

void TRKAPP_ResetGas(void) {
    g.changed = 0;
    g.notRequired = 0;
    g.sent = 0;
    // With mode 112 in use the list counts as not yet delivered, so the first registration with
    // value 0 schedules an exchange.
    g.failed = Mode112() != 0 ? 1 : 0;
    if (g.timer != nullptr) OS_TimerStop(g.timer);
}

void TRKAPP_PostRegistrationGas(uint8_t value) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &OnRegistrationCall, 1);
    *static_cast<uint8_t*>(p) = value;
    OS_SendCallMsg(OS_TASK_PERS);
}

// A non-zero value is taken as a finished exchange and handled as a success. With value 0, mode
// 112 decides: 0 schedules only after a failure, 2 at each registration, and any other value at
// the first registration after a reset or after a failure.
void TRKAPP_OnRegistrationGas(uint8_t value) {
    if (value != 0) {
        g.sent = 1;
        TRKAPP_OnGasRequestDone(0);
        return;
    }
    const uint32_t mode = Mode112();
    if (g.failed != 0 || mode == 2 || (g.sent == 0 && mode != 0)) {
        g.sent = 1;
        TRKAPP_ScheduleGas(0, kFirstScheduleMs);
    }
}

void TRKAPP_OnGasTimer(void) {
    if (Stunned()) {
        // The refused result shows the failure and sets failed but starts no retry, so a stunned
        // radio does not keep trying.
        TRKAPP_OnGasRequestDone(TRK_REQUEST_REFUSED);
        return;
    }
    if (g.hold != 0) {
        // The pending changed mark is passed on, so the wait does not alter how the list is
        // compared later.
        TRKAPP_ScheduleGas(g.changed, TRKAPP_GAS_RETRY_MS);
        return;
    }
    DeleteTimer(&g.timer);
    Trace("GAS Add to Q");
    // There is one grantKind for all submissions, so the kind must be set before each Submit. A
    // list exchange takes the place of an answer not yet sent.
    g.grantKind = 0;
    // No grant or completion will follow a submission that was turned down, so the result is
    // handled here. Result "no attempt left" leads to a retry.
    if (Submit() == 0) TRKAPP_OnGasRequestDone(TRK_REQUEST_NO_ATTEMPT_LEFT);
}

uint32_t TRKAPP_OnGasGranted(void) {
    // The attempt answers whether a call went to the provider: only then
    // does the request manager wait for the provider's service events (a
    // request that sent nothing ends at once).
    if (g.grantKind == 1) {
        // Put back to 0 before the send, so the next grant sends the list again unless a new kind
        // is set.
        g.grantKind = 0;
        return TRKAPP_SendGas(g.answerDescriptor, &g.answer) ? 1 : 0;
    }
    if (g.grantKind == 2) {
        g.grantKind = 0;
        // The detach list has two entries for slots 0 and 1 with zero addresses, the same shape as
        // a normal Tier III list without groups.
        TRKAPP_GasList list{};
        list.count = 2;
        list.entries[1].slot = 1;
        return SendTier3(list) ? 1 : 0;
    }
    bool sent = false;
    if (IsTier3()) {
        TRKAPP_GasList list{};
        TRKAPP_BuildTier3GasList(&list);
        // The comparison runs only when changed asks for it. An exchange after a registration is
        // thus sent even if the list is the same as before.
        if (g.changed != 0 && TRKAPP_GasListsEqual(&list, &g.lastSent)) {
            g.notRequired = 1;
        } else {
            g.lastSent = list;
            g.notRequired = 0;
            sent = SendTier3(list);
        }
    } else {
        TRKAPP_GasRecord record{};
        // Makes the same comparison for MPT1327 and sets lastSent and notRequired itself. On false
        // nothing is sent and the grant answers 0.
        if (TRKAPP_BuildMptGasRecord(&record, g.changed, 1)) {
            Trace("GAS Start Call");
            uint8_t descriptor[TRKAPP_GAS_DESCRIPTOR_SIZE] = {};
            // The MPT1327 format is the default when there is no current group. Of the group only
            // the format enters the descriptor; its value word stays 0.
            uint32_t format = TRK_ADDRESS_FORMAT_MPT1327;
            uint32_t value = 0;
            if (g_access.currentGroup != nullptr) g_access.currentGroup(&format, &value);
            be::Put32(descriptor, 1);
            be::Put32(descriptor + 4, format);
            sent = TRKAPP_SendGas(descriptor, &record);
        }
    }
    // Cleared whether or not the list was sent, as the question of a comparison is settled for
    // this round.
    g.changed = 0;
    return sent ? 1 : 0;
}

void TRKAPP_OnGasRequestDone(uint32_t result) {
    static const char* const kTexts[] = {"GAS Success", "GAS Failure", "GAS Cancel", "GAS Unobtain",
                                         "GAS Link Unavail"};
    // A grant that found the list unchanged ends here, whatever the result code is. Nothing is
    // displayed, and failed and the timer stay as they are.
    if (g.notRequired != 0 && g.failed == 0) {
        Trace("GAS Not Req");
        g.notRequired = 0;
        return;
    }
    // Only 0 to 4 have a text. The check must come before the table access; higher results leave
    // the state untouched.
    if (result > 4) {
        Trace("");
        return;
    }
    Trace(kTexts[result]);
    if (result == 0) {
        Display(0, kDisplaySuccess);
        g.failed = 0;
    } else if (result == TRK_REQUEST_REFUSED) {
        Display(0, kDisplayFailure);
        g.failed = 1;
    } else {
        Display(0, kDisplayFailure);
        // Passing 0 asks for no comparison. lastSent may already hold the list whose sending has
        // just failed, and a comparison would then skip the retry.
        TRKAPP_ScheduleGas(0, TRKAPP_GAS_RETRY_MS);
        g.failed = 1;
    }
}

void TRKAPP_PostStatusReportResult(uint32_t value, uint8_t success) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, &OnResultCall, 5));
    be::Put32(p, value);
    p[4] = success;
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_SetGasHold(uint8_t hold) { g.hold = hold != 0 ? 1 : 0; }

// ---- lists

void TRKAPP_BuildGasList(TRKAPP_GasList* list, uint8_t from_dynamic, uint8_t all, uint8_t option) {
    if (list == nullptr) {
        SYSERR_Report(TRKAPP_ERR_GAS_NO_LIST, SYSERR_HERE(), 0, 0);
        return;
    }
    std::memset(list, 0, sizeof *list);
    if (from_dynamic != 0 && g_access.followedGroups != nullptr) {
        TRKAPP_GasEntry found[TRKAPP_GAS_MAX_ENTRIES];
        const uint32_t n = g_access.followedGroups(option, found, TRKAPP_GAS_MAX_ENTRIES);
        for (uint32_t i = 0; i < n && i < TRKAPP_GAS_MAX_ENTRIES; ++i) {
            // The list is searched before each entry is added, so a group followed more than once
            // is sent once.
            if (!ListHolds(list, found[i].value)) Append(list, found[i].format, found[i].value, TRKAPP_GAS_SLOT_DYNAMIC);
        }
    }
    // The table starts empty, so a missing read function has the same effect as a table without
    // assignments.
    TRKAPP_FixedEntry fixed[TRKAPP_GAS_FIXED_COUNT] = {};
    if (g_access.readFixed != nullptr) g_access.readFixed(fixed);
    for (uint32_t i = 0; i < TRKAPP_GAS_FIXED_COUNT; ++i) {
        const TRK_PackedAddress a = PackFixed(fixed[i]);
        // With all set, empty and repeated entries are kept too, so position i of the list is
        // fixed slot i; the answer to a list request needs this. Otherwise a value already listed
        // as a followed group is left out.
        if (all != 0 || (a.value != 0 && !ListHolds(list, a.value))) Append(list, a.format, a.value, i);
    }
}

void TRKAPP_BuildTier3GasList(TRKAPP_GasList* list) {
    std::memset(list, 0, sizeof *list);
    // The list has two entries in every case. A group that is not available leaves its entry with
    // a zero address instead of shortening the list.
    list->count = 2;
    list->entries[1].slot = 1;
    uint32_t format = 0;
    uint32_t value = 0;
    if (g_access.currentGroup != nullptr && g_access.currentGroup(&format, &value)) {
        list->entries[0].format = format;
        list->entries[0].value = value;
    }
    // Evaluated after the first entry is filled, so a second group equal to the current one leaves
    // the second entry at zero.
    if (g_access.secondGroup != nullptr && g_access.secondGroup(&format, &value) &&
        value != list->entries[0].value) {
        list->entries[1].format = format;
        list->entries[1].value = value;
    }
}

bool TRKAPP_GasListsEqual(const TRKAPP_GasList* a, const TRKAPP_GasList* b) {
    if (a->count != b->count) return false;
    const uint32_t n = ClampCount(a->count);
    for (uint32_t i = 0; i < n; ++i) {
        // Order does not matter, but each value of a must occur exactly once in b. {5, 9} equals
        // {9, 5}, while {0, 0} does not equal {0, 0}, because 0 is found twice. A Tier III list
        // without any group therefore counts as different and is sent.
        uint32_t in_b = 0;
        for (uint32_t k = 0; k < n; ++k) in_b += b->entries[k].value == a->entries[i].value ? 1 : 0;
        if (in_b != 1) return false;
    }
    return true;
}

bool TRKAPP_BuildMptGasRecord(TRKAPP_GasRecord* record, uint8_t compare, uint8_t from_dynamic) {
    std::memset(record, 0, sizeof *record);
    record->kind = TRKAPP_GAS_KIND_LIST;
    TRKAPP_BuildGasList(&record->list, from_dynamic, 0, FlagC());
    // With compare at 0 the record is built and returned even if it matches the last one.
    if (compare != 0 && TRKAPP_GasListsEqual(&record->list, &g.lastSent)) {
        g.notRequired = 1;
        return false;
    }
    g.lastSent = record->list;
    g.notRequired = 0;
    return true;
}

void TRKAPP_ApplyFixedGasList(void) {
    TRKAPP_GasRecord record{};
    record.kind = TRKAPP_GAS_KIND_LIST;
    // Takes only the fixed entries that hold an address, without the followed groups.
    TRKAPP_BuildGasList(&record.list, 0, 0, 0);
    uint8_t block[TRKAPP_GAS_BLOCK_SIZE];
    if (!TRKAPP_GasEncode(&record, block)) return;
    // Applying the block is the provider's GAS codec's part, but neither
    // bound provider takes a GAS block there: MPT1327 has no such operation
    // and Tier III's operation in that slot sends a status PDU. The block is
    // encoded and counted only (least form); the trunking core's list
    // refresh that would follow has no module yet.
    ++g_out.fixedApplied;
}

void TRKAPP_OnListChangeA(void) { RunListChange(FlagA(), kFirstScheduleMs, 0); }
// After a success the exchange may be skipped if the list is the same. After a failure it asks for
// no comparison, as the network may not have the list.
void TRKAPP_OnListChangeB(uint32_t) { RunListChange(FlagB(), kChangeMs, g.failed == 0 ? 1 : 0); }
void TRKAPP_OnListChangeC(void) { RunListChange(FlagC(), kChangeMs, g.failed == 0 ? 1 : 0); }
void TRKAPP_OnListChangeD(void) {
    // Any one of the four settings is enough to schedule, and change D asks for no comparison.
    const uint8_t any = (Mode112() != 0 || FlagA() != 0 || FlagB() != 0 || FlagC() != 0) ? 1 : 0;
    RunListChange(any, kChangeMs, 0);
}

// ---- sending

bool TRKAPP_SendGas(const uint8_t* descriptor, const TRKAPP_GasRecord* record) {
    if (descriptor == nullptr) {
        SYSERR_Report(TRKAPP_ERR_GAS_NO_DESCRIPTOR, SYSERR_HERE(), 0, 0);
        return false;
    }
    if (record == nullptr) {
        SYSERR_Report(TRKAPP_ERR_GAS_NO_RECORD, SYSERR_HERE(), 0, 0);
        return false;
    }
    uint8_t block[TRKAPP_GAS_BLOCK_SIZE];
    if (!TRKAPP_GasEncode(record, block)) return false;
    uint32_t kind = record->kind;
    // Mode 108 at 1 replaces the call kind: 5 for a list of up to one entry, 6 for a longer one.
    // The block was encoded before this and keeps the record's own kind.
    if (Mode108() == 1) kind = record->list.count > 1 ? 6 : 5;
    ++g_out.calls;
    g_out.callKind = kind;
    std::memcpy(g_out.descriptor, descriptor, sizeof g_out.descriptor);
    std::memcpy(g_out.block, block, sizeof g_out.block);
    // The protocol's call operation for a GAS call: a call request of type
    // 10 to the descriptor's address {u32 1, u32 format, u32 value}, the
    // call kind as its word and the encoded list as its data part, given to
    // the bound provider's report operation.
    TRKAPP_CallRequest r{};
    r.type = TRKAPP_GAS_CALL_TYPE;
    r.addressKind = be::Get32(descriptor);
    r.address.trunked = TRKAPP_ReqTrunkedAddress{be::Get32(descriptor + 4), be::Get32(descriptor + 8)};
    r.word1 = kind;
    // The block is moved in parts: its first word, then the data bytes as they are, then two
    // 16-bit fields behind them. The words are read as big-endian numbers, so they must not be
    // included in the byte copy.
    TRKAPP_ReqSetU32(&r, TRKAPP_REQ_DATA_AT, be::Get32(block));
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + TRKAPP_REQ_DATA_AT + 4, block + 4, TRKAPP_TEXT_DATA_SIZE);
    TRKAPP_ReqSetU16(&r, TRKAPP_REQ_DATA_LENGTH_AT, be::Get16(block + 4 + TRKAPP_TEXT_DATA_SIZE));
    TRKAPP_ReqSetU16(&r, TRKAPP_REQ_DATA_VALUE_AT, be::Get16(block + 6 + TRKAPP_TEXT_DATA_SIZE));
    return TRKAPP_SendReportRequest(&r, 0) != 0;
}

void TRKAPP_SendGasToTerminal(const uint8_t* descriptor) {
    TRKAPP_GasRecord record{};
    // Sends at once, without the pending request, and leaves lastSent alone, so a report to a
    // terminal does not affect later comparisons.
    record.kind = TRKAPP_GAS_KIND_LIST;
    TRKAPP_BuildGasList(&record.list, 1, 0, FlagC());
    TRKAPP_SendGas(descriptor, &record);
}

// ---- received data

void TRKAPP_PostGasMessage(const uint8_t* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &OnGasMessageCall, TRKAPP_GAS_MESSAGE_SIZE);
    // The caller's buffer must hold the full message size. After this copy it may be reused, since
    // the handler works on the payload.
    std::memcpy(p, record, TRKAPP_GAS_MESSAGE_SIZE);
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_OnGasMessage(const uint8_t* message) {
    TRKAPP_GasRecord record;
    // The message starts with the descriptor and four more bytes; the block follows. A block of
    // unknown kind is dropped without a report.
    if (!TRKAPP_GasDecode(message + TRKAPP_GAS_DESCRIPTOR_SIZE + 4, &record)) return;
    if (!Stunned() && DB_IsLoaded(1)) {
        const uint8_t kind = DB_GetSelectionKind();
        // Reports only: the message is still processed after it.
        if (kind > 2) SYSERR_Report(TRKAPP_ERR_GAS_SELECTION_KIND, SYSERR_HERE(), kind, 0);
    }
    if (record.kind == TRKAPP_GAS_KIND_ASSIGN || record.kind == TRKAPP_GAS_KIND_ASSIGN_NAMED) {
        TRKAPP_FixedEntry entries[TRKAPP_GAS_FIXED_COUNT] = {};
        // With keepFixed at 0 and a table in use, the assignments are added to the present
        // entries. Otherwise they start from an empty table, so entries not named in the message
        // are gone after the hand-over.
        if (record.keepFixed == 0 && g_access.fixedInUse != nullptr && g_access.fixedInUse() &&
            g_access.readFixed != nullptr) {
            g_access.readFixed(entries);
        }
        if (record.kind == TRKAPP_GAS_KIND_ASSIGN_NAMED) {
            TRKAPP_GasNamed named;
            std::memcpy(&named, record.list.entries, sizeof named);
            TRKAPP_AssignFixedEntryNamed(entries, TRKAPP_GAS_FIXED_COUNT, &named);
        } else {
            const uint32_t count = ClampCount(record.list.count);
            for (uint32_t i = 0; i < count; ++i) {
                const TRKAPP_GasEntry& e = record.list.entries[i];
                TRKAPP_AssignFixedEntry(entries, TRKAPP_GAS_FIXED_COUNT, e.format, e.value, e.slot);
            }
        }
        HandOverFixed(entries);
        return;
    }
    if (record.kind == TRKAPP_GAS_KIND_REQUEST) {
        TRKAPP_GasList all{};
        TRKAPP_BuildGasList(&all, 0, 1, 0);
        std::memset(&g.answer, 0, sizeof g.answer);
        g.answer.kind = TRKAPP_GAS_KIND_LIST;
        // Only entries up to the end of the built list are copied.
        const uint32_t first = record.list.first;
        uint32_t count = ClampCount(record.list.count);
        if (first >= TRKAPP_GAS_MAX_ENTRIES) count = 0;
        if (first + count > TRKAPP_GAS_MAX_ENTRIES) count = TRKAPP_GAS_MAX_ENTRIES - first;
        g.answer.list.count = static_cast<uint8_t>(count);
        for (uint32_t i = 0; i < count; ++i) g.answer.list.entries[i] = all.entries[first + i];
        // The descriptor at the head of the request is kept, so that the answer goes to the same
        // address.
        std::memcpy(g.answerDescriptor, message, TRKAPP_GAS_DESCRIPTOR_SIZE);
        g.grantKind = 1;
        if (Submit() == 0) TRKAPP_OnGasRequestDone(TRK_REQUEST_NO_ATTEMPT_LEFT);
    }
}

// Writes one entry of the caller's table and returns false only when no index can be found. A slot
// that is neither within count nor the dynamic one is ignored and still gives true, so one such
// entry does not stop the rest.
bool TRKAPP_AssignFixedEntry(TRKAPP_FixedEntry* entries, uint32_t count, uint32_t format, uint32_t value,
                             uint32_t slot) {
    const TRK_AddressParts parts = TRK_UnpackAddress(TRK_PackedAddress{format, value});
    // Joins the two parts again in the table's own form, so high 0x0005 and low 0x1234 give
    // 0x00051234. Searches in the table must use this value, not the packed one.
    const uint32_t unpacked = (static_cast<uint32_t>(parts.high) << 16) | parts.low;
    uint32_t index;
    if (slot < count) {
        index = slot;
    } else if (slot == TRKAPP_GAS_SLOT_DYNAMIC) {
        // A zero address without a slot has no entry to go to. With a slot given, it empties that
        // entry.
        if (unpacked == 0) return true;
        index = DynamicIndex(entries, count, unpacked);
        if (index >= count) {
            SYSERR_Report(TRKAPP_ERR_GAS_ASSIGN_INDEX, SYSERR_HERE(), index, count);
            return false;
        }
    } else {
        return true;
    }
    entries[index].format = parts.format;
    entries[index].value = unpacked;
    // An unnamed assignment removes the old name, which may belong to another group.
    SetName(&entries[index], nullptr, 0);
    g.roundRobin = index;
    return true;
}

// The same slot rules as TRKAPP_AssignFixedEntry, but the name sent with the address is stored
// too.
bool TRKAPP_AssignFixedEntryNamed(TRKAPP_FixedEntry* entries, uint32_t count, const TRKAPP_GasNamed* named) {
    const TRK_AddressParts parts = TRK_UnpackAddress(TRK_PackedAddress{named->format, named->value});
    const uint32_t unpacked = (static_cast<uint32_t>(parts.high) << 16) | parts.low;
    uint32_t index;
    if (named->slot < count) {
        index = named->slot;
    } else if (named->slot == TRKAPP_GAS_SLOT_DYNAMIC) {
        if (unpacked == 0) return true;
        index = DynamicIndex(entries, count, unpacked);
        if (index >= count) {
            SYSERR_Report(TRKAPP_ERR_GAS_ASSIGN_NAMED_INDEX, SYSERR_HERE(), index, count);
            return false;
        }
    } else {
        return true;
    }
    entries[index].format = parts.format;
    entries[index].value = unpacked;
    // The received text encoding is taken as it is: its characters are
    // copied as bytes (at most 41 and a terminator).
    SetName(&entries[index], named->name, TRKAPP_GAS_NAME_MAX - 1);
    // Moved on by assignments to a given slot as well, so the next overwrite in a full table
    // starts behind this entry.
    g.roundRobin = index;
    return true;
}

void TRKAPP_AssignFixedEntry15(TRKAPP_FixedEntry* entries, uint32_t count, uint32_t format, uint32_t value,
                               const char* name) {
    // Entry 15 is addressed directly below, so a shorter table must be refused first.
    if (count < TRKAPP_GAS_FIXED_COUNT) {
        SYSERR_Report(TRKAPP_ERR_GAS_FIXED_COUNT_B, SYSERR_HERE(), count, 0);
        return;
    }
    if (value == 0) {
        TRKAPP_ClearFixedEntry15(entries, count);
        return;
    }
    bool renamed = false;
    // If the value is already in the table, each entry holding it gets the new name and entry 15
    // keeps its content. The value is compared as given, so it must be in the table's form.
    for (uint32_t i = 0; i < TRKAPP_GAS_FIXED_COUNT; ++i) {
        if (entries[i].value == value) {
            SetName(&entries[i], name, TRKAPP_GAS_NAME_MAX);
            renamed = true;
        }
    }
    if (renamed) return;
    entries[15].format = format;
    entries[15].value = value;
    SetName(&entries[15], name, TRKAPP_GAS_NAME_MAX);
}

void TRKAPP_ClearFixedEntry15(TRKAPP_FixedEntry* entries, uint32_t count) {
    if (count < TRKAPP_GAS_FIXED_COUNT) {
        SYSERR_Report(TRKAPP_ERR_GAS_FIXED_COUNT_A, SYSERR_HERE(), count, 0);
        return;
    }
    // A zero value is what marks an entry as empty. Format and name are left as they were.
    entries[15].value = 0;
}

// ---- CP query

void TRKAPP_PostCpQueryRecord(const uint8_t* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &OnCpQueryCall, TRKAPP_GAS_CP_QUERY_SIZE);
    std::memcpy(p, record, TRKAPP_GAS_CP_QUERY_SIZE);
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_OnCpQueryRequest(const uint8_t* record) {
    if (FlagCpQuery() == 0) return;
    // The big-endian word at offset 36 is cut to its low 12 bits: 0xF123 gives channel word 0x123.
    // The result arrives later through CpQueryDone.
    TRK_PostExcludeChannel(static_cast<TRK_ChannelWord>(be::Get16(record + 36) & 0x0FFF), &CpQueryDone);
}

// ---- start and stop

void TRKAPP_ResetGasAndList(void) { TRKAPP_ApplyFixedGasList(); }

void TRKAPP_StopGas(void) {
    DeleteTimer(&g.timer);
    DeleteTimer(&g.stopTimer);
    // Cancelling takes the address of the handle. It is then set to null here, so that a later
    // start creates a new request through EnsureRequest.
    if (g.request != nullptr) TRK_CancelRequest(&g.request);
    g.request = nullptr;
}

void TRKAPP_DetachAndStop(void) {
    // On MPT1327 nothing happens at all: no detach is sent and the stop timer is not started.
    if (!IsTier3()) return;
    g.grantKind = 2;
    // If the detach is not accepted, the kind is put back so that a later grant doesn't send it by
    // mistake. The stop timer starts in either case, so the stop doesn't depend on a grant.
    if (Submit() == 0) g.grantKind = 0;
    if (g.stopTimer == nullptr) g.stopTimer = OS_TimerCreateCall(&StopTimerExpired);
    OS_TimerStart(g.stopTimer, TRKAPP_GAS_STOP_MS);
}

void TRKAPP_StopTrunkedApplication(void) {
    // Also covers a direct call made while the stop timer is still running, which would otherwise
    // stop the application a second time.
    DeleteTimer(&g.stopTimer);
    TRKAPP_StopGas();
    // A Tier III selection (kind 2) leaves the radio on Tier III when the
    // trunked application stops on MPT1327.
    uint8_t item[4] = {};
    // The stored protocol is changed only if the item can be read and holds 1, so a failed read
    // leaves the setting as it is.
    if (NV_ReadItem(TRKAPP_SETTING_PROTOCOL, item, sizeof item) && be::Get32(item) == 1 &&
        DB_GetSelectionKind() == 2) {
        TRKAPP_StoreProtocol(0);
    }
}

// The table is copied, so the caller's structure need not outlive the call; the functions it names
// must.
void TRKAPP_SetGasListAccess(const TRKAPP_GasListAccess* access) { g_access = access != nullptr ? *access : kListModule; }

// ---- tests

void TRKAPP_GasStateForTest(TRKAPP_GasTestState* out) {
    out->sent = g.sent;
    out->notRequired = g.notRequired;
    out->failed = g.failed;
    out->hold = g.hold;
    out->changed = g.changed;
    out->timerRunning = g.timer != nullptr && OS_TimerIsRunning(g.timer);
    out->stopTimerRunning = g.stopTimer != nullptr && OS_TimerIsRunning(g.stopTimer);
    out->requestExists = g.request != nullptr;
    out->roundRobin = g.roundRobin;
}

const TRKAPP_GasList* TRKAPP_GasLastSentForTest(void) { return &g.lastSent; }
const TRKAPP_GasOutputs* TRKAPP_GasOutputsForTest(void) { return &g_out; }
void TRKAPP_GasSetSubmitForTest(TRKAPP_GasSubmit* submit) { g_submit = submit; }
void TRKAPP_GasSetProtocolForTest(uint8_t protocol) { g_protocol = protocol; }
void TRKAPP_GasSetStunnedForTest(uint8_t stunned) { g_stunned = stunned; }
void TRKAPP_GasSetConfigForTest(const TRKAPP_GasConfig* config) {
    // Null returns all settings to the data base and the network modes; the old forced values stay
    // in g_config but are no longer read.
    g_config_forced = config != nullptr;
    if (config != nullptr) g_config = *config;
}

void TRKAPP_GasForgetForTest(void) {
    // Drops the timer and request handles without deleting them. For an orderly end TRKAPP_StopGas
    // must run first.
    g = State{};
    g_out = TRKAPP_GasOutputs{};
    g_submit = nullptr;
    g_protocol = kNoProtocolForced;
    g_stunned = 0;
    g_config_forced = false;
    g_access = kListModule;
}

}  // extern "C"
