// Requests and indications of the 0x1C00 family, and the state some of their
// builders keep.
#include "pers/pers_requests.h"

#include <cstring>

#include "Bluetooth/bt_devmgr.h"
#include "pers/pers_dispatch.h"
#include "signalling/dial/sig_dial_caps.h"
#include "otap/otap_jobs.h"
#include "storage/db_accessors.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_defer.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/smlog.h"
#include "system/util_standin_log.h"
#include "trunked_app/trkapp_periodic.h"
#include "callproc/context/cp_context.h"

namespace {

// The call record request declares exactly this length, the longest among the builders here. A
// builder for a longer message needs this raised first, since the fields are written straight into
// the buffer.
constexpr uint32_t kMaxRequestBytes = 632;
constexpr uint32_t kItemOtapDone = 31;
constexpr uint32_t kItemSystemValue = 44;
constexpr uint32_t kItemNextSystem = 49;

// Lays out a request: the head, then the body fields big-endian, each at its
// natural alignment.
class Request {
public:
    // The addressing takes bytes 8 to 11, right behind the 8-byte OS_Message, which is why the
    // assertion pins that size. The length is the whole message with head and end padding, and is
    // stated by the builder, not worked out from the fields: a radio event ends its last field at
    // byte 29 but declares 32. Adding a field means checking the length by hand.
    Request(uint16_t number, uint16_t length, PERS_NodeAddress address) : number_(number), length_(length) {
        static_assert(sizeof(OS_Message) == 8);
        bytes_[8] = address.node;
        bytes_[9] = address.sub_address;
        bytes_[10] = address.source_node;
        bytes_[11] = address.source_sub_address;
    }

    Request& U8(uint8_t v) {
        bytes_[pos_++] = v;
        return *this;
    }
    Request& U16(uint16_t v) {
        Align(2);
        be::Put16(bytes_ + pos_, v);
        pos_ += 2;
        return *this;
    }
    Request& U32(uint32_t v) {
        Align(4);
        be::Put32(bytes_ + pos_, v);
        pos_ += 4;
        return *this;
    }
    // A record copied whole (word-aligned); null leaves it zero.
    Request& Record(const uint8_t* p, uint32_t n) {
        // The position moves on even when the pointer is null, so the fields after an absent
        // record keep their offsets.
        Align(4);
        if (p != nullptr) std::memcpy(bytes_ + pos_, p, n);
        pos_ += n;
        return *this;
    }
    // A u8 length and an n-byte character field holding up to `max` characters.
    Request& Text(const char* s, uint32_t n, uint32_t max) {
        uint32_t len = 0;
        if (s != nullptr) {
            while (len < max && s[len] != '\0') ++len;
            // The text starts one byte on, behind its length byte. The field takes its full n
            // bytes however short the text is, so later fields do not shift, and the rest stays
            // zero because the buffer starts zeroed.
            std::memcpy(bytes_ + pos_ + 1, s, len);
        }
        bytes_[pos_] = static_cast<uint8_t>(len);
        pos_ += 1 + n;
        return *this;
    }
    // A text that fills the field this way has no terminator, so its end is known from the length
    // byte alone.
    Request& Text(const char* s, uint32_t n) { return Text(s, n, n); }
    // The offset counts from the start of the message, head included, not from the body. Bytes
    // jumped over go out as zero.
    Request& At(uint32_t offset) {
        pos_ = offset;
        return *this;
    }
    // The head is written by Post and Forward, so before either of them the first 8 bytes are
    // still zero. The callers that compare messages therefore start at byte 8.
    uint8_t* Bytes() { return bytes_; }

    // Stack-built: the send fills the storage kind.
    void Post() {
        WriteHead(0);
        OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(bytes_));
    }
    // Heap-built: handed over.
    void Forward() {
        // The heap block receives the full declared length, so padding behind the last field is
        // sent as zeros and not as leftover heap contents.
        auto* msg = static_cast<uint8_t*>(OS_Malloc(length_));
        WriteHead(OS_MSG_KIND_HEAP_BUILT);
        std::memcpy(msg, bytes_, length_);
        OS_ForwardMessage(OS_TASK_PERS, number_, reinterpret_cast<OS_Message*>(msg));
    }

private:
    // Rounds the position up to a multiple of a: for a word, 13 becomes (13 + 3) / 4 * 4 = 16,
    // while 16 stays 16.
    void Align(uint32_t a) { pos_ = (pos_ + a - 1) / a * a; }
    void WriteHead(uint32_t kind) {
        // The head is copied as the native struct, in the processor's own byte order, unlike the
        // body fields, which go big-endian.
        const OS_Message head{length_, number_, kind};
        std::memcpy(bytes_, &head, sizeof head);
    }

    alignas(4) uint8_t bytes_[kMaxRequestBytes] = {};
    uint32_t pos_ = PERS_REQUEST_HEAD_BYTES;
    uint16_t number_;
    uint16_t length_;
};

// Kept between calls by the builders and entry points below. Battery and lock values are changed
// by call messages in the "PERS task", and the cached over-the-air state is guarded by the
// scheduler lock.
struct State {
    uint8_t last_1c84[24];  // addressing and body of the last one stored
    bool last_1c84_valid;
    uint8_t last_1c46[136];
    bool last_1c46_valid;
    PERS_Callbacks1C callbacks;
    uint16_t call_events;
    // Armed by PERS_SendCallRecord when the record's count word is 0 and cleared by the first
    // counting radio event, so one call record leads to at most one counted event.
    uint8_t counting;
    // 1 while the pending token is free, 0 while it is held under pending_id. After a reset it is
    // 0, so a taker with a non-zero id gets nothing until a radio event frees the token.
    uint8_t one_shot;
    uint32_t pending_id;
    PERS_PendingHook* pending_hook;
    uint8_t hex[PERS_HEX_BYTES];
    uint32_t hex_count;
    uint8_t lock_bits;
    alignas(4) uint8_t battery[28];  // the prebuilt 0x1C6F
    uint8_t battery_enabled;
    // Set when a record arrived while reports were still off. The message then waits in the
    // battery buffer for PERS_EnableBatteryReports.
    uint8_t battery_pending;
    uint8_t journal_level = 255;  // not read yet
    // Has a meaning only while otap_valid is set; PERS_IsOtapJobPending fills both together.
    uint8_t otap_pending;
    uint8_t otap_valid;
    int16_t call_number;
    char call_text[12];
};
// A parameter named g hides this object, as in PERS_SendMsg1C18. PERS_SendMsg1C46 needs the state,
// so its own values are named g1 to g4.
State g{};

// The event monitor table lives in the "CP task".
struct Monitor {
    // 0 reports nothing, 1 reports events with the on flag set, 2 those with it clear, and 3 both;
    // PERS_ReportMonitorEvent applies this.
    uint16_t entries[PERS_MONITOR_ENTRIES];
    PERS_MonitorHook* hook;
    // Advances only for events handed to the hook, so a gap seen by the receiver means an event
    // was lost after this point, not filtered out. It wraps to 0 after 65535.
    uint16_t sequence;
};
Monitor g_monitor{};

// Sub-codes of kinds 1 and 7 that count a call event, and that start a
// pending event.
constexpr uint32_t kCountingSubCodes = 0xD7FE0000;
// Bit n stands for sub-code n: the low part 0xDBA selects 1, 3, 4, 5, 7, 8, 10 and 11, and
// 0x3FFE0000 selects 17 to 29.
constexpr uint32_t kPendingSubCodes = 0x3FFE0DBA;
// The range test comes first because shifting a 32-bit value by 32 or more is undefined.
bool InSet(uint32_t mask, uint32_t sub_code) { return sub_code < 32 && (mask >> sub_code & 1) != 0; }

// Switching on merges the two sides: an entry of 1 given 2 becomes 3. Switching off takes one side
// away: 3 without 1 leaves 2, and 3 without 2 leaves 1. Taking away the side that is not set
// leaves the entry alone, while switching off with value 3 clears an entry of 1, 2 or 3.
void UpdateEntry(uint16_t& entry, uint16_t value, bool on) {
    if (on) {
        if (entry == 0) entry = value;
        else if ((entry == 1 && value == 2) || (entry == 2 && value == 1)) entry = 3;
    } else if (entry == 3) {
        entry = value == 1 ? 2 : value == 2 ? 1 : 0;
    } else if (entry == 1) {
        if (value != 2) entry = 0;
    } else if (entry == 2) {
        if (value != 1) entry = 0;
    }
}

// Runs as a call message in the "CP task", queued by PERS_PostMonitorUpdate. The payload is copied
// out before use, so nothing depends on its alignment.
void ApplyMonitorUpdate(void* payload) {
    PERS_MonitorUpdate u;
    std::memcpy(&u, payload, sizeof u);
    // Tested ahead of the range check so that the all-entries index is not reported as a bad one.
    if (u.index == PERS_MONITOR_ALL) {
        for (uint16_t& e : g_monitor.entries) UpdateEntry(e, u.value, u.on != 0);
        return;
    }
    if (u.index >= PERS_MONITOR_ENTRIES) {
        // A connected device can name an entry the table does not have.
        SYSERR_Report(PERS_ERR_MONITOR_INDEX, SYSERR_HERE(), u.index, u.value);
        return;
    }
    UpdateEntry(g_monitor.entries[u.index], u.value, u.on != 0);
}

// The payload holds the hook pointer itself, not something it points to. Going through
// PERS_SetMonitorHook keeps its rule that an installed hook is not replaced.
void InstallMonitorHook(void* payload) {
    PERS_MonitorHook* hook;
    std::memcpy(&hook, payload, sizeof hook);
    PERS_SetMonitorHook(hook);
}

// Battery bars 0..5 by level.
uint8_t Bars(uint32_t state, uint8_t level) {
    // Each figure is the highest level that still shows that many bars, so the index of the first
    // one not exceeded is the result. Level 22 gives 1 bar in state 1 (above 9, within 24) but 2
    // in the other states (above 20, within 40). A level above the last figure gives 5.
    static constexpr uint8_t kStateOne[5] = {9, 24, 39, 64, 84};
    static constexpr uint8_t kOthers[5] = {4, 20, 40, 60, 80};
    const uint8_t* t = state == 1 ? kStateOne : kOthers;
    for (uint8_t i = 0; i < 5; ++i) {
        if (level <= t[i]) return i;
    }
    return 5;
}

// Writes the head anew for each send and leaves the body as TakeBatteryRecord filled it. The
// length 28 is the size of the whole buffer.
void PostBattery() {
    OS_Message head{28, PERS_MSG_BATTERY, 0};
    std::memcpy(g.battery, &head, sizeof head);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(g.battery));
    g.battery_pending = 0;
}

// Runs in the "PERS task" and turns the big-endian record into the body of the prebuilt message. A
// state above 3 becomes 0 and a class above 5 becomes 6, so receivers see a closed range of
// values.
void TakeBatteryRecord(void* payload) {
    const auto* r = static_cast<const uint8_t*>(payload);
    uint32_t state = be::Get32(r);
    if (state > 3) state = 0;
    uint32_t cls = be::Get32(r + 4);
    if (cls > 5) cls = 6;
    const uint8_t level = r[11];
    uint8_t* b = g.battery;
    b[8] = 4;
    b[9] = 2;
    b[10] = 0;
    b[11] = 0;
    be::Put32(b + 12, state);
    be::Put32(b + 16, cls);
    // Record bytes 8 to 13 land at message bytes 20 to 25. The level, record byte 11, thus ends up
    // at byte 23, where AnswerBatteryLevel and PERS_GetBatteryLevel read it; moving this block
    // means changing both.
    std::memcpy(b + 20, r + 8, 6);  // u16, u8, u8 level, u8, u8
    b[26] = Bars(state, level);
    // While reports are off a newer record overwrites the stored one, so enabling them sends just
    // the latest, not a backlog.
    if (g.battery_enabled) PostBattery();
    else g.battery_pending = 1;
}

void AnswerBatteryLevel(void* payload) {
    PERS_BatteryLevelReader* reader;
    std::memcpy(&reader, payload, sizeof reader);
    reader(g.battery[23]);
}

// A type other than 26, 27 or 28 leaves the bit at 0, which changes nothing in either branch. With
// bits 5 set, type 28 switched off gives 5 & ~4 = 1.
void ApplyLockEvent(void* payload) {
    PERS_LockEvent e;
    std::memcpy(&e, payload, sizeof e);
    uint8_t bit = 0;
    if (e.type == 26) bit = 1;
    if (e.type == 27) bit = 2;
    if (e.type == 28) bit = 4;
    if (e.on != 0) g.lock_bits |= bit;
    else g.lock_bits &= static_cast<uint8_t>(~bit);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Journal records are recorded by name with their two values until the
// journal's key and test topics exist.
void JournalRecord(const char* name, uint32_t a, uint32_t b) {
    STANDIN_Call(name, nullptr, a, b);
}

// Key codes 0..33 as journalled.
constexpr uint8_t JournalKey(uint32_t key) {
    if (key <= 22) return static_cast<uint8_t>(key);
    // Codes 30 to 33 close up behind 22 as 23 to 26; the unused codes between them, and those
    // above 33, are journalled as 99.
    if (key >= 30 && key <= 33) return static_cast<uint8_t>(key - 7);
    return 99;
}

// The arguments name the destination; the source is this node with its local sub-address.
PERS_NodeAddress To(uint8_t node, uint8_t sub_address) {
    return PERS_NodeAddress{node, sub_address, OS_GetLocalNodeId(), OS_GetLocalSubAddress()};
}
PERS_NodeAddress Own() { return To(OS_GetLocalNodeId(), OS_GetLocalSubAddress()); }
// Both ends are this node, but the two sub-addresses are chosen by the caller instead of taken
// from the local one.
PERS_NodeAddress OwnSub(uint8_t to_sub, uint8_t from_sub) {
    const uint8_t node = OS_GetLocalNodeId();
    return PERS_NodeAddress{node, to_sub, node, from_sub};
}

}  // namespace

extern "C" {

// Returns a zeroed message with its head and addressing filled, marked as heap-built, for the
// caller to complete and hand over. The length covers head and body and must fit 16 bits, since
// the head stores it that way.
uint8_t* PERS_NewHeapRequest(uint32_t length, uint16_t number, PERS_NodeAddress address) {
    auto* p = static_cast<uint8_t*>(OS_Calloc(1, length));
    auto* m = reinterpret_cast<PERS_Request*>(p);
    m->header.length = static_cast<uint16_t>(length);
    m->header.number = number;
    m->header.kind = OS_MSG_KIND_HEAP_BUILT;
    m->address = address;
    return p;
}

// ---- builders

void PERS_SendRadioEvent(uint8_t node, uint8_t sub_address, const PERS_RadioEvent* event, uint32_t word,
                         uint8_t arg) {
    const bool call_kind = event->kind == 1 || event->kind == 7;
    // Counting is disarmed on the first match, so the further events of the same call do not raise
    // the counter again.
    if (g.counting && call_kind && InSet(kCountingSubCodes, event->sub_code)) {
        PERS_CountCallEvent();
        g.counting = 0;
    }
    // The event itself is posted before the pending handling, so it is queued ahead of the 0x1C14
    // message sent further down.
    Request(PERS_MSG_RADIO_EVENT, 32, To(node, sub_address))
        .U32(event->kind).U32(event->sub_code).U32(event->value).U32(word).U8(arg).Post();
    if (!call_kind || !InSet(kPendingSubCodes, event->sub_code)) return;
    // Frees the token whoever holds it: the holder's id is overwritten, so its next PERS_IsPending
    // answers 0.
    g.pending_id = PERS_PENDING_ID;
    g.one_shot = 1;
    if (PERS_PendingHook* hook = g.pending_hook) {
        // The hook serves one event. It is taken out before the call, so a hook that installs a
        // successor from within does not have it wiped afterwards.
        g.pending_hook = nullptr;
        hook(node);
    }
    PERS_SendMsg1C14(node, sub_address, 0);
    CP_EndContext(14);
}

void PERS_SendMsg1C11(uint8_t node, uint8_t sub_address, uint32_t a, uint32_t b, uint16_t c, uint16_t d) {
    Request(PERS_MSG_1C11, 24, To(node, sub_address)).U32(a).U32(b).U16(c).U16(d).Post();
}

void PERS_SendMsg1C12(uint8_t node, uint8_t sub_address, uint16_t value) {
    Request(PERS_MSG_1C12, 28, To(node, sub_address)).U32(2).U16(value).U32(4).U32(3).Post();
}

void PERS_SendCallRecord(uint8_t node, uint8_t sub_address, const uint8_t* call_record) {
    // Assigned on every call record, so a record with a non-zero count word also disarms counting
    // left over from an earlier one.
    g.counting = be::Get32(call_record + 4 * PERS_CALL_RECORD_COUNT_WORD) == 0 ? 1 : 0;
    Request(PERS_MSG_CALL_RECORD, 632, To(node, sub_address)).Record(call_record, PERS_CALL_RECORD_BYTES).U8(1).Post();
}

void PERS_SendMsg1C14(uint8_t node, uint8_t sub_address, uint8_t value) {
    Request(PERS_MSG_PENDING_EVENT, 16, To(node, sub_address)).U8(value).Post();
}

void PERS_SendMsg1C17(uint8_t node, uint8_t sub_address, uint32_t a, uint32_t b, uint32_t c) {
    Request(PERS_MSG_VALUES, 24, To(node, sub_address)).U32(a).U32(b).U32(c).Post();
}

void PERS_SendMsg1C18(uint32_t a, uint32_t b, uint16_t c, const uint8_t* record88, uint8_t d, uint8_t e, uint32_t f,
                      uint32_t g, uint32_t h, const char* text3, const char* text31, uint8_t i, uint8_t j, uint8_t k,
                      uint16_t l, uint8_t m, uint32_t n) {
    // The two texts are limited to one character less than their fields, so each field still ends
    // in a zero byte.
    Request(PERS_MSG_CHANNEL_PARTY, 180, Own())
        .U32(a).U32(b).U16(c).Record(record88, PERS_RECORD_88_BYTES).U8(d).U8(e).U32(f).U32(g).U32(h)
        .Text(text3, 4, 3).Text(text31, 32, 31).U8(i).U8(j).U8(k).U16(l).U8(m).U32(n).Post();
}

void PERS_SendMsg1C1B(const uint8_t* call_record) {
    Request(PERS_MSG_1C1B, 628, Own()).Record(call_record, PERS_CALL_RECORD_BYTES).Post();
}

void PERS_SendMsg1C1C(uint8_t node, uint8_t sub_address, const uint8_t* record88) {
    Request(PERS_MSG_1C1C, 100, To(node, sub_address)).Record(record88, PERS_RECORD_88_BYTES).Post();
}

void PERS_SendMsg1C1D(uint8_t node, uint8_t sub_address, uint8_t value) {
    Request(PERS_MSG_1C1D, 16, To(node, sub_address)).U8(value).U8(0).Post();
}

void PERS_SendMsg1C20(uint32_t present, uint8_t result, uint8_t text_flag, const uint8_t* block1,
                      const uint8_t* block2, const uint8_t* block3, uint32_t a, uint8_t b, uint8_t node,
                      uint8_t sub_address, uint32_t kind, uint16_t id) {
    // The offsets are fixed and leave no gap between the blocks: the word at 16 and the 88-byte
    // block end at 108, the 184-byte one at 292 and the last at 380. A null block stays zero
    // without moving what follows.
    Request(PERS_MSG_1C20, 400, To(node, sub_address))
        .At(16).U32(present).Record(block1, PERS_RECORD_88_BYTES)
        .At(108).Record(block2, 184).At(292).Record(block3, PERS_RECORD_88_BYTES)
        .At(380).U8(result).U8(text_flag).At(384).U32(a).At(388).U8(b).At(392).U32(kind).At(396).U16(id)
        .Forward();
}

void PERS_SendMsg1C23(uint8_t node, uint8_t sub_address) {
    Request(PERS_MSG_DELAYED_ACTION, 12, To(node, sub_address)).Post();
}

void PERS_SendMsg1C25(uint8_t value) { Request(PERS_MSG_VALUE, 16, OwnSub(2, 2)).U8(value).Post(); }

void PERS_SendMsg1C21(const uint8_t* record88, uint8_t flag) {
    Request(PERS_MSG_1C21, 104, Own()).U8(flag).Record(record88, 88).Post();
}

void PERS_SendMsg1C26(const uint8_t* record56) {
    Request(PERS_MSG_1C26, 68, Own()).Record(record56, PERS_RECORD_56_BYTES).Post();
}

void PERS_SendMsg1C29(uint8_t node, uint8_t sub_address, uint16_t a, uint8_t b, uint32_t c, uint8_t d, uint8_t e,
                      uint16_t f, uint8_t g, uint8_t h, uint32_t i, uint8_t j) {
    (void)b;  // the field is always sent as 0
    Request(PERS_MSG_1C29, 36, To(node, sub_address))
        .U16(a).U8(0).U8(0).U32(c).U8(d).U8(e).U16(f).U8(g).U8(h).U32(i).U8(j).Post();
}

void PERS_SendMsg1C2A(void) { Request(PERS_MSG_1C2A, 12, Own()).Post(); }

void PERS_SendMsg1C2B(const uint8_t* record196) {
    Request(PERS_MSG_1C2B, 208, Own()).Record(record196, PERS_RECORD_196_BYTES).Post();
}

void PERS_ReplyHandler1C3D(uint8_t node, uint8_t sub_address, uint8_t code, uint32_t result) {
    Request(PERS_MSG_HANDLER_REPLY, 20, To(node, sub_address)).U8(code).U32(result).Forward();
}

void PERS_ReplyHandler1C3F(uint8_t a, uint8_t b, const uint8_t* record84) {
    Request(PERS_MSG_HANDLER_RECORD, 100, Own()).U8(a).U8(b).Record(record84, PERS_RECORD_84_BYTES).Forward();
}

void PERS_SendMsg1C40(const SIG_DialCapability* records, uint32_t count) {
    Request r(PERS_MSG_1C40, 104, Own());
    // The count byte is the clamped number, so it does not promise more pairs than are sent. The
    // 104-byte message has room for (104 - 16) / 8 = 11 pairs behind the count and its padding.
    const uint32_t n = count < PERS_1C40_MAX_PAIRS ? count : PERS_1C40_MAX_PAIRS;
    r.U8(static_cast<uint8_t>(n));
    for (uint32_t i = 0; i < PERS_1C40_MAX_PAIRS; ++i) {
        // Slots past the count are sent as zero pairs, which keeps the message at its fixed size;
        // a null list gives zero pairs throughout.
        const bool set = i < n && records != nullptr;
        r.U32(set ? records[i].method : 0).U32(set ? records[i].type : 0);
    }
    r.Post();
}

void PERS_SendMsg1C42(uint32_t a, uint16_t b, const uint8_t* record1, const uint8_t* record2, const uint8_t* record3,
                      uint8_t c, uint32_t d, uint8_t e) {
    Request(PERS_MSG_1C42, 296, Own())
        .U32(a).U16(b).Record(record1, PERS_RECORD_88_BYTES).Record(record2, PERS_RECORD_88_BYTES)
        .Record(record3, PERS_RECORD_88_BYTES).U8(c).U32(d).U8(e).Post();
}

void PERS_SendMsg1C46(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t e, uint16_t f, const char* text11,
                      const char* text32a, const char* text32b, const char* text15a, const char* text15b, uint16_t g1,
                      uint16_t g2, uint16_t g3, uint16_t g4, uint8_t k, uint8_t l, uint16_t m, uint8_t force) {
    Request r(PERS_MSG_1C46, 144, Own());
    r.U8(a).U8(b).U8(c).U8(d).U32(e).U16(f).Text(text11, 11).Text(text32a, 32).Text(text32b, 32).Text(text15a, 15)
        .Text(text15b, 15).U16(g1).U16(g2).U16(g3).U16(g4).U8(k).U8(l).U16(m);
    // Drops a message equal to the last one. The comparison runs from byte 8 to the end, 144 - 8 =
    // 136 bytes, so it covers addressing and body; a changed local address counts as a change.
    if (!force && (g.last_1c46_valid && std::memcmp(g.last_1c46, r.Bytes() + 8, sizeof g.last_1c46) == 0)) return;
    // A forced message is stored as well, so an unforced repeat of it is dropped.
    std::memcpy(g.last_1c46, r.Bytes() + 8, sizeof g.last_1c46);
    g.last_1c46_valid = true;
    r.Post();
}

void PERS_SendMsg1C47(uint32_t kind, uint32_t value, const char* text, uint8_t text_kind, uint8_t node,
                      uint8_t sub_address, const char* second_text, uint16_t row, uint8_t last) {
    Request(PERS_MSG_1C47, 172, To(node, sub_address))
        .U32(kind).U32(value).U8(text_kind).Text(text, 128).Text(second_text, 14).U16(row).U8(last).Post();
}

void PERS_SendMsg1C4A(uint32_t value) { Request(PERS_MSG_1C4A, 16, Own()).U32(value).Forward(); }
void PERS_SendMsg1C4B(uint32_t value) { Request(PERS_MSG_1C4B, 16, Own()).U32(value).Forward(); }

void PERS_SendMsg1C4C(uint8_t node, uint8_t sub_address, uint16_t a, uint32_t b, uint32_t c, uint8_t d) {
    Request(PERS_MSG_1C4C, 28, To(node, sub_address)).U16(a).U32(b).U32(c).U8(d).Post();
}

void PERS_PostRadioState1C65(uint32_t state) {
    Request(PERS_MSG_RADIO_STATE, 20, OwnSub(2, 2)).U32(state).U16(0).Forward();
}

void PERS_SendMsg1C6A(uint8_t node, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint8_t f, uint8_t g) {
    Request(PERS_MSG_1C6A, 36, To(node, 8)).U32(a).U32(b).U32(c).U32(d).U32(e).U8(f).U8(g).Post();
}

void PERS_SendMsg1C6B(uint32_t mode, uint8_t a, uint32_t b, uint32_t system_type) {
    // Mode 3 is sent as 3, mode 4 as 1 and the others as 0. PERS_SendMsg1C6BFrom uses the same
    // message number but sends its mode as given, so its callers pass the value already in that
    // form.
    const uint32_t sent = mode == 3 ? 3 : mode == 4 ? 1 : 0;
    Request(PERS_MSG_1C6B, 28, Own()).U32(sent).U8(a).U32(b).U32(system_type).Post();
}

void PERS_SendMsg1C6BFrom(uint8_t node, uint32_t mode, uint8_t a, uint32_t b, uint32_t system_type) {
    Request(PERS_MSG_1C6B, 28, PERS_NodeAddress{node, 8, OS_GetLocalNodeId(), 4})
        .U32(mode).U8(a).U32(b).U32(system_type).Post();
}

void PERS_SendMsg1C6C(uint8_t node) {
    Request(PERS_MSG_1C6C, 12, PERS_NodeAddress{node, 4, OS_GetLocalNodeId(), 4}).Post();
}

void PERS_SendMsg1C70(uint8_t node, uint8_t sub_address, uint32_t a, uint32_t b, uint8_t c, uint32_t d) {
    Request(PERS_MSG_1C70, 28, To(node, sub_address)).U32(a).U32(b).U8(c).U32(d).Post();
}

void PERS_SendMsg1C72(uint8_t a, uint32_t b, uint8_t c) {
    Request(PERS_MSG_1C72, 24, To(4, 2)).U8(a).U32(b).U8(c).Post();
}

void PERS_SendMsg1C7B(uint8_t node, uint8_t sub_address, uint16_t value) {
    Request(PERS_MSG_1C7B, 16, To(node, sub_address)).U16(value).Post();
}

// The record's text (from its second byte) goes after the byte at +14 with
// its length at +16; the record's thirteenth word at +64; the five bytes at
// +104.
void PERS_SendMsg1C7F(uint8_t node, uint8_t sub_address, uint16_t a, uint8_t b, const uint8_t* record, uint8_t c,
                      uint8_t d, uint8_t e, uint8_t f, uint8_t g) {
    // One byte larger than the text, so that a name filling all 45 bytes is still terminated. The
    // record must be readable up to byte 51, because the word at 48 is taken from it too.
    char text[46] = {};
    std::memcpy(text, record + 1, 45);
    Request(PERS_MSG_1C7F, 112, To(node, sub_address))
        .U16(a).U8(b).At(16).Text(text, 45).At(64).U32(be::Get32(record + 48))
        .At(104).U8(c).U8(d).U8(e).U8(f).U8(g).Forward();
}

void PERS_SendMsg1C80(uint8_t node, uint8_t sub_address, uint32_t value, uint8_t kind, uint32_t c, uint32_t d) {
    Request(PERS_MSG_ANSWER, 28, To(node, sub_address)).U32(value).U8(kind).U32(c).U32(d).Post();
}

uint32_t PERS_MapCallKind(uint32_t code) {
    if (code == 0) return 0;
    return code == 2 || code == 6 || code == 13 ? 2 : 1;
}

void PERS_SendMsg1C81(uint8_t node, uint8_t sub_address, uint8_t a, uint8_t b, const uint8_t* record88) {
    Request(PERS_MSG_1C81, 104, To(node, sub_address)).U8(a).U8(b).Record(record88, PERS_RECORD_88_BYTES).Forward();
}

void PERS_SendMsg1C82(uint32_t value, uint32_t a, uint16_t b, uint8_t c, uint32_t d, const uint8_t* record88,
                      uint16_t e, uint32_t f, uint8_t g1, uint8_t h, const char* text51) {
    Request(PERS_MSG_1C82, 180, Own())
        .U32(value).U32(a).U16(b).U8(c).U32(d).Record(record88, PERS_RECORD_88_BYTES).U16(e).U32(f).U8(g1).U8(h)
        .U8(static_cast<uint8_t>(PERS_FilterClass(value))).Text(text51, 51).Forward();
}

void PERS_SendMsg1C83(uint32_t a, uint32_t b, uint8_t c, uint8_t d, uint16_t e, const char* text11, uint16_t f,
                      uint8_t g1, uint8_t h, uint32_t hook, uint8_t journal, uint8_t i) {
    Request(PERS_MSG_1C83, 48, Own())
        .U32(a).U32(b).U8(c).U8(d).U16(e).Text(text11, 11).U16(f).U8(g1).U8(h).U32(hook).U8(journal).U8(i).Post();
}

void PERS_SendMsg1C84(uint16_t channel, uint32_t cls, uint32_t capability, uint32_t zero, uint8_t a, uint8_t b,
                      uint8_t force) {
    Request r(PERS_MSG_CHANNEL_CLASS, 32, Own());
    // The last two bytes go out in the opposite order to the parameters, b ahead of a.
    r.U16(channel).U32(cls).U32(capability).U32(zero).U8(b).U8(a);
    // Unlike PERS_SendMsg1C46, a forced message is sent without being compared or stored, so
    // unforced ones are measured against the last unforced one.
    if (force == 0) {
        if (g.last_1c84_valid && std::memcmp(g.last_1c84, r.Bytes() + 8, sizeof g.last_1c84) == 0) return;
        std::memcpy(g.last_1c84, r.Bytes() + 8, sizeof g.last_1c84);
        g.last_1c84_valid = true;
    }
    r.Post();
}

void PERS_SendMsg1C85(void) { Request(PERS_MSG_1C85, 12, Own()).Post(); }

void PERS_SendMsg1C86(uint32_t value, uint32_t word) {
    Request(PERS_MSG_NOTICE, 24, Own()).U32(value).U8(static_cast<uint8_t>(PERS_FilterClass(value))).U32(word).Post();
}

void PERS_SendMsg1CC0(uint8_t node, uint8_t sub_address, uint8_t a, uint32_t b) {
    Request(PERS_MSG_1CC0, 20, To(node, sub_address)).U8(a).U32(b).Post();
}

void PERS_SendMsg1CCB(uint32_t value, uint32_t kind) {
    // A kind above 8 is replaced by 1 instead of being passed on.
    Request(PERS_MSG_1CCB, 20, OwnSub(8, 2)).U32(value).U32(kind <= 8 ? kind : 1).Post();
}

void PERS_SendMsg1CCE(uint32_t flags) { Request(PERS_MSG_1CCE, 16, Own()).U32(flags).Post(); }

void PERS_SendMsg1C0B(uint8_t node, uint8_t sub_address, uint32_t w1, uint32_t w2, uint32_t w3) {
    Request(PERS_MSG_MODE_ANSWER, 24, To(node, sub_address)).U32(w1).U32(w2).U32(w3).Post();
}

void PERS_SendMsg1C0C(uint32_t value) { Request(PERS_MSG_1C0C, 16, Own()).U32(value).Post(); }

void PERS_SendMsg1D13(void) {
    // Without a pending job neither the start message nor the wipe happens. With one, the message
    // is queued before the store is emptied.
    if (PERS_IsOtapJobPending() == 0) return;
    Request(PERS_MSG_OTAP_START, 16, OwnSub(2, 2)).U8(0).U8(0).U8(0).Post();
    PERS_WipeOtapStore();
}

void PERS_SendMsg1D38(uint32_t kind, uint16_t value, uint8_t flag) {
    Request(PERS_MSG_SYSTEM_SWITCH, 12, OwnSub(0, 0)).Post();
    if (flag) TRKAPP_SetPeriodicFeatureMode(kind == 5 || kind == 7 ? 0 : 1);
    // The items are written between one begin and one commit. If the store cannot be opened they
    // are skipped, but the notification and the restart below still go ahead.
    if (NV_Begin()) {
        uint8_t item[2];
        be::Put16(item, static_cast<uint16_t>(kind));
        NV_WriteItem(kItemNextSystem, item, sizeof item);
        if (kind == 3 || kind == 4) {
            be::Put16(item, value);
            NV_WriteItem(kItemSystemValue, item, sizeof item);
        }
        NV_Commit(nullptr);
    }
    BT_DevMgrNotifySystemSwitch(kind);
    // The value 0xFFFF keeps the current selection; otherwise its low byte is the new one, so
    // 0x0105 stores 5.
    if (kind == 5 || kind == 7) DB_StoreSelection(value == 0xFFFF ? DB_GetSelection() : (value & 0xFF));
    // The switch takes effect at the next start: restart once the system is idle.
    OS_SetResetCodeNormal();
    OS_RunOrDefer([](uint32_t) { PERS_RequestPowerDown(1); }, 0);
}

void PERS_SendMsg1C9C(uint32_t code, uint8_t on) {
    PERS_OutputSwitchMsg m{};
    m.header = OS_Message{sizeof m, PERS_MSG_OUTPUT_SWITCH, OS_MSG_KIND_QUEUED};
    m.address = To(4, 2);
    m.one = 1;
    m.code = code;
    m.on = on;
    m.three = 3;
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

// ---- own-addressed forms

void PERS_SendCallRecordOwn(const uint8_t* call_record) {
    PERS_SendCallRecord(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), call_record);
}

void PERS_SendRadioEventOwn(uint32_t kind, uint32_t sub_code, uint32_t value) {
    const PERS_RadioEvent event{kind, sub_code, value};
    PERS_SendRadioEvent(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), &event, 0, 0);
}

void PERS_SendMsg1C1DOwn(uint8_t value) { PERS_SendMsg1C1D(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), value); }

// ---- state entry points

void PERS_SetCallbacks1C(const PERS_Callbacks1C* callbacks) { g.callbacks = *callbacks; }

uint8_t PERS_InvokeCallback1C(uint32_t kind, uint32_t argument, uint32_t zero) {
    // The kind is checked before it is used as an index. For kind 1 the result does not say
    // whether a callback ran but whether the pending token is held.
    if (kind >= 3 || g.callbacks.kinds[kind] == nullptr) return kind == 1 ? (g.one_shot == 0 ? 1 : 0) : 0;
    g.callbacks.kinds[kind](argument, zero);
    // The token state is read after the callback has returned, so a callback that takes or frees
    // it is reflected in the answer. For kinds 0 and 2 the result is 1 once a callback was called.
    return kind == 1 ? (g.one_shot == 0 ? 1 : 0) : 1;
}

void PERS_SetPendingHook(PERS_PendingHook* hook) { g.pending_hook = hook; }

uint8_t PERS_IsPending(uint32_t id, uint8_t* out) {
    if (out != nullptr) *out = g.one_shot;
    return g.one_shot == 0 && id == g.pending_id ? 1 : 0;
}

// The pending one-shot is a token: a radio event of a pending kind frees it
// (one-shot set), a taker holds it under its id. Taking succeeds when the
// token is free or the taker already holds it (out 0: nothing new taken);
// it fails only while another owner holds it.
uint8_t PERS_TakePendingFlag(uint32_t id, uint8_t* out) {
    uint8_t flag = 0;
    const bool held = PERS_IsPending(id, nullptr) != 0;
    if (!held) {
        // With the token free, id 5 takes it: out 1, result 1. Taking it again as 5 finds it held,
        // giving out 0 and result 1. Id 6 then finds flag 0, so it gets result 0 and pending_id
        // stays 5.
        flag = g.one_shot;
        if (flag) g.pending_id = id;
        g.one_shot = 0;
    }
    if (out != nullptr) *out = flag;
    return held || flag ? 1 : 0;
}

void PERS_CountCallEvent(void) {
    // Stops at 65535 instead of wrapping to 0, so a long run is not mistaken for no events.
    if (g.call_events != 0xFFFF) ++g.call_events;
}

uint16_t PERS_GetCallEventCount(uint8_t reset) {
    const uint16_t n = g.call_events;
    if (reset) g.call_events = 0;
    return n;
}

uint32_t PERS_FilterClass(uint32_t value) { return value >= 1 && value <= 3 ? value : 0; }

void PERS_SetMonitorHook(PERS_MonitorHook* hook) {
    // An installed hook stays until it is cleared with null; a second one offered in the meantime
    // is ignored without notice to the caller.
    if (hook == nullptr || g_monitor.hook == nullptr) g_monitor.hook = hook;
}

// The update is copied into the message, so it may live on the caller's stack. The steps go
// together: allocate for the task, fill the payload, then send to that same task.
void PERS_PostMonitorUpdate(const PERS_MonitorUpdate* update) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, ApplyMonitorUpdate, sizeof *update);
    std::memcpy(p, update, sizeof *update);
    OS_SendCallMsg(OS_TASK_CP);
}

void PERS_PostMonitorHook(PERS_MonitorHook* hook) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, InstallMonitorHook, sizeof hook);
    std::memcpy(p, &hook, sizeof hook);
    OS_SendCallMsg(OS_TASK_CP);
}

void PERS_ReportMonitorEvent(uint8_t a, uint32_t index, uint8_t on, uint8_t b, uint16_t c, uint32_t length,
                             const uint8_t* data) {
    // Reads the table and hook directly, without a call message, so it belongs in the "CP task"
    // that changes them.
    if (g_monitor.hook == nullptr || index >= PERS_MONITOR_ENTRIES) return;
    const uint16_t e = g_monitor.entries[index];
    if (!(e == 3 || (e == 1 && on) || (e == 2 && !on))) return;
    PERS_MonitorEvent ev{};
    ev.time_stamp = static_cast<uint32_t>(cyg_current_time());
    ev.sequence = g_monitor.sequence++;
    ev.a = a;
    ev.index = static_cast<uint8_t>(index);
    ev.on = on;
    ev.b = b;
    ev.c = c;
    // Data that is too long is left out whole, not cut: the event is still reported, with length
    // 0.
    if (length <= PERS_MONITOR_DATA_BYTES && data != nullptr) {
        ev.length = static_cast<uint8_t>(length);
        std::memcpy(ev.data, data, length);
    }
    // The event lives on this stack frame, so a hook that needs it later must copy it before
    // returning.
    g_monitor.hook(&ev);
}

uint8_t PERS_IsOtapJobPending(void) {
    // The lock covers both the first evaluation and the read, so another task does not see the
    // valid mark with a half-made result or clear it in between.
    cyg_scheduler_lock();
    if (!g.otap_valid) {
        const uint8_t copy = OTAP_GetCopyJobState();
        const uint8_t erase = OTAP_GetEraseJobState();
        uint8_t item = 0;
        const bool readable = NV_ReadItem(kItemOtapDone, &item, sizeof item);
        // What counts is whether item 31 can be read, not its value. If it cannot, the answer is
        // 1; otherwise a non-zero erase state wins over the copy state, so erase 0 and copy 2 give
        // 2.
        g.otap_pending = readable ? (erase != 0 ? erase : copy) : 1;
        g.otap_valid = 1;
    }
    const uint8_t pending = g.otap_pending;
    cyg_scheduler_unlock();
    return pending;
}

// The store's files are deleted by the over-the-air programming's own store
// service; once it is empty the verification state is reset and item 31 is
// set, and its commit's completion finishes the wipe in the "DATABASE task"
// (the trial word, the bank markers and this cached state).
void PERS_WipeOtapStore(void) {
    OTAP_DeleteStoreFiles("ru/");
    // If the store cannot be opened the files are already gone, but item 31 is not written and the
    // verification state is kept.
    if (!NV_Begin()) return;
    OTAP_ResetVerification();
    const uint8_t done = 1;
    NV_WriteItem(kItemOtapDone, &done, sizeof done);
    // Static because the commit's completion uses the record after this function has returned.
    // There is one for all calls, cleared before each use.
    static NV_ChangeRecord record;
    record = NV_ChangeRecord{};
    record.function = &OTAP_WipeCommitted;
    NV_Commit(&record);
}

void PERS_ClearOtapStartBlocked(void) {
    cyg_scheduler_lock();
    // Only the valid mark is cleared; the next PERS_IsOtapJobPending reads the job states and item
    // 31 again.
    g.otap_valid = 0;
    cyg_scheduler_unlock();
}

// Body: u16 a, u32 id, u8 code, u8 text length, u8 b, u16 c, u16 d, u16 e,
// u8 f, then the text (body byte 19: byte 31 of a dial request 0x1C3C).
void PERS_HandleRequest1C3D(const OS_Message* request, const PERS_HandlerEntry* table, uint32_t count) {
    const auto* m = reinterpret_cast<const uint8_t*>(request);
    const uint8_t node = m[8];
    const uint8_t sub_address = m[9];
    // The fixed body fields take 19 bytes. A shorter request is still answered, with code 0 and
    // result 0, so the requester is not left without a reply.
    if (request->length < PERS_REQUEST_HEAD_BYTES + 19) {
        PERS_ReplyHandler1C3D(node, sub_address, 0, 0);
        return;
    }
    const uint8_t* p = m + PERS_REQUEST_HEAD_BYTES;
    const uint16_t a = be::Get16(p);
    const uint32_t id = be::Get32(p + 4);
    const uint8_t code = p[8];
    const uint8_t b = p[10];
    const uint16_t c = be::Get16(p + 12);
    const uint16_t d = be::Get16(p + 14);
    const uint16_t e = be::Get16(p + 16);
    const uint8_t f = p[18];
    // The text: at most its length byte's count of characters, up to its
    // terminator and within the message.
    char text[256] = {};
    // Cannot go below zero, thanks to the length check above. With the 12-byte head, a 40-byte
    // message leaves 40 - 12 - 19 = 9 characters, so a length byte of 20 is cut to 9. The length
    // byte is at most 255, so the 256-byte buffer keeps its terminator.
    const uint32_t room = request->length - PERS_REQUEST_HEAD_BYTES - 19;
    const uint32_t limit = p[9] < room ? p[9] : room;
    for (uint32_t i = 0; i < limit && p[19 + i] != 0; ++i) text[i] = static_cast<char>(p[19 + i]);
    uint32_t result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The first entry with this id and a handler is used; one without a handler is passed over
        // and the search goes on. If none fits, the reply carries result 0. The text is a local
        // buffer, valid only while the handler runs.
        if (table[i].id == id && table[i].handler != nullptr) {
            result = table[i].handler(a, text, code, b, c, d, e, f, node, sub_address);
            break;
        }
    }
    PERS_ReplyHandler1C3D(node, sub_address, code, result);
}

void PERS_ReplyHandler1C3DNoResult(uint32_t value, uint8_t node, uint8_t sub_address) {
    PERS_ReplyHandler1C3D(node, sub_address, 255, value);
}

void PERS_HandleRequest1C3F(const PERS_HandlerEntry* table, uint32_t count, uint32_t key, uint8_t a, uint8_t force) {
    // Key 0 is looked up only when force is exactly 1; other force values do not open it.
    if (key == 0 && force != 1) return;
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i].key == key) {
            PERS_ReplyHandler1C3F(a, static_cast<uint8_t>(table[i].id), table[i].record);
            return;
        }
    }
    // No entry matched: a forced request still gets a reply, with 11 in place of the id and a
    // record of zeros.
    if (force != 0) PERS_ReplyHandler1C3F(a, 11, nullptr);
}

uint8_t PERS_AppendHexText(const char* text) {
    // A null text is given the odd length 1, so the check below refuses it before anything is read
    // from it.
    const uint32_t len = text == nullptr ? 1 : static_cast<uint32_t>(std::strlen(text));
    if (len % 2 != 0 || len > PERS_HEX_TEXT_MAX || g.hex_count + len / 2 > PERS_HEX_BYTES) return 1;
    // All digits are checked before the first byte is stored, so a refused text leaves the
    // collected bytes as they were.
    for (uint32_t i = 0; i < len; ++i) {
        if (HexDigit(text[i]) < 0) return 1;
    }
    for (uint32_t i = 0; i < len; i += 2) {
        // Two digits make one byte, high half first: "1aF0" appends 0x1A and 0xF0 and raises the
        // count by 2.
        g.hex[g.hex_count++] = static_cast<uint8_t>(HexDigit(text[i]) << 4 | HexDigit(text[i + 1]));
    }
    return 0;
}

// Only the count is reset; the old bytes stay in the buffer until new text overwrites them.
void PERS_ClearHexText(void) { g.hex_count = 0; }

uint32_t PERS_GetHexText(const uint8_t** bytes) {
    *bytes = g.hex;
    // The caller gets a pointer into the live buffer, so later appends or a clear affect what it
    // sees.
    return g.hex_count;
}

void PERS_JournalKeyEvent(uint32_t key, uint32_t action) {
    // The level is read on the first key event and then kept, so a later change of the configured
    // level has no effect here until a reset.
    if (g.journal_level == 255) g.journal_level = static_cast<uint8_t>(SMLOG_GetConfiguredLevel());
    if (g.journal_level == 0) return;
    // Actions 0 to 3 are journalled as 1 to 4, which leaves 0 for an unknown action.
    JournalRecord("KEY_PRESS", JournalKey(key), action <= 3 ? action + 1 : 0);
}

void PERS_JournalKeyMarker(const OS_Message* msg) {
    if (msg->length < PERS_REQUEST_HEAD_BYTES + 8) return;
    const auto* p = reinterpret_cast<const uint8_t*>(msg) + PERS_REQUEST_HEAD_BYTES;
    const uint32_t second = be::Get32(p + 4);
    if (be::Get32(p) == 0 && (second == 1 || second == 2)) JournalRecord("KEY_PRESS", 0xFFFF, 0xFFFF);
}
void PERS_JournalTestRecord(uint8_t a, uint8_t b, uint8_t c) {
    // Packs the three bytes into one value: 1, 2 and 3 become 0x010203.
    JournalRecord("TEST", static_cast<uint32_t>(a) << 16 | b << 8 | c, 0);
}
void PERS_RecordCallNumber(int16_t number, const char* text) {
    g.call_number = number;
    std::memset(g.call_text, 0, sizeof g.call_text);
    // Copies at most 11 characters; the buffer was cleared just before, so its twelfth byte ends
    // the text even when it is cut.
    if (text != nullptr) std::strncpy(g.call_text, text, 11);
}
void PERS_HandleJournalControl(const OS_Message* msg) {
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    // A message too short to hold the operation counts as operation 0, which does nothing but is
    // answered all the same.
    const uint32_t op = msg->length >= PERS_REQUEST_HEAD_BYTES + 4 ? be::Get32(m + PERS_REQUEST_HEAD_BYTES) : 0;
    uint32_t result = 0, state = 0;
    switch (op) {
        case 1: result = SMLOG_Enable(); break;
        case 2: SMLOG_Disable(); break;
        // The state is 1 for enabled and 2 for disabled; 0 in the answer means that the state was
        // not asked for.
        case 3: state = SMLOG_IsEnabled() ? 1 : 2; break;
        default: break;
    }
    // The answer goes back to the request's source, bytes 10 and 11 of its addressing.
    Request(PERS_MSG_JOURNAL_ANSWER, 24, To(m[10], m[11])).U32(op).U32(result).U32(state).Forward();
}
// Hands a copy of the record to the "PERS task", where TakeBatteryRecord alone fills the prebuilt
// message. The caller's record can be reused on return.
void PERS_OnBatteryRecord(const uint8_t* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, TakeBatteryRecord, PERS_BATTERY_RECORD_BYTES);
    std::memcpy(p, record, PERS_BATTERY_RECORD_BYTES);
    OS_SendCallMsg(OS_TASK_PERS);
}

void PERS_EnableBatteryReports(void) {
    g.battery_enabled = 1;
    if (g.battery_pending) PostBattery();
}

void PERS_PostBatteryLevelQuery(PERS_BatteryLevelReader* reader) {
    // The payload is the reader pointer itself; the reader is later called in the "PERS task", not
    // in the caller's.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, AnswerBatteryLevel, sizeof reader);
    std::memcpy(p, &reader, sizeof reader);
    OS_SendCallMsg(OS_TASK_PERS);
}

// Reads the last stored level directly, without a message to the task; it is 0 until the first
// record has been taken.
uint8_t PERS_GetBatteryLevel(void) { return g.battery[23]; }

void PERS_PostLockEvent(const PERS_LockEvent* event) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, ApplyLockEvent, sizeof *event);
    std::memcpy(p, event, sizeof *event);
    OS_SendCallMsg(OS_TASK_PERS);
}

uint8_t PERS_GetLockBits(void) { return g.lock_bits; }
void PERS_ClearLockBits(void) { g.lock_bits = 0; }

uint16_t PERS_GetMonitorEntryForTest(uint32_t index) {
    return index < PERS_MONITOR_ENTRIES ? g_monitor.entries[index] : 0;
}
PERS_MonitorHook* PERS_GetMonitorHookForTest(void) { return g_monitor.hook; }
void PERS_SetJournalLevelForTest(uint8_t level) { g.journal_level = level; }
void PERS_RequestsResetForTest(void) {
    // Assigning a fresh State also returns journal_level to 255, so the next key event reads the
    // configured level again.
    g = State{};
    g_monitor = Monitor{};
}

}  // extern "C"
