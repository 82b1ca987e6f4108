// The DSP message set: request functions, tap slots, incoming routes.
#include "radio_hw/dsp_messages.h"

#include <array>
#include <cstring>
#include <utility>

#include "Bluetooth/bt_audio.h"
#include "callproc/cp_dsp.h"
#include "maintenance/cctm_async.h"
#include "pers/pers_cpmode.h"
#include "radio_hw/dsp_audioctl.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_va_store.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_calproc.h"
#include "radio_hw/rf_power.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/sig_services.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Gives each DSP message a typed function and routes incoming ones. Outgoing calls collect their
// items in a Request and send it over the link, stopping fatally unless the link reports success.
// For incoming ids, one compile-time route table yields both the validator and the handler; the
// handler copies the unpacked bytes into a call posted to the route's task, where the target
// function runs. Three tap slots are kept in RAM and sent again together whenever one is set.
// Multi-byte values built here go out high byte first.
void Be16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
uint16_t FromBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// One request under construction: scalar values are copied into 16-bit
// big-endian locals; the request stops fatally unless the link completes it.
class Request {
public:
    // Collects items by chained calls and ends with Send. The reply length is 0 or 2, matching the
    // two-byte reply buffer.
    Request(uint32_t id, uint32_t reply_length = 0) : id_(id), reply_length_(reply_length) {}
    // The value is stored at the item's own index, and the item points into this object, so the
    // object must stay in place until Send.
    Request& U16(uint16_t v) {
        Be16(words_[n_], v);
        return Item(words_[n_], 2, 0);
    }
    // Keeps the caller's pointer, so the buffer must live until Send. Casting const away is
    // harmless here: the link writes back just the items with direction 1.
    Request& Bytes(const void* p, uint32_t size) { return Item(const_cast<void*>(p), size, 0); }
    Request& Returned(void* p, uint32_t size) { return Item(p, size, 1); }
    Request& ReturnedU16() { return Item(words_[n_], 2, 1); }
    // The index counts items of every sort, not just words, and returned values are there only
    // after Send.
    uint16_t Word(unsigned item) const { return FromBe16(words_[item]); }
    uint16_t Send() {
        if (DSP_SendMessageItems(id_, reply_length_, reply_, n_, items_) != 0) SYSERR_Fatal(0, 0, SYSERR_HERE());
        // With a reply length of 0 the buffer stays zero, so the result is 0 and carries no
        // information.
        return FromBe16(reply_);
    }

private:
    // There is no bound check: a request may hold at most DSP_MAX_ITEMS, which is 8. Messages 104
    // and 110 use all eight.
    Request& Item(void* p, uint32_t size, uint32_t direction) {
        items_[n_] = DSP_Item{size, p, direction};
        ++n_;
        return *this;
    }
    uint32_t id_;
    uint32_t reply_length_;
    uint8_t reply_[2] = {};
    uint32_t n_ = 0;
    DSP_Item items_[DSP_MAX_ITEMS] = {};
    uint8_t words_[DSP_MAX_ITEMS][2] = {};
};

void Plain(uint32_t id) { Request(id).Send(); }
void One(uint32_t id, uint16_t v) { Request(id).U16(v).Send(); }
void Two(uint32_t id, uint16_t a, uint16_t b) { Request(id).U16(a).U16(b).Send(); }
// Sends a request without items and returns the DSP's two-byte reply.
uint16_t Query(uint32_t id) { return Request(id, 2).Send(); }
void Buffer(uint32_t id, const void* p, uint32_t size) { Request(id).Bytes(p, size).Send(); }
void Words(uint32_t id, const uint16_t* v, unsigned n) {
    Request r(id);
    for (unsigned i = 0; i < n; ++i) r.U16(v[i]);
    r.Send();
}

// ---- tap slots
struct TapSlot {
    uint32_t point;
    uint32_t value;
    uint16_t p1, p2;
};
TapSlot g_slot_a{DSP_TAP_NONE, 4, 0, 0};
TapSlot g_slot_b{DSP_TAP_NONE, 4, 0, 0};
TapSlot g_slot_c{DSP_TAP_NONE, 4, 0, 0};

// Gains of the tap points in 1/4096 (first, second).
struct Gains {
    int16_t first, second;
};
// Worked out at compile time. Points outside the listed ranges, such as 0, 1, 9 and 16 to 18, get
// 4096, a gain of 1.0; point 14 gets 2191 and 6450, about 0.53 and 1.57.
constexpr std::array<Gains, DSP_TAP_POINTS> kGains = [] {
    std::array<Gains, DSP_TAP_POINTS> g{};
    for (unsigned p = 0; p < DSP_TAP_POINTS; ++p) {
        if (p >= 2 && p <= 5) g[p] = {4863, 2814};
        else if ((p >= 6 && p <= 8) || (p >= 10 && p <= 13)) g[p] = {5961, 2289};
        else if (p == 14 || p == 15) g[p] = {2191, 6450};
        else if (p >= 19 && p <= 22) g[p] = {6864, 2000};
        else if (p >= 23 && p <= 25) g[p] = {30228, 500};
        else if (p >= 26 && p <= 29) g[p] = {3819, 4096};
        else g[p] = {4096, 4096};
    }
    return g;
}();

// A slot whose point lies outside the gain table (other than "none") sends
// nothing: the table is never read past.
void SendTaps() {
    // Sends every active slot, not just the changed one, in the order C, B, A. Slot C takes the
    // second gain and slot B the first: at point 14 they send 6450 and 2191. Slot A sends its own
    // two parameters instead of table gains.
    if (g_slot_c.point < DSP_TAP_POINTS) {
        Request(26).U16(static_cast<uint16_t>(g_slot_c.point)).U16(static_cast<uint16_t>(g_slot_c.value))
            .U16(static_cast<uint16_t>(kGains[g_slot_c.point].second)).Send();
    }
    if (g_slot_b.point < DSP_TAP_POINTS) {
        Request(27).U16(static_cast<uint16_t>(g_slot_b.point)).U16(static_cast<uint16_t>(g_slot_b.value))
            .U16(static_cast<uint16_t>(kGains[g_slot_b.point].first)).Send();
    }
    if (g_slot_a.point < DSP_TAP_POINTS) {
        Request(28).U16(static_cast<uint16_t>(g_slot_a.point)).U16(static_cast<uint16_t>(g_slot_a.value))
            .U16(g_slot_a.p1).U16(g_slot_a.p2).Send();
    }
}

uint32_t SetSlot(TapSlot& slot, uint32_t report, uint32_t point, uint32_t value) {
    // A point above 35 is reported but still stored, and the result is 1 all the same; SendTaps
    // then leaves out a slot that lies outside the gain table.
    if (point > 35) SYSERR_Report(report, SYSERR_HERE(), 0, 0);
    slot.point = point;
    slot.value = value;
    SendTaps();
    return 1;
}

// ---- incoming messages
enum Rule : uint8_t { kNone, kA, kB, kC, kD };
// One row decides how an incoming id is checked, which task gets it and how much of the work
// buffer goes along.
struct Route {
    Rule rule;
    uint8_t task;   // OS_TASK_CP or OS_TASK_IO_HI
    uint8_t bytes;  // bytes passed on; 0 = accepted without action
};

constexpr std::array<Route, DSP_INCOMING_IDS> kRoutes = [] {
    std::array<Route, DSP_INCOMING_IDS> r{};
    // Later calls overwrite earlier ones. The first call below gives all 94 ids rule A and zero
    // bytes, so an id without a row of its own, such as 22 or 79, is accepted and dropped.
    auto set = [&r](unsigned lo, unsigned hi, Rule rule, uint8_t task, uint8_t bytes) {
        for (unsigned i = lo; i <= hi; ++i) r[i] = Route{rule, task, bytes};
    };
    constexpr uint8_t cp = OS_TASK_CP, io = OS_TASK_IO_HI;
    set(0, 93, kA, cp, 0);
    set(1, 4, kA, io, 4);
    set(5, 7, kA, cp, 2);
    set(8, 9, kA, cp, 1);
    set(10, 20, kA, cp, 2);
    set(21, 21, kA, cp, 4);
    set(51, 54, kA, cp, 2);
    set(55, 55, kA, io, 12);
    set(56, 59, kA, cp, 2);
    set(60, 60, kA, cp, 10);
    set(61, 62, kA, cp, 4);
    set(63, 63, kA, cp, 2);
    set(64, 64, kA, cp, 6);
    set(65, 65, kA, cp, 2);
    set(66, 66, kA, cp, 36);
    set(67, 67, kA, cp, 16);
    set(68, 68, kA, cp, 8);
    set(69, 70, kA, cp, 10);
    set(71, 71, kA, cp, 2);
    set(72, 72, kA, cp, 12);
    set(73, 73, kA, cp, 16);
    set(74, 74, kB, cp, 14);
    set(75, 75, kC, cp, 22);
    set(76, 76, kA, cp, 18);
    set(77, 77, kA, cp, 2);
    set(78, 78, kD, cp, 0);
    set(80, 80, kA, cp, 2);
    set(81, 81, kA, cp, 4);
    set(82, 82, kB, cp, 130);
    set(83, 86, kA, cp, 2);
    set(87, 88, kA, cp, 4);
    set(89, 89, kA, cp, 8);
    set(90, 91, kA, cp, 2);
    set(93, 93, kA, cp, 68);
    return r;
}();

// Used for both the initial table and the test reset. Ids not assigned here, such as 0, 78 and 92,
// keep a null target.
std::array<OS_CallFunction*, DSP_INCOMING_IDS> DefaultTargets() {
    std::array<OS_CallFunction*, DSP_INCOMING_IDS> t{};
    t[1] = IOTXRX_LevelReport1;
    t[2] = IOTXRX_LevelReport2;
    t[3] = IOTXRX_LevelReport3;
    t[4] = IOTXRX_LevelReport4;
    t[5] = RFCAL_SquelchReport;
    t[6] = CP_OnDspMessage6;
    t[7] = CP_OnDspMessage7;
    t[8] = CP_OnDspMessage8;
    t[9] = CP_OnDspMessage9;
    t[10] = CP_OnDspMessage10;
    t[11] = CP_OnDspMessage11;
    t[12] = CP_OnDspMessage12;
    t[13] = DSP_AudioCtlOnDspMessage13;
    t[14] = DSP_AudioCtlOnDspMessage14;
    t[15] = CP_OnDspMessage15;
    t[16] = CP_OnDspMessage16;
    t[17] = CP_OnDspMessage17;
    // The CP mode's DSP sequence: 18 reports it running, 19 paused.
    t[18] = PERS_SeqPostRunning;
    t[19] = PERS_SeqPostPaused;
    t[20] = CP_OnDspMessage20;
    t[21] = CP_OnDspMessage21;
    t[51] = CP_OnDspMessage51;
    t[52] = CP_OnDspMessage52;
    t[53] = CP_OnDspMessage53;
    t[54] = CP_OnDspMessage54;
    t[55] = DSP_OnErrorReport;
    t[56] = CP_OnDspMessage56;
    t[57] = CP_OnDspMessage57;
    t[58] = CP_OnDspMessage58;
    t[59] = CP_OnDspMessage59;
    t[60] = CP_OnDspMessage60;
    t[61] = CP_OnDspMessage61;
    t[62] = CP_OnDspMessage62;
    t[63] = CP_OnDspMessage63;
    t[64] = CP_OnDspMessage64;
    t[65] = CP_OnDspMessage65;
    t[66] = CP_OnDspMessage66;
    t[67] = CP_OnDspMessage67;
    t[68] = CP_OnDspMessage68;
    t[69] = CP_OnDspMessage69;
    t[70] = CP_OnDspMessage70;
    t[71] = CP_OnDspMessage71;
    t[72] = CP_OnDspMessage72;
    t[73] = CP_OnDspMessage73;
    t[74] = SIG_DeliverRxWords;
    t[75] = SIG_EchoDspData;
    t[76] = DSP_LinkTestOnEcho;
    t[77] = RFCAL_OnDspMessage77;
    t[80] = IOAPAS_VA_OnDspMessage80;
    t[81] = IOAPAS_VA_OnDspMessage81;
    t[82] = IOAPAS_VA_OnDspMessage82;
    t[83] = DSP_OverRecordOnDspMessage83;
    t[84] = DSP_OverRecordOnDspMessage84;
    t[85] = DSP_OverRecordOnDspMessage85;
    t[86] = SICCTM_OnDspMessage86;
    t[87] = CP_OnDspMessage87;
    t[88] = CP_OnDspMessage88;
    t[89] = CP_OnDspMessage89;
    t[90] = CP_OnDspMessage90;
    t[91] = CP_OnDspMessage91;
    t[93] = CP_OnDspMessage93;
    return t;
}

// Looked up when a message arrives, so DSP_SetMessageTarget takes effect from the next message on.
std::array<OS_CallFunction*, DSP_INCOMING_IDS> g_targets = DefaultTargets();

bool RuleA(uint8_t* work, const uint8_t* payload, uint32_t length) {
    // The payload must have an even length of at most 120 bytes. It is not compared with the
    // route's byte count: a shorter payload leaves zeros in the rest of the work buffer.
    if ((length & 1u) != 0 || length > DSP_PAYLOAD_MAX) return false;
    if (length != 0) std::memcpy(work, payload, length);
    return true;
}
// Count then bytes; even counts only for words.
bool Counted(uint8_t* work, const uint8_t* payload, uint32_t length, bool words) {
    if (length < 2 || length > DSP_PAYLOAD_MAX) return false;
    const uint32_t n = FromBe16(payload);
    // The count covers the bytes after the count word. Count 12 needs a payload of at least 14
    // bytes; count 13 fails where words are required. Bytes past the counted ones are not copied.
    if ((words && (n & 1u) != 0) || n + 2 > length) return false;
    std::memcpy(work, payload, n + 2);
    return true;
}
bool RuleB(uint8_t* work, const uint8_t* payload, uint32_t length) { return Counted(work, payload, length, true); }
bool RuleC(uint8_t* work, const uint8_t* payload, uint32_t length) { return Counted(work, payload, length, false); }
// The second word counts the 16-bit words that follow, at most 20. The largest copy is thus 4 + 40
// = 44 bytes.
bool RuleD(uint8_t* work, const uint8_t* payload, uint32_t length) {
    if (length < 4 || length > DSP_PAYLOAD_MAX) return false;
    const uint32_t count = FromBe16(payload + 2);
    if (count > 20 || 4 + 2 * count > length) return false;
    std::memcpy(work, payload, 4 + 2 * count);
    return true;
}

template <unsigned Id>
void Handle(const uint8_t* work) {
    // One copy of this function is built for each id. It runs in the link's deferred routine, so
    // it just copies and posts; the target does the real work in its task.
    constexpr Route r = kRoutes[Id];
    OS_CallFunction* fn = g_targets[Id];
    if (fn == nullptr) return;
    void* p = OS_AllocCallMsg(r.task, fn, r.bytes);
    // The work buffer ends with the dispatch, so the bytes must be copied into the call. Route 82
    // passes 130 bytes, more than a payload can fill; the buffer holds 132 and the remainder is
    // zero.
    std::memcpy(p, work, r.bytes);
    OS_SendCallMsg(r.task);
}

template <size_t... I>
constexpr std::array<DSP_Handler*, DSP_INCOMING_IDS> Handlers(std::index_sequence<I...>) {
    // Ids with zero bytes get a null handler, which the dispatcher skips.
    return {{(kRoutes[I].bytes != 0 ? &Handle<I> : nullptr)...}};
}
template <size_t... I>
constexpr std::array<DSP_Validator*, DSP_INCOMING_IDS> Validators(std::index_sequence<I...>) {
    // A rule other than B, C or D falls back to rule A, so no entry is null and each id below 94
    // is checked.
    return {{(kRoutes[I].rule == kB ? &RuleB : kRoutes[I].rule == kC ? &RuleC : kRoutes[I].rule == kD ? &RuleD : &RuleA)...}};
}
constexpr auto kHandlers = Handlers(std::make_index_sequence<DSP_INCOMING_IDS>{});
constexpr auto kValidators = Validators(std::make_index_sequence<DSP_INCOMING_IDS>{});

void Post89(void* payload) {
    // Payload layout: one on/off byte, then two values at offsets 1 and 3. They are read bytewise
    // because those offsets are odd. Off sends zeros and ignores both values.
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    if (p[0] != 0) {
        DSP_SendMsg89(1);
        DSP_SendMsg93(FromBe16(p + 1), FromBe16(p + 3));
    } else {
        DSP_SendMsg89(0);
        DSP_SendMsg93(0, 0);
    }
}

void Msg122(uint8_t headset, uint16_t mode) {
    // The headset flag is posted before the DSP gets its mode; of the four wrappers below, just
    // the one for mode 2 passes 1.
    BT_PostHeadsetAudioFlag(headset);
    One(122, mode);
}

}  // namespace

extern "C" {

// Entry i must belong to id i, since the dispatcher indexes by the received id. The values are
// compile-time constants, so the table is filled before start-up code runs.
DSP_Validator* const DSP_ValidatorTable[DSP_INCOMING_IDS] = {
#define V(i) kValidators[i]
    V(0),  V(1),  V(2),  V(3),  V(4),  V(5),  V(6),  V(7),  V(8),  V(9),  V(10), V(11), V(12), V(13), V(14), V(15),
    V(16), V(17), V(18), V(19), V(20), V(21), V(22), V(23), V(24), V(25), V(26), V(27), V(28), V(29), V(30), V(31),
    V(32), V(33), V(34), V(35), V(36), V(37), V(38), V(39), V(40), V(41), V(42), V(43), V(44), V(45), V(46), V(47),
    V(48), V(49), V(50), V(51), V(52), V(53), V(54), V(55), V(56), V(57), V(58), V(59), V(60), V(61), V(62), V(63),
    V(64), V(65), V(66), V(67), V(68), V(69), V(70), V(71), V(72), V(73), V(74), V(75), V(76), V(77), V(78), V(79),
    V(80), V(81), V(82), V(83), V(84), V(85), V(86), V(87), V(88), V(89), V(90), V(91), V(92), V(93)
#undef V
};
DSP_Handler* const DSP_HandlerTable[DSP_INCOMING_IDS] = {
#define H(i) kHandlers[i]
    H(0),  H(1),  H(2),  H(3),  H(4),  H(5),  H(6),  H(7),  H(8),  H(9),  H(10), H(11), H(12), H(13), H(14), H(15),
    H(16), H(17), H(18), H(19), H(20), H(21), H(22), H(23), H(24), H(25), H(26), H(27), H(28), H(29), H(30), H(31),
    H(32), H(33), H(34), H(35), H(36), H(37), H(38), H(39), H(40), H(41), H(42), H(43), H(44), H(45), H(46), H(47),
    H(48), H(49), H(50), H(51), H(52), H(53), H(54), H(55), H(56), H(57), H(58), H(59), H(60), H(61), H(62), H(63),
    H(64), H(65), H(66), H(67), H(68), H(69), H(70), H(71), H(72), H(73), H(74), H(75), H(76), H(77), H(78), H(79),
    H(80), H(81), H(82), H(83), H(84), H(85), H(86), H(87), H(88), H(89), H(90), H(91), H(92), H(93)
#undef H
};

void DSP_SetMessageTarget(uint32_t id, OS_CallFunction* fn) {
    // An id out of range is ignored. A null function is allowed and makes the handler drop that
    // message.
    if (id < DSP_INCOMING_IDS) g_targets[id] = fn;
}
OS_CallFunction* DSP_GetMessageTarget(uint32_t id) { return id < DSP_INCOMING_IDS ? g_targets[id] : nullptr; }
void DSP_MessagesResetForTest(void) {
    g_targets = DefaultTargets();
    DSP_TapResetForTest();
}

void DSP_OnErrorReport(void* payload) {
    // The 12 bytes hold the severity at 0, one 32-bit value at 4 and another at 8; bytes 2 and 3
    // are not read. Bytes 00 01 00 02 at offset 4 give 0x00010002. Severity 2 and above stops the
    // system, lower ones are just reported.
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    const uint16_t severity = FromBe16(p);
    const uint32_t first = uint32_t{FromBe16(p + 4)} << 16 | FromBe16(p + 6);
    const uint32_t second = uint32_t{FromBe16(p + 8)} << 16 | FromBe16(p + 10);
    if (severity >= 2) SYSERR_Fatal(second, first, SYSERR_HERE());
    SYSERR_Report(880, SYSERR_HERE(), second, first);
}

// The number is both the message id and the suffix of the function's name, so the two cannot drift
// apart.
#define PLAIN(n) \
    void DSP_SendMsg##n(void) { Plain(n); }
PLAIN(4) PLAIN(5) PLAIN(6) PLAIN(11) PLAIN(12) PLAIN(15) PLAIN(16) PLAIN(17) PLAIN(20) PLAIN(21) PLAIN(24)
PLAIN(37) PLAIN(46) PLAIN(47) PLAIN(48) PLAIN(50) PLAIN(51) PLAIN(52) PLAIN(53) PLAIN(56) PLAIN(57) PLAIN(58)
PLAIN(61) PLAIN(65) PLAIN(70) PLAIN(73) PLAIN(75) PLAIN(78) PLAIN(85) PLAIN(86) PLAIN(94) PLAIN(105)
PLAIN(114) PLAIN(125) PLAIN(131)
#undef PLAIN

#define ONE(n) \
    void DSP_SendMsg##n(uint16_t v) { One(n, v); }
ONE(7) ONE(8) ONE(19) ONE(32) ONE(33) ONE(49) ONE(60) ONE(68) ONE(80) ONE(83) ONE(89) ONE(90) ONE(91)
ONE(92) ONE(101) ONE(107) ONE(109) ONE(112) ONE(117) ONE(119) ONE(121) ONE(123) ONE(143)
#undef ONE
void DSP_SendMsg23(uint16_t pattern) { One(23, pattern); }
void DSP_SetAudioMode(uint16_t mode) { One(34, mode); }
void DSP_SendMsg76(uint16_t high_side) { One(76, high_side); }
void DSP_SendMsg81(uint16_t on) { One(81, on); }
// True is sent as 2 here, unlike message 118, where it is 1.
void DSP_SendMsg82(bool flag) { One(82, flag ? 2 : 0); }
void DSP_SendMsg88(uint16_t level) { One(88, level); }
void DSP_SendMsg118(bool flag) { One(118, flag ? 1 : 0); }
void DSP_SendMsg142(uint16_t routing) { One(142, routing); }

#define TWO(n) \
    void DSP_SendMsg##n(uint16_t a, uint16_t b) { Two(n, a, b); }
TWO(40) TWO(62) TWO(93) TWO(96) TWO(103) TWO(134)
#undef TWO

uint16_t DSP_QueryReady(void) { return Query(0); }
uint16_t DSP_QueryValue1(void) { return Query(1); }
#define QUERY(n) \
    uint16_t DSP_Query##n(void) { return Query(n); }
QUERY(2) QUERY(3) QUERY(71) QUERY(72) QUERY(102) QUERY(120) QUERY(124) QUERY(130) QUERY(136) QUERY(137)
#undef QUERY
uint16_t DSP_QueryLevel35(uint16_t* value) {
    // Two results come back: the returned item carries the value and the reply word the status. A
    // null pointer discards the value.
    Request r(35, 2);
    r.ReturnedU16();
    const uint16_t status = r.Send();
    if (value != nullptr) *value = r.Word(0);
    return status;
}
uint16_t DSP_SendMsg95(uint16_t a, uint16_t b) { return Request(95, 2).U16(a).U16(b).Send(); }
uint16_t DSP_SendMsg104(const uint16_t values[8]) {
    Request r(104, 2);
    // Eight words fill the request's item array completely.
    for (unsigned i = 0; i < 8; ++i) r.U16(values[i]);
    return r.Send();
}
uint16_t DSP_SendMsg128(uint16_t code, uint16_t index) { return Request(128, 2).U16(code).U16(index).Send(); }

void DSP_SendMsg10(const void* p) { Buffer(10, p, 16); }
void DSP_SendMsg13(const void* p) { Buffer(13, p, 20); }
void DSP_SendMsg14(const void* p) { Buffer(14, p, 18); }
void DSP_SendMsg18(const void* words, uint16_t word_count) {
    // The words go out as they lie in memory, without conversion to big-endian, and the item size
    // is twice the word count.
    Request(18).Bytes(words, 2u * word_count).U16(word_count).Send();
}
void DSP_SendMsg22(const void* p) { Buffer(22, p, 84); }
void DSP_SendMsg25(const uint16_t* registers, uint16_t count) {
    uint8_t bytes[2 * 74];
    const uint16_t n = count < 74 ? count : 74;
    for (unsigned i = 0; i < n; ++i) Be16(bytes + 2 * i, registers[i]);
    Request(25).U16(n).Bytes(bytes, 2u * n).Send();
}
void DSP_SendMsg39(const void* a, const void* b) { Request(39).Bytes(a, 10).Bytes(b, 10).Send(); }
void DSP_SendMsg41(uint16_t a, const void* b20, const void* c10, uint16_t d) {
    // A value above 5 is reported, and the message is sent all the same.
    if (d > 5) SYSERR_Report(840, SYSERR_HERE(), d, 0);
    Request(41).U16(a).Bytes(b20, 20).Bytes(c10, 10).U16(d).Send();
}
void DSP_SendMsg42(const void* p) { Buffer(42, p, 6); }
void DSP_SendMsg43(const void* p) { Buffer(43, p, 8); }
void DSP_SendMsg44(const void* p) { Buffer(44, p, 12); }
void DSP_SendMsg45(const void* p) { Buffer(45, p, 12); }
// With 8 header bytes and two item words, 106 data bytes make a frame of 118; a single item of up
// to 116 bytes would still fit in 128.
void DSP_SendMsg54(const void* p) { Buffer(54, p, 106); }
void DSP_SendMsg55(const void* p) { Buffer(55, p, 34); }
void DSP_SendMsg59(const void* p) { Buffer(59, p, 86); }
void DSP_SendMsg63(const void* p) { Buffer(63, p, 4); }
void DSP_SendMsg64(const void* p) { Buffer(64, p, 16); }
void DSP_SendMsg66(const void* p) { Buffer(66, p, 104); }
void DSP_SendMsg67(const void* p) { Buffer(67, p, 6); }
void DSP_SendMsg69(const void* p) { Buffer(69, p, 10); }
void DSP_SendMsg74(const void* p) { Buffer(74, p, 12); }
void DSP_SendMsg97(const uint16_t values[9]) {
    // Packed into one 18-byte item because nine separate words would exceed the eight items a
    // request can hold.
    uint8_t b[18];
    for (unsigned i = 0; i < 9; ++i) Be16(b + 2 * i, values[i]);
    Buffer(97, b, 18);
}
void DSP_SendMsg100(const void* p) { Buffer(100, p, 4); }
void DSP_SendMsg106(const uint16_t values[6]) { Words(106, values, 6); }
void DSP_SendMsg108(const uint16_t values[3]) { Words(108, values, 3); }
void DSP_SendMsg110(const uint16_t values[6], const void* b28, uint16_t c) {
    Request r(110);
    // Six words, the 28-byte block and the final word use all eight items.
    for (unsigned i = 0; i < 6; ++i) r.U16(values[i]);
    r.Bytes(b28, 28).U16(c).Send();
}
void DSP_SendMsg111(uint16_t a, const void* b10, uint16_t c) { Request(111).U16(a).Bytes(b10, 10).U16(c).Send(); }
void DSP_SendMsg115(const void* p) { Buffer(115, p, 38); }
void DSP_SendMsg116(const void* p) { Buffer(116, p, 6); }

void DSP_LoadPrivacyKey(const DSP_PrivacyKeyRequest* r) {
    if (r == nullptr) SYSERR_Fatal(115, 0, SYSERR_HERE());
    // Three header words and sixteen key words, 2 * 19 = 38 bytes, the size message 115 sends.
    uint8_t image[38];
    Be16(image, r->direction);
    Be16(image + 2, r->keyType);
    Be16(image + 4, r->keyId);
    for (uint32_t i = 0; i < 16; ++i) Be16(image + 6 + 2 * i, r->words[i]);
    DSP_SendMsg115(image);
    // The key words must not outlive the request on the stack.
    volatile uint8_t* wipe = image;
    // The image is not read again, so the compiler could drop plain writes; volatile makes it keep
    // them. Wiping here is early enough because the send has finished with the buffer when it
    // returns.
    for (uint32_t i = 0; i < sizeof image; ++i) wipe[i] = 0;
}

void DSP_SetPrivacyIv(const DSP_PrivacyIvRequest* r) {
    if (r == nullptr) SYSERR_Fatal(116, 0, SYSERR_HERE());
    // Three words: direction, then the high and the low half of the vector.
    uint8_t image[6];
    Be16(image, r->direction);
    Be16(image + 2, r->ivHigh);
    Be16(image + 4, r->ivLow);
    DSP_SendMsg116(image);
}

void DSP_StopPrivacy(uint16_t direction) { DSP_SendMsg117(direction); }
void DSP_SendMsg135(const void* bytes, uint16_t count) { Request(135).U16(count).Bytes(bytes, count).Send(); }

void DSP_SendMsg38(uint16_t* a, uint16_t* b) {
    Request r(38);
    // The items are added in the order in which the words are read back below: item 0 goes to a,
    // item 1 to b.
    r.ReturnedU16().ReturnedU16().Send();
    *a = r.Word(0);
    *b = r.Word(1);
}
// The level goes out in the item and the DSP hands the item back.
void DSP_SendMsg77(uint16_t* value) {
    uint8_t item[2];
    Be16(item, *value);
    Request(77).Returned(item, sizeof item).Send();
    *value = FromBe16(item);
}
// The link sends the present contents of a returned item with the request, so the four bytes
// should be set before the call; the answer then overwrites them.
void DSP_SendMsg79(void* p4) { Request(79).Returned(p4, 4).Send(); }
void DSP_SendMsg98(uint16_t values[4]) {
    Request r(98);
    r.ReturnedU16().ReturnedU16().ReturnedU16().ReturnedU16().Send();
    // Read after Send, when the link has put the four answers into the request's own words.
    for (unsigned i = 0; i < 4; ++i) values[i] = r.Word(i);
}
// As with message 79, the buffer's contents go out first and the 26 answer bytes replace them
// unconverted.
void DSP_SendMsg99(void* p26) { Request(99).Returned(p26, 26).Send(); }

void DSP_SendMsg32Off(void) { One(32, 0); }
void DSP_SendMsg32On(void) { One(32, 1); }
void DSP_SendMsg33Off(void) { One(33, 0); }
void DSP_SendMsg33On(void) { One(33, 1); }
void DSP_SendMsg122Reset(void) { Msg122(0, 0); }
void DSP_SendMsg122Mode1(void) { Msg122(0, 1); }
void DSP_SendMsg122Mode2(void) { Msg122(1, 2); }
void DSP_SendMsg122Mode3(void) { Msg122(0, 3); }

void DSP_PostMsg89Setting(uint8_t on, int16_t a, int16_t b) {
    // Returns before the DSP is told anything: Post89 sends messages 89 and 93 later in the other
    // task. Negative values travel as 16-bit two's complement, so -1 becomes FF FF.
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_IO_HI, Post89, 5));
    p[0] = on;
    Be16(p + 1, static_cast<uint16_t>(a));
    Be16(p + 3, static_cast<uint16_t>(b));
    OS_SendCallMsg(OS_TASK_IO_HI);
}

uint32_t DSP_SelectAudioTap(uint32_t point, uint32_t value) { return SetSlot(g_slot_b, 185, point, value); }
uint32_t DSP_SetTapSlotA(uint32_t point, uint32_t value, uint16_t p1, uint16_t p2) {
    // Both parameters must be stored first, because SetSlot sends the slot straight away.
    g_slot_a.p1 = p1;
    g_slot_a.p2 = p2;
    return SetSlot(g_slot_a, 200, point, value);
}
uint32_t DSP_SetTapSlotC(uint32_t point, uint32_t value) { return SetSlot(g_slot_c, 215, point, value); }
void DSP_ClearTapSlotA(void) {
    // Cleared in RAM as well as on the DSP; otherwise setting another slot would send this one
    // again. The other two clear functions work the same way.
    g_slot_a.point = DSP_TAP_NONE;
    Plain(31);
}
void DSP_ClearTapSlotB(void) {
    g_slot_b.point = DSP_TAP_NONE;
    Plain(30);
}
void DSP_ClearTapSlotC(void) {
    g_slot_c.point = DSP_TAP_NONE;
    Plain(29);
}

static uint32_t TapMode(uint32_t point, uint32_t mode, bool slot_c) {
    // Point 0 changes nothing, sends nothing and returns 0.
    if (point == 0) return 0;
    // Mode 6 puts the same point into slots C and B, with values 0 and 3. Both are set before the
    // single SendTaps, so the DSP gets each slot once, and the result is 1 rather than the point.
    if (mode == 6) {
        if (point > 35) SYSERR_Report(185, SYSERR_HERE(), 0, 0);
        g_slot_c.point = point;
        g_slot_c.value = 0;
        g_slot_b.point = point;
        g_slot_b.value = 3;
        SendTaps();
        return 1;
    }
    if (slot_c) {
        DSP_SetTapSlotC(point, mode);
    } else {
        DSP_SelectAudioTap(point, mode);
    }
    // Success returns the point itself, which is nonzero here, so callers can tell it from the
    // refused point 0.
    return point;
}
uint32_t DSP_SetTapSlotCMode(uint32_t point, uint32_t mode) { return TapMode(point, mode, true); }
uint32_t DSP_SetTapSlotBMode(uint32_t point, uint32_t mode) { return TapMode(point, mode, false); }
void DSP_ClearAllTapSlots(void) {
    // Sends messages 31, 29 and 30 in this order, even for slots that are already empty.
    DSP_ClearTapSlotA();
    DSP_ClearTapSlotC();
    DSP_ClearTapSlotB();
}
void DSP_TapResetForTest(void) {
    // Resets the RAM copies alone; no clear message goes to the DSP.
    g_slot_a = g_slot_b = g_slot_c = TapSlot{DSP_TAP_NONE, 4, 0, 0};
}

}  // extern "C"
