// Call-processing requests of the radio data services (see the header).
#include "data_services/rds_requests.h"

#include <cstring>

#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/context/cp_zone_memory.h"
#include "callproc/cp_radio_services.h"
#include "data_services/rds_channel.h"
#include "maintenance/sci_services.h"
#include "pers/pers_requests.h"
#include "pers/pers_slots.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"


namespace {

constexpr uint32_t kKind1804 = 4;
constexpr uint32_t kKindPayload = 2;
constexpr uint32_t kKindShortData = 3;
constexpr uint32_t kParamSelectable = 0x011002;
constexpr uint32_t kParamSelectKind = 0x011006;

// The owner of each slot: the slot service keeps one word of context, the
// owner's replies and word are kept here by slot index.
struct Owner {
    // Only the pointer is kept, so the reply table must stay valid as long as the slot can still
    // call back.
    const RDS_SlotReplies* replies;
    uint32_t user;
};
Owner g_owner[PERS_SLOTS] = {};
uint8_t g_rf_active = 0;
// Holds a callable function at all times, so the selection code calls it without a null check.
RDS_QuickMapLookup* g_quick_map = CP_LookupQuickSelect;

// Gives null for an index outside the table and for a slot whose request came without replies; the
// callbacks below then do nothing.
const Owner* OwnerOf(uint8_t slot) {
    return slot < PERS_SLOTS && g_owner[slot].replies != nullptr ? &g_owner[slot] : nullptr;
}

// The five callbacks ignore the slot service's own context word and pass on the one stored with
// the owner. Each reply function may be left null by its owner.
void SlotAccepted(uint8_t slot, uint32_t) {
    const Owner* o = OwnerOf(slot);
    if (o != nullptr && o->replies->accepted != nullptr) o->replies->accepted(slot, o->user);
}
// The slot service's result goes to the owner's failed reply; a missing detail word is passed as
// 0.
void SlotResult(uint8_t slot, uint32_t, const uint32_t* word) {
    const Owner* o = OwnerOf(slot);
    if (o != nullptr && o->replies->failed != nullptr) o->replies->failed(slot, o->user, word != nullptr ? *word : 0);
}
void SlotDone(uint8_t slot, uint32_t) {
    const Owner* o = OwnerOf(slot);
    if (o != nullptr && o->replies->sent != nullptr) o->replies->sent(slot, o->user);
}
// Reported apart from SlotResult, through the owner's final_failure reply.
void SlotFailed(uint8_t slot, uint32_t, const uint32_t* word) {
    const Owner* o = OwnerOf(slot);
    if (o != nullptr && o->replies->final_failure != nullptr) {
        o->replies->final_failure(slot, o->user, word != nullptr ? *word : 0);
    }
}
void SlotCancelled(uint8_t slot, uint32_t) {
    const Owner* o = OwnerOf(slot);
    if (o != nullptr && o->replies->released != nullptr) o->replies->released(slot, o->user);
}

constexpr PERS_SlotCallbacks kSlotCallbacks{SlotAccepted, SlotResult, SlotDone, SlotFailed, SlotCancelled};

// Common builder of the four requests. The length must cover the header and the payload: 40 bytes
// hold a 24-byte payload behind a 16-byte header. The slot number is returned so that the caller
// can match the later replies.
uint8_t Build(uint16_t length, uint16_t number, uint32_t user, const RDS_SlotReplies* replies, uint8_t flag_a,
              uint8_t flag_b, uint32_t value, uint8_t kind, const uint8_t* payload, uint32_t payload_length) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(length));
    std::memset(m, 0, length);
    const uint8_t slot = PERS_SlotAlloc(user, &kSlotCallbacks);
    // The owner is stored before the message is sent, so a reply that comes during the send
    // already finds it.
    if (slot < PERS_SLOTS) g_owner[slot] = Owner{replies, user};
    const RDS_CpRequestHeader h{length, number, OS_MSG_KIND_HEAP_BUILT, value, slot, flag_a, flag_b, kind};
    RDS_EncodeCpRequestHeader(&h, m);
    // The slot is given the key bytes inside the message, so the header has to be encoded first.
    PERS_SlotSetRequest(slot, m + RDS_CP_KEY_OFFSET);
    if (payload != nullptr && payload_length != 0) std::memcpy(m + RDS_CP_HEADER_BYTES, payload, payload_length);
    // The message is complete at this point, and the buffer is not touched again after the call.
    PERS_SlotSendMessage(slot, reinterpret_cast<OS_Message*>(m));
    return slot;
}

// Call processing's answer that access is pending: its callback follows.
constexpr uint32_t kAccessPending = 2;
constexpr uint32_t kSelectCallKind = 14;
constexpr uint8_t kSelectNotFound = 99;

uint32_t QueryOp(const OS_Message*) { return RDS_ReqSlotQuery(); }
void IdleOp(void) { RDS_ReqSlotIdle(0); }
void BusyOp(void) { RDS_ReqSlotBusy(); }
uint32_t ChannelFlagOp(void) { return RDS_ReqSlotChannelFlag(); }

// A table-0x10 row is not selectable when its 0x11002 reads one element 0
// and its 0x11006 one element of 1, 2 or 3.
bool RowSelectable(uint16_t e) {
    // The row is refused only on clear evidence: with no image loaded, or a parameter that does
    // not read as exactly one element, it stays selectable.
    if (!DB_IsLoaded(1)) return true;
    uint8_t v[4] = {};
    uint32_t n = 0;
    DB_ReadParamIfLoaded(kParamSelectable, e, 1, v, &n);
    if (n != 1 || v[0] != 0) return true;
    DB_ReadParamIfLoaded(kParamSelectKind, e, 1, v, &n);
    if (n != 1) return true;
    // With the first parameter 0, a kind of 2 refuses the row while 0 or 4 lets it through.
    return v[0] < 1 || v[0] > 3;
}

// False means that nothing was posted, so the caller can still send its own refusal.
bool SelectTable10(uint16_t e, uint8_t node, uint8_t sub_address) {
    if (!RowSelectable(e)) return false;
    RDS_PostSelect1CA9(e, node, sub_address);
    return true;
}

}  // namespace

extern "C" {

// ---- header codec

// The message header (length, number, storage kind) is the kernel's native
// OS_Message; bytes 8..15 are the big-endian key.
void RDS_EncodeCpRequestHeader(const RDS_CpRequestHeader* h, uint8_t* out) {
    const OS_Message header{h->length, h->number, h->storage_kind};
    std::memcpy(out, &header, sizeof header);
    be::Put32(out + 8, h->value);
    // Flag a is bit 7, flag b bit 6 and the kind bits 2 to 5. Flag a with kind 3 gives 0x80 + 0x0C
    // = 0x8C. A kind above 15 loses its upper bits.
    out[12] = h->slot;
    out[13] = static_cast<uint8_t>((h->flag_a != 0 ? 0x80u : 0u) | (h->flag_b != 0 ? 0x40u : 0u) |
                                   (uint32_t{h->kind} & 0xFu) << 2);
    be::Put16(out + 14, 0);
}

// Reverses the encoder, reading up to byte 13, so the input must hold at least 14 bytes. Flags
// come back as 0 or 1 whatever non-zero value was encoded, and 0x8C gives flag a and kind 3 again.
void RDS_DecodeCpRequestHeader(const uint8_t* in, RDS_CpRequestHeader* h) {
    OS_Message header;
    std::memcpy(&header, in, sizeof header);
    h->length = header.length;
    h->number = header.number;
    h->storage_kind = header.kind;
    h->value = be::Get32(in + 8);
    h->slot = in[12];
    h->flag_a = (in[13] & 0x80u) != 0 ? 1 : 0;
    h->flag_b = (in[13] & 0x40u) != 0 ? 1 : 0;
    h->kind = static_cast<uint8_t>(in[13] >> 2 & 0xFu);
}

// Short data whose first big-endian word is 1 travels as kind 3. Other content, and a null
// payload, gives kind 2.
uint8_t RDS_ShortDataKind(const uint8_t* payload40) {
    return payload40 != nullptr && be::Get32(payload40) == 1 ? kKindShortData : kKindPayload;
}

// ---- requests

const PERS_SlotClient RDS_CpRequestOps{QueryOp, IdleOp, BusyOp, ChannelFlagOp};

void RDS_InitCpRequests(void) {
    g_rf_active = 0;
    // Clearing the owners cuts off replies for slots filled before this call, since OwnerOf then
    // finds no reply table.
    std::memset(g_owner, 0, sizeof g_owner);
    PERS_ReqSlotInstallOps(&RDS_CpRequestOps);
}

// ---- the request-slot service's client operations

uint32_t RDS_ReqSlotQuery(void) {
    const uint32_t access = CP_RequestChannelAccess(RDS_ReqSlotResume);
    if (access == CP_ACCESS_NOW) return PERS_CLIENT_SEND;
    return access == kAccessPending ? PERS_CLIENT_HOLD : PERS_CLIENT_HOLD_BUSY;
}

void RDS_ReqSlotIdle(uint32_t) { CP_CheckAndNotifyContext(); }

void RDS_ReqSlotBusy(void) {
    CP_CheckAndNotifyContext();
    // Beyond what the idle operation does, the channel-free event is posted through a deferred
    // action rather than from within this call.
    SCI_DeferAction(RDS_PostChannelFreeEvent);
}

uint32_t RDS_ReqSlotChannelFlag(void) { return CP_GetChannelFlag() ? 1 : 0; }

// Settles a queue held by RDS_ReqSlotQuery: result 0 sends what is waiting, and other results
// cancel it.
void RDS_ReqSlotResume(uint32_t result) {
    if (result == 0) {
        PERS_ReqSlotFlushQueue();
    } else {
        PERS_ReqSlotCancelQueue();
    }
}

uint8_t RDS_PostCpRequest1804(uint32_t user, const RDS_SlotReplies* replies, uint8_t flag_a, uint8_t flag_b,
                              uint32_t value) {
    return Build(16, RDS_MSG_CP_REQUEST_1804, user, replies, flag_a, flag_b, value, kKind1804, nullptr, 0);
}

uint8_t RDS_PostCpRequest1809(uint32_t user, const RDS_SlotReplies* replies, uint8_t flag_a,
                              const uint8_t* payload24, uint32_t value, uint8_t flag_b) {
    return Build(40, RDS_MSG_CP_REQUEST_1809, user, replies, flag_a, flag_b, value, kKindPayload, payload24, 24);
}

uint8_t RDS_PostShortData180A(uint32_t user, const RDS_SlotReplies* replies, uint8_t flag_a,
                              const uint8_t* payload40, uint32_t value, uint8_t flag_b) {
    return Build(RDS_SHORT_DATA_BYTES, RDS_MSG_SHORT_DATA, user, replies, flag_a, flag_b, value,
                 RDS_ShortDataKind(payload40), payload40, RDS_SHORT_DATA_PAYLOAD_BYTES);
}

uint8_t RDS_PostCpRequest180B(uint32_t user, const RDS_SlotReplies* replies, uint8_t flag_a,
                              const uint8_t* payload20, uint32_t value, uint8_t flag_b) {
    return Build(36, RDS_MSG_CP_REQUEST_180B, user, replies, flag_a, flag_b, value, kKindPayload, payload20, 20);
}

void RDS_PostChannelFreeEvent(void) { OS_PostEvent(OS_TASK_PERS, RDS_EVT_CHANNEL_FREE, 0); }

// ---- RF activity

void RDS_OnRfActive(void) {
    // The flag changes before the event is posted, so a task woken by the event reads the new
    // value.
    g_rf_active = 1;
    OS_PostEvent(OS_TASK_PERS, RDS_EVT_RF_ACTIVE, 0);
}

void RDS_OnRfIdle(void) {
    // Cleared before the retry, so that code asking RDS_IsRfActive during it already sees the
    // channel idle.
    g_rf_active = 0;
    SDM_RetryAfterChannelFree(0);
    OS_PostEvent(OS_TASK_PERS, RDS_EVT_CHANNEL_FREE, 0);
}

uint8_t RDS_IsRfActive(void) { return g_rf_active; }

// ---- selection

void RDS_SendMsg2800(uint32_t channel, uint8_t node, uint8_t sub_address, uint8_t a, uint16_t b, uint8_t c) {
    uint8_t m[RDS_CHANNEL_REQUEST_LENGTH] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, RDS_MSG_CHANNEL_REQUEST, 0};
    m[8] = node;
    m[9] = sub_address;
    // The channel takes four bytes here although RDS_SelectEntryByKey passes 16-bit entries; bytes
    // 10 and 11 stay zero.
    be::Put32(m + 12, channel);
    m[16] = c;
    m[17] = a;
    be::Put16(m + 18, b);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

// Bytes 8 and 9 name the requester and bytes 10 and 11 this radio, followed by the row in 12 and
// 13. The message is built on the heap and handed over by the forward call, so it is not freed
// here.
void RDS_SendMsg1CA9(uint16_t row, uint8_t node, uint8_t sub_address) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(RDS_SELECTION_REQUEST_LENGTH));
    std::memset(m, 0, RDS_SELECTION_REQUEST_LENGTH);
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{RDS_SELECTION_REQUEST_LENGTH, RDS_MSG_SELECTION_REQUEST, OS_MSG_KIND_HEAP_BUILT};
    m[8] = node;
    m[9] = sub_address;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    be::Put16(m + 12, row);
    be::Put32(m + 16, 1);
    OS_ForwardMessage(OS_TASK_PERS, RDS_MSG_SELECTION_REQUEST, reinterpret_cast<OS_Message*>(m));
}

void RDS_PostSelect1CA9(uint16_t entry, uint8_t node, uint8_t sub_address) { RDS_SendMsg1CA9(entry, node, sub_address); }

// True means a selection request was posted, not that the selection succeeded. The quick map, if
// asked for, is tried before the two tables.
bool RDS_SelectEntryByKey(uint16_t key, uint16_t sub_key, bool use_quick_map, uint8_t node, uint8_t sub_address) {
    if (use_quick_map) {
        uint16_t entry = 0xFFFF;
        uint8_t marker = 0;
        // Quick-map indexes start at 0, so key 1 looks up index 0; the sub-key plays no part. A
        // lookup that returns false falls through to the table search, while a hit with entry
        // 0xFFFF ends the selection.
        if (g_quick_map(static_cast<uint16_t>(key - 1), &entry, &marker)) {
            if (entry == 0xFFFF) return false;
            // A non-zero marker means the entry is a row of table 0x10, which must pass
            // RowSelectable first.
            if (marker != 0) return SelectTable10(entry, node, sub_address);
            RDS_SendMsg2800(entry, node, sub_address, 0, 0xFFFF, 1);
            return true;
        }
    }
    const uint16_t e7 = DB_FindEntry0107(key, sub_key, 1);
    const uint16_t e10 = DB_FindEntry0110(key, sub_key);
    if (e7 != 0xFFFF) {
        // A key found in both tables is reported, but the selection goes on with the table 0x0107
        // entry.
        if (e10 != 0xFFFF) SYSERR_Report(RDS_ERR_KEY_IN_BOTH_TABLES, SYSERR_HERE(), key, sub_key);
        RDS_SendMsg2800(e7, node, sub_address, 0, 0xFFFF, 1);
        return true;
    }
    if (e10 != 0xFFFF) return SelectTable10(e10, node, sub_address);
    return false;
}

bool RDS_SelectEntry(uint32_t key, uint16_t sub_key, bool use_quick_map, uint8_t node, uint8_t sub_address) {
    // Only the low 16 bits of the key count: 0x10005 selects as 5.
    return RDS_SelectEntryByKey(static_cast<uint16_t>(key), sub_key, use_quick_map, node, sub_address);
}

void RDS_SelectEntryFromRequest(const OS_Message* request, uint32_t key) {
    const auto* m = reinterpret_cast<const uint8_t*>(request);
    // The sub-key sits in bytes 16 and 17, hence the minimum of 18. A shorter or null request is
    // dropped without an answer.
    if (request == nullptr || request->length < 18) return;
    if (RDS_SelectEntryByKey(static_cast<uint16_t>(key), be::Get16(m + 16), false, m[8], m[9])) return;
    // Only a failed selection is answered from here, to the requester named in bytes 8 and 9.
    PERS_SendMsg1C80(m[8], m[9], PERS_MapCallKind(kSelectCallKind), 1, kSelectNotFound, 0);
}

// Null restores the call processing lookup, which keeps the pointer callable.
void RDS_SetQuickMapLookup(RDS_QuickMapLookup* lookup) { g_quick_map = lookup != nullptr ? lookup : CP_LookupQuickSelect; }

}  // extern "C"
