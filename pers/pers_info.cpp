// Information requests of family 0x2C (see the header): answers built from
// the configuration, addressed to the node and sub-address of the request.
#include "pers/pers_info.h"

#include <cstring>

#include "callproc/context/cp_list_select.h"
#include "pers/pers_requests.h"
#include "pers/pers_signal_report.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kHead = PERS_REQUEST_HEAD_BYTES;
// One less than PERS_NAME_TEXT_BYTES (35 - 1 = 34), so a name of full length still leaves the last
// byte of the text field zero as its terminator.
constexpr uint32_t kNameTextMax = 34;   // characters of an entry name
// Block 4 has its text at message byte 301 and its value at 300 + 48 = 348. A text of 45
// characters ends at byte 345, so a zero byte still follows it; a limit above 46 would lose that
// zero.
constexpr uint32_t kBlock4TextMax = 45;  // characters of the fourth block of 0x1CAB
constexpr uint32_t kFatalNoConfiguration = 0;

// Configuration parameters.
constexpr DB_ParamId kTextPool = 0x014900;
constexpr DB_ParamId kNameLink = 0x010703;
constexpr DB_ParamId kNameValue = 0x010704;
constexpr DB_ParamId kListKind = 0x011002;
constexpr DB_ParamId kTypeCodeA = 0x01100D;
constexpr DB_ParamId kTypeCodeB = 0x01101D;
constexpr DB_ParamId kListMode = 0x011006;
constexpr DB_ParamId kListByte = 0x01100A;
constexpr DB_ParamId kListNameLink = 0x01101F;
constexpr DB_ParamId kListNameValue = 0x011020;
constexpr DB_ParamId kListFlag = 0x011024;
constexpr DB_ParamId kSlotFlag = 0x011908;
constexpr DB_ParamId kEntryFlag = 0x011507;
constexpr DB_ParamId kChainStart = 0x011019;
constexpr DB_ParamId kEntryTextLink = 0x010700;
constexpr DB_ParamId kListTextLink = 0x011021;

// Shared by the setter and getter at the end of the file; 0 until the first set. Neither of them
// checks the range.
uint16_t g_cached_record = 0;

// The handlers only run after start-up: a request that reaches them
// without the radio configuration is a broken invariant.
void NeedConfiguration() {
    // Param does not test whether database 1 is loaded, so a handler calls this before its first
    // Param. InChain makes its own test instead and treats an unloaded database as "not a member".
    if (!DB_IsLoaded(1)) SYSERR_Fatal(kFatalNoConfiguration, 1, SYSERR_HERE());
}

// Element 0 of a parameter of database 1; 0 when the configuration has no
// such parameter or entry (a request may name any entry).
uint32_t Param(DB_ParamId id, uint32_t entry) {
    if (!DB_ParamExists(nullptr, id, entry)) return 0;
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

// Whether `member` is in the member chain of list entry `list`; a list
// without a chain (or an entry the configuration does not have) holds none.
bool InChain(uint16_t list, uint16_t member) {
    // The order of the tests matters: the database must be known to be loaded before Param reads
    // the chain start, and the search runs only for a list that has a chain.
    if (member == PERS_NO_ENTRY || !DB_IsLoaded(1) || Param(kChainStart, list) == 0) return false;
    uint16_t found = 0;
    return DB_FindInChain011019(list, member, &found);
}

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
// Offsets and length both count from the first header byte. U16 and U32 check nothing themselves,
// so a handler must first test up to the end of the last field it reads.
bool Has(const OS_Message* msg, uint32_t offset, uint32_t n) { return msg->length >= offset + n; }
uint16_t U16(const OS_Message* msg, uint32_t offset) { return be::Get16(Bytes(msg) + offset); }
uint32_t U32(const OS_Message* msg, uint32_t offset) { return be::Get32(Bytes(msg) + offset); }
// Bytes 8 and 9 of a request say who gets the answer. StartAnswer copies them to the same place
// and puts the local address into bytes 10 and 11.
uint8_t Node(const OS_Message* msg) { return Bytes(msg)[8]; }
uint8_t Sub(const OS_Message* msg) { return Bytes(msg)[9]; }

// An answer of `length` bytes to the request's destination, from the local
// node: the header and address block written, the body zero.
void StartAnswer(uint8_t* m, uint16_t length, uint16_t number, const OS_Message* request) {
    *reinterpret_cast<OS_Message*>(m) = OS_Message{length, number, 0};
    // Only the first 12 bytes are written here. The body is zero because the callers declare their
    // buffers with = {}, and a new caller must do the same.
    m[8] = Node(request);
    m[9] = Sub(request);
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
}

// ---- name blocks

void SetText(PERS_NameBlock* b, const char* text, uint32_t n) {
    // No terminator is written, so the block must be zeroed beforehand. A text of 40 characters is
    // cut to 34, and the length byte then says 34.
    if (n > PERS_NAME_TEXT_BYTES - 1) n = PERS_NAME_TEXT_BYTES - 1;
    b->bytes[PERS_NAME_LENGTH_AT] = static_cast<uint8_t>(n);
    std::memcpy(b->bytes + PERS_NAME_TEXT_AT, text, n);
}

// Value = parameter 0x010704 of the entry, text = the text pool at
// parameter 0x010703 of the entry. Entry 0xFFFF: value 0, no text.
void EntryNameBlock(uint16_t entry, PERS_NameBlock* b) {
    *b = PERS_NameBlock{};
    if (entry == PERS_NO_ENTRY) return;
    // Only the low 16 bits travel: 0x12345 would be sent as 0x2345. ListEntry writes the value of
    // its own block without this cut.
    be::Put32(b->bytes + PERS_NAME_VALUE_AT, Param(kNameValue, entry) & 0xFFFF);
    const uint32_t link = Param(kNameLink, entry);
    char text[kNameTextMax + 1] = {};
    uint32_t n = 0;
    if (DB_ParamExists(nullptr, kTextPool, link)) {
        n = DB_ReadBytes(nullptr, kTextPool, link, kNameTextMax, 0, reinterpret_cast<uint8_t*>(text), 0);
    }
    SetText(b, text, n);
}

// Text and length from the linked text of parameter 0x010700, value = the
// offset that the reader gives.
void LinkedNameBlock(uint16_t entry, PERS_NameBlock* b) {
    *b = PERS_NameBlock{};
    if (entry == PERS_NO_ENTRY) return;
    char text[PERS_NAME_TEXT_BYTES] = {};
    uint32_t n = 0;
    uint32_t offset = 0;
    // If the parameter is missing, n and offset stay 0 and the block equals the one for
    // PERS_NO_ENTRY.
    if (DB_ParamExists(nullptr, kEntryTextLink, entry)) DB_ReadLinkedText010700(entry, text, sizeof text, &n, &offset);
    be::Put32(b->bytes + PERS_NAME_VALUE_AT, offset);
    SetText(b, text, n);
}

// Common end of the 0x2C1C, 0x2C32 and 0x2C34 handlers, which check the request length first. Both
// blocks describe the same entry, A through the text pool and B through the linked text.
// PERS_NO_ENTRY gives two empty blocks, and the record is still posted.
void PostNames(uint32_t kind, uint32_t a, uint32_t b, uint16_t entry, const OS_Message* request, uint16_t c) {
    NeedConfiguration();
    PERS_NameBlock block_a;
    PERS_NameBlock block_b;
    EntryNameBlock(entry, &block_a);
    LinkedNameBlock(entry, &block_b);
    PERS_PostNameRecord(kind, a, b, &block_a, &block_b, Node(request), Sub(request), c);
}

// ---- 0x1CAB

uint32_t MapTypeCode(uint32_t code) {
    // ListEntry uses the result twice, as the type word of the answer and to choose the source of
    // block 4, so a change of this mapping alters both.
    switch (code) {
        case 2: return 2;
        case 3: return 1;
        case 4: return 3;
        default: return 0;
    }
}

// Answers 0x2C19 {u16 list entry, u16 m1, u16 m2} with one message: single values from byte 12,
// 88-byte blocks at 32, 120, 208 and 300, and the membership flag at 296 between the last two. An
// entry that the configuration does not have is still answered, with the 0 that Param gives.
void ListEntry(const OS_Message* request) {
    if (!Has(request, kHead, 6)) return;
    NeedConfiguration();
    const uint16_t e = U16(request, kHead);
    const uint16_t m1 = U16(request, kHead + 2);
    const uint16_t m2 = U16(request, kHead + 4);
    const uint32_t kind = Param(kListKind, e);
    // The type code is kept in two parameters. Kind 0, which is also what a missing kind reads as,
    // selects kTypeCodeA; other kinds select kTypeCodeB.
    const uint32_t code = Param(kind == 0 ? kTypeCodeA : kTypeCodeB, e);
    const uint32_t type = MapTypeCode(code);
    const uint32_t mode = Param(kListMode, e);

    uint8_t m[PERS_LIST_ENTRY_BYTES] = {};
    StartAnswer(m, PERS_LIST_ENTRY_BYTES, PERS_MSG_LIST_ENTRY, request);
    be::Put16(m + 12, e);
    be::Put32(m + 16, type);
    be::Put32(m + 20, kind == 1 ? 1 : 0);
    // A mode outside 1 to 3 is sent as 0, but the flag at byte 296 tests the raw value: mode 5
    // goes out as 0 here and still counts as nonzero there.
    be::Put32(m + 24, mode >= 1 && mode <= 3 ? mode : 0);
    m[28] = static_cast<uint8_t>(Param(kListByte, e));

    PERS_NameBlock block;
    block = PERS_NameBlock{};
    // The list entry has its own value and link parameters, so EntryNameBlock cannot fill this
    // block; the text comes from the same pool.
    be::Put32(block.bytes + PERS_NAME_VALUE_AT, Param(kListNameValue, e));
    {
        const uint32_t link = Param(kListNameLink, e);
        char text[kNameTextMax + 1] = {};
        uint32_t n = 0;
        if (DB_ParamExists(nullptr, kTextPool, link)) {
            n = DB_ReadBytes(nullptr, kTextPool, link, kNameTextMax, 0, reinterpret_cast<uint8_t*>(text), 0);
        }
        SetText(&block, text, n);
    }
    std::memcpy(m + 32, block.bytes, PERS_NAME_BLOCK_BYTES);
    // The block can be reused because EntryNameBlock clears it first; otherwise the end of a
    // longer name would remain behind a shorter one.
    EntryNameBlock(m1, &block);
    std::memcpy(m + 120, block.bytes, PERS_NAME_BLOCK_BYTES);
    EntryNameBlock(m2, &block);
    std::memcpy(m + 208, block.bytes, PERS_NAME_BLOCK_BYTES);

    const bool member = InChain(e, m2);
    // Membership of m2 alone is not enough: kind 1 or mode 0 clears the flag even for an entry
    // that is in the chain.
    m[296] = member && kind != 1 && mode != 0 ? 1 : 0;

    // Block 4: the length in its first byte, the text from its second.
    char text[kBlock4TextMax + 1] = {};
    uint32_t n = 0;
    uint32_t offset = 0;
    // (Entries the configuration does not have give no text.)
    if (type == 2 || type == 3) {
        // Type 2 takes the text of m1 and type 3 that of m2, while types 0 and 1 use the list
        // entry's own text. Code 4, for example, maps to type 3 and so shows the text of m2.
        const uint16_t member = type == 2 ? m1 : m2;
        if (DB_ParamExists(nullptr, kEntryTextLink, member)) {
            DB_ReadLinkedText010700(member, text, sizeof text, &n, &offset);
        }
    } else if (DB_ParamExists(nullptr, kListTextLink, e)) {
        DB_ReadLinkedText011021(e, text, sizeof text, &n, &offset);
    }
    // n serves as both the length byte and the copy count, so it is limited before either use.
    if (n > kBlock4TextMax) n = kBlock4TextMax;
    m[300] = static_cast<uint8_t>(n);
    std::memcpy(m + 301, text, n);
    be::Put32(m + 300 + PERS_NAME_VALUE_AT, offset);

    m[388] = static_cast<uint8_t>(Param(kListFlag, e) & 1);
    m[389] = 0;
    m[390] = Sub(request) != 1 ? 1 : 0;
    be::Put16(m + 392, m1);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

// ---- others

void MemberFlag(const OS_Message* request) {
    if (!Has(request, kHead, 4)) return;
    uint8_t m[16] = {};
    StartAnswer(m, sizeof m, PERS_MSG_MEMBER_FLAG, request);
    // There is no NeedConfiguration here: without database 1, InChain gives false and the request
    // is answered with 0 instead of a fatal stop.
    m[12] = InChain(U16(request, kHead), U16(request, kHead + 2)) ? 1 : 0;
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

void SlotValue(const OS_Message* request) {
    if (!Has(request, kHead, 8)) return;
    NeedConfiguration();
    const uint32_t slot = U32(request, kHead);
    // The lookup uses the low 16 bits of the slot, but the answer carries the whole word: 0x10002
    // reads the flag of entry 2 and is reported as 0x10002.
    const uint8_t flag = static_cast<uint8_t>(Param(kSlotFlag, slot & 0xFFFF) & 1);
    PERS_SendMsg1C70(Node(request), Sub(request), slot, U32(request, kHead + 4), flag, 1);
}

// 0x2C06 {u8, u32 announce, u8, u16 entry}.
void EntryState(const OS_Message* request) {
    // The entry is the last field, so this one test also covers the announce word before it.
    if (!Has(request, kHead + 10, 2)) return;
    const uint32_t announce = U32(request, kHead + 4);
    const uint16_t entry = U16(request, kHead + 10);
    uint32_t flag = 0;
    uint16_t link = 0;
    // The flag belongs to the linked entry, not to the requested one. If the lookup fails, the
    // flag stays 0 and the state event carries 2; a set flag makes it 3.
    if (DB_LookupEntry0105(entry, &link)) {
        NeedConfiguration();
        flag = Param(kEntryFlag, link) & 1;
    }
    if (announce != 0) {
        const PERS_RadioEvent event{1, 17, 0};
        PERS_SendRadioEvent(Node(request), Sub(request), &event, 0, 0);
    }
    const PERS_RadioEvent state{3, 0, 2 + flag};
    PERS_SendRadioEvent(Node(request), Sub(request), &state, 0, 0);
}

// Answers 0x2C51. This message is built on the heap and handed on with OS_ForwardMessage, unlike
// the stack buffers of the other answers, so p must not be used after that call.
void EntryNotice(const OS_Message* request) {
    if (!Has(request, kHead, 2)) return;
    uint8_t* p = PERS_NewHeapRequest(20, PERS_MSG_ENTRY_NOTICE,
                                     PERS_NodeAddress{Node(request), Sub(request), OS_GetLocalNodeId(),
                                                      OS_GetLocalSubAddress()});
    be::Put32(p + kHead, 1);
    be::Put16(p + kHead + 4, 0);
    be::Put16(p + kHead + 6, U16(request, kHead));
    OS_ForwardMessage(OS_TASK_PERS, PERS_MSG_ENTRY_NOTICE, reinterpret_cast<OS_Message*>(p));
}

// 0x2C32 {u16 entry, u32 a, u32 b, u8 c}.
void Names2C32(const OS_Message* request) {
    if (!Has(request, kHead + 12, 1)) return;
    const uint16_t entry = U16(request, kHead);
    // This request gets no answer for 0xFFFF, whereas 0x2C1C and 0x2C34 post a record with two
    // empty blocks.
    if (entry == PERS_NO_ENTRY) return;
    PostNames(1, U32(request, kHead + 4), U32(request, kHead + 8), entry, request, Bytes(request)[kHead + 12]);
}

// 0x2C34 {u32 kind, u32 order, u16 entry}: the alert patterns read the
// same layout.
void Names2C34(const OS_Message* request) {
    if (!Has(request, kHead + 8, 2)) return;
    // The request's own kind and order are not passed on; the record carries the fixed values 2, 4
    // and 2, and only the entry is taken.
    PostNames(2, 4, 2, U16(request, kHead + 8), request, 0);
}

void Names2C1C(const OS_Message* request) {
    if (!Has(request, kHead, 2)) return;
    const uint16_t entry = U16(request, kHead);
    // The entry is passed twice, to select the names and as c, so the record also carries the
    // number its names belong to.
    PostNames(5, 4, 2, entry, request, entry);
}

struct Route {
    uint16_t number;
    uint8_t task;
};
// Keep this sorted by number: PERS_RouteUiRequest bisects it, and a misplaced row could be missed,
// sending its message to the default task.
constexpr Route kUiRoutes[] = {{0x1CC8, OS_TASK_CP}, {0x1CC9, OS_TASK_CP}};

}  // namespace

extern "C" {

void PERS_HandleInfoRequest(OS_Message* msg) {
    switch (msg->number) {
        case 0x2C00: CP_ReplyChannelNames(msg); break;
        case 0x2C03: CP_ReplyChannelNamesShort(msg); break;
        case 0x2C05: SlotValue(msg); break;
        case 0x2C06: EntryState(msg); break;
        case 0x2C18: MemberFlag(msg); break;
        case 0x2C19: ListEntry(msg); break;
        case 0x2C1C: Names2C1C(msg); break;
        case 0x2C32: Names2C32(msg); break;
        case 0x2C34: Names2C34(msg); break;
        case 0x2C4F: PERS_SignalSetRequested(1); break;
        case 0x2C6B: PERS_SignalSetRequested(0); break;
        case 0x2C51: EntryNotice(msg); break;
        default: break;
    }
}

void PERS_PostNameRecord(uint32_t kind, uint32_t a, uint32_t b, const PERS_NameBlock* block_a,
                         const PERS_NameBlock* block_b, uint8_t node, uint8_t sub_address, uint16_t c) {
    // Block A fills bytes 16 to 103 and block B 104 to 191, followed by a, b and c; the last two
    // of the 204 bytes stay zero. The offsets are plain numbers, so a new block size means
    // changing them too.
    uint8_t m[PERS_NAME_RECORD_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{PERS_NAME_RECORD_BYTES, PERS_MSG_NAME_RECORD, 0};
    m[8] = node;
    m[9] = sub_address;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    be::Put32(m + 12, kind);
    std::memcpy(m + 16, block_a->bytes, PERS_NAME_BLOCK_BYTES);
    std::memcpy(m + 104, block_b->bytes, PERS_NAME_BLOCK_BYTES);
    be::Put32(m + 192, a);
    be::Put32(m + 196, b);
    be::Put16(m + 200, c);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

void PERS_RouteUiRequest(const OS_Message* msg) {
    uint32_t task = PERS_UI_DEFAULT_TASK;
    uint32_t lo = 0;
    uint32_t hi = sizeof kUiRoutes / sizeof kUiRoutes[0];
    // With two rows, 0x1CC9 is found at once at mid = 1. 0x1CC8 first lowers hi to 1 and is found
    // at mid = 0. A number without a row leaves the default task in place.
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (kUiRoutes[mid].number == msg->number) {
            task = kUiRoutes[mid].task;
            break;
        }
        if (kUiRoutes[mid].number < msg->number) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    OS_PostMessage(task, msg);
}

uint32_t PERS_LookupU16Pair(uint16_t key, uint16_t* value, const PERS_U16Pair* table, uint32_t count) {
    uint32_t lo = 0;
    // A null table is searched as an empty one, so the key is reported absent.
    uint32_t hi = table != nullptr ? count : 0;
    while (lo < hi) {
        // Written as a difference so that lo + hi cannot overflow with a large count. For keys 10,
        // 20, 30 and key 30, mid is 1, lo becomes 2, and mid = 2 finds it.
        const uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].key == key) {
            *value = table[mid].value;
            return 1;
        }
        if (table[mid].key < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    *value = PERS_PAIR_ABSENT;
    // A table may hold 999 as a real value, so callers should tell "absent" by this result.
    return 0;
}

void DB_SetCachedRecordIndex(uint16_t index) { g_cached_record = index; }
uint16_t DB_GetCachedRecordIndex(void) { return g_cached_record; }

}  // extern "C"
