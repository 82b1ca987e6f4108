// Dial capabilities of an analog channel (see the header).
#include "signalling/dial/sig_dial_caps.h"

#include <cstring>

#include "data_services/rds_channel.h"
#include "pers/pers_requests.h"
#include "pers/pers_capabilities.h"
#include "signalling/dial/dtmf_sender.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Builds the dial capability records of an analog channel from its configuration and supplies the
// dial operations those records point to. The publish calls and the request handlers all reach
// SIG_FillCapabilities, which packs the records without gaps, so the returned count says how many
// leading records are valid. The results then go to the "PERS task" senders, also when the count
// is 0. The dial operations read no configuration: they check the text where needed and let Post
// build one big-endian request. Nothing is kept between calls, but database image 1 must be loaded
// before records are filled, since the fill otherwise ends in a fatal error.
constexpr uint32_t kU32 = 3;
constexpr uint16_t kNone = 0xFFFF;
constexpr uint32_t kSequenceKey = 0x011D00;  // the tone-sequence system's key into table 0x011F
constexpr uint32_t kSequenceRowKey = 0x011F00;
constexpr uint8_t kNumberDigits = 8;
constexpr uint8_t kType3Digits = 34;

// Dial method codes of request 0x283E.
constexpr uint32_t kCodeNumber = 1, kCodeType2 = 2, kCodeType3 = 3, kCodeTone = 1, kCodeSequence = 1;

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// Succeeds only when exactly one element was read. The output is cleared first, so a caller never
// holds an uninitialised value after a failed read.
bool Read(uint32_t id, uint32_t entry, uint32_t* out) {
    *out = 0;
    return DB_ReadArray(nullptr, id, entry, 1, kU32, out, 0) == 1;
}

// The fallback stands in for a failed read only; a stored 0 is returned as 0.
uint32_t ReadOr(uint32_t id, uint32_t entry, uint32_t fallback) {
    uint32_t v = 0;
    return Read(id, entry, &v) ? v : fallback;
}

bool Flag(uint32_t id, uint32_t entry) { return ReadOr(id, entry, 0) != 0; }

// Takes two lookups: the channel entry selects a profile row, and that row, not the entry, indexes
// the flag. No profile row means false. Note that the argument order is the reverse of Flag's.
bool ProfileFlag(uint16_t entry, uint32_t id) {
    uint16_t row = 0;
    return DTMF_FindProfileRow(entry, &row) && Flag(id, row);
}

// A digit code of the tone-sequence system as a character (fallback when
// the value is missing or has no character).
uint8_t SystemChar(bool have_row, uint16_t row, uint32_t id, char fallback) {
    uint32_t code = 0;
    if (!have_row || !Read(id, row, &code)) return static_cast<uint8_t>(fallback);
    const char c = TONE_CharFromDigit(code);
    return static_cast<uint8_t>(c != 0 ? c : fallback);
}

void FillSequence(uint16_t entry, SIG_DialCapability* r) {
    r->method = 2;
    r->dial = OS_FnToU32(SIG_DialSequence);
    r->stages = 3;
    r->systemKind = 1;
    const uint32_t system = ReadOr(SIG_PARAM_SYSTEM, entry, kNone);
    uint32_t key = 0;
    uint16_t row = 0;
    // Walks entry to system to key to row of table 0x011F. The chain stops at the first miss, and
    // have_row then keeps the unset row from being used, so both characters take their fallbacks.
    const bool have_row =
        system != kNone && Read(kSequenceKey, system, &key) && DTMF_FindKeyRow(kSequenceRowKey, key, &row);
    r->allCallChar = SystemChar(have_row, row, SIG_PARAM_ALL_CALL_CHAR, 'A');
    r->emergencyChar = SystemChar(have_row, row, SIG_PARAM_EMERGENCY_CHAR, 'E');
    // A channel without a system has kNone here. Returning leaves the text empty and nameLength 0,
    // while the method, the operation and the two characters set above stay valid.
    if (system >= DB_GetEntryCount(nullptr, SIG_PARAM_SEQUENCE_TEXT)) return;
    const uint32_t length = DB_GetParamLength(nullptr, SIG_PARAM_SEQUENCE_TEXT, system);
    // Cut to the record's text field: a configured length of 80 is read as 63 elements.
    const uint32_t n = length > SIG_DIAL_TEXT_MAX ? SIG_DIAL_TEXT_MAX : length;
    uint8_t text[SIG_DIAL_TEXT_MAX] = {};
    const uint32_t got = n == 0 ? 0 : DB_ReadArray(nullptr, SIG_PARAM_SEQUENCE_TEXT, system, n, 0, text, 0);
    // Text of the full 63 characters fills the field and leaves no terminator, so readers need
    // nameLength to find its end.
    std::memcpy(r->text, text, got);
    r->nameLength = static_cast<uint8_t>(got);
}

// The record gets type 1 whatever the kind is; the kind decides the method, the dial operation and
// the limits.
void FillSystem(uint16_t entry, uint8_t kind, SIG_DialCapability* r) {
    r->type = 1;
    switch (kind) {
        case 1: FillSequence(entry, r); return;
        case 2: {
            r->method = 1;
            r->dial = OS_FnToU32(SIG_DialTone);
            r->stages = 1;
            const uint32_t system = ReadOr(SIG_PARAM_SYSTEM, entry, kNone);
            // The option is stored per system, so it is indexed by the system number and not by
            // the channel entry.
            r->option = system == kNone ? 0 : ReadOr(SIG_PARAM_TONE_OPTION, system, 0);
            return;
        }
        case 6:
            r->method = 4;
            r->dial = OS_FnToU32(SIG_DialNumber);
            r->maxDigits = kNumberDigits;
            r->stages = 1;
            return;
        default: return;  // method 0, no dial operation
    }
}

// Posts request 0x283E: SIG_DIAL_POSTED, or SIG_DIAL_REFUSED for a missing
// text or one longer than a request holds (a cut number would dial
// someone else).
uint32_t Post(uint16_t id, const char* text, uint8_t argument, uint8_t option, uint32_t method, bool tone) {
    if (text == nullptr) return SIG_DIAL_REFUSED;
    // The scan stops after 64 characters, so an unterminated text is not read further. A length of
    // 63 passes and 64 means too long.
    const size_t length = strnlen(text, SIG_DIAL_TEXT_MAX + 1);
    if (length > SIG_DIAL_TEXT_MAX) return SIG_DIAL_REFUSED;
    auto* m = static_cast<uint8_t*>(OS_Malloc(SIG_DIAL_MSG_BYTES));
    // Clearing the block gives defined values to the unused bytes. The longest text covers offsets
    // 15 to 77, which leaves 78 and 79 zero before the method at 80.
    std::memset(m, 0, SIG_DIAL_MSG_BYTES);
    *reinterpret_cast<OS_Message*>(m) = OS_Message{SIG_DIAL_MSG_BYTES, SIG_MSG_DIAL, OS_MSG_KIND_HEAP_BUILT};
    m[SIG_DIAL_AT_NODE] = OS_GetLocalNodeId();
    // The number, tone and sequence codes are all 1, so the method field cannot tell them apart.
    // This byte is what marks a tone request.
    m[SIG_DIAL_AT_TONE_NODE] = tone ? OS_GetLocalNodeId() : 0;
    be::Put16(m + SIG_DIAL_AT_ID, id);
    m[SIG_DIAL_AT_LENGTH] = static_cast<uint8_t>(length);
    std::memcpy(m + SIG_DIAL_AT_TEXT, text, length);
    be::Put32(m + SIG_DIAL_AT_METHOD, method);
    m[SIG_DIAL_AT_OPTION] = option;
    m[SIG_DIAL_AT_ARGUMENT] = argument;
    OS_ForwardMessage(OS_TASK_PERS, SIG_MSG_DIAL, reinterpret_cast<OS_Message*>(m));
    return SIG_DIAL_POSTED;
}

// The records for the request's channel index: the u16 at 12 (the two bytes
// after it are padding and always 0, so a 32-bit read would name index 0
// whatever channel was asked for).
uint32_t FillForRequest(const OS_Message* msg, SIG_DialCapability records[SIG_DIAL_RECORDS]) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    return SIG_FillCapabilitiesForIndex(be::Get16(b + SIG_CAPS_AT_INDEX), records);
}

}  // namespace

extern "C" {

// Clears the whole array, then appends up to three records in fixed order: own system, DTMF calls,
// third system. An absent kind leaves no gap, so a channel with only the third system has it in
// records[0] and returns 1.
uint32_t SIG_FillCapabilities(uint16_t entry, SIG_DialCapability records[SIG_DIAL_RECORDS]) {
    std::memset(records, 0, SIG_DIAL_RECORDS_BYTES);
    if (!DB_IsLoaded(1)) Fatal(SIG_PARAM_SYSTEM_KIND, entry);
    uint32_t count = 0;
    // The permission alone makes the record count. For a kind FillSystem does not know, the record
    // stays in the list with method 0 and no dial operation.
    if (RDS_ReadPermissionForType(entry)) FillSystem(entry, DB_GetEntryKind(entry), &records[count++]);
    // Either flag is enough, and both together still give a single record.
    if (ProfileFlag(entry, SIG_PARAM_DTMF_FLAG_A) || ProfileFlag(entry, SIG_PARAM_DTMF_FLAG_B)) {
        SIG_DialCapability& r = records[count++];
        r.type = 2;
        r.method = 0;
        r.dial = OS_FnToU32(SIG_DialType2);
        r.maxDigits = DTMF_MAX_DIGITS;  // what the DTMF request sender can send
        r.stages = 1;
    }
    if (SIG_GetFlag11574(entry)) {
        SIG_DialCapability& r = records[count++];
        r.type = 3;
        r.method = 1;
        r.dial = OS_FnToU32(SIG_DialType3);
        r.maxDigits = kType3Digits;
        r.option = 1;
        r.stages = 1;
    }
    return count;
}

uint32_t SIG_FillCapabilitiesForIndex(uint16_t index, SIG_DialCapability records[SIG_DIAL_RECORDS]) {
    // Cleared here as well because a failed lookup returns before SIG_FillCapabilities does it.
    std::memset(records, 0, SIG_DIAL_RECORDS_BYTES);
    uint16_t entry = kNone;
    // A lookup can also succeed and yield 0xFFFF, which means no entry just as a failure does.
    if (!DB_LookupEntry0105(index, &entry) || entry == kNone) return 0;
    return SIG_FillCapabilities(entry, records);
}

// Sends the records, then the call parameters, then the capability update. With entry 0xFFFF
// nothing is read, and the same three calls go out with count 0 and zero parameters, so an absent
// channel is still announced.
void SIG_PublishChannel(uint16_t entry, uint32_t arg, uint8_t flag) {
    SIG_DialCapability records[SIG_DIAL_RECORDS];
    std::memset(records, 0, sizeof records);
    const uint32_t count = entry == kNone ? 0 : SIG_FillCapabilities(entry, records);
    PERS_SendMsg1C40(records, count);
    uint32_t p[PERS_CALL_PARAMETERS] = {};
    if (entry != kNone) {
        p[0] = ReadOr(SIG_PARAM_CALL_PARAMETER, entry, 0) != 0 ? 1 : 0;
        p[1] = SIG_GetFlag11574(entry) ? 1 : 0;
        p[2] = ProfileFlag(entry, SIG_PARAM_DTMF_FLAG_A) ? 1 : 0;
        p[3] = ProfileFlag(entry, SIG_PARAM_DTMF_FLAG_B) ? 1 : 0;
        // Packs two flags into one value: A adds 1 and B adds 2, so both set give 3.
        p[4] = (Flag(SIG_PARAM_CALL_FLAG_A, entry) ? 1 : 0) + 2 * (Flag(SIG_PARAM_CALL_FLAG_B, entry) ? 1 : 0);
    }
    p[PERS_CALL_PARAMETERS - 1] = flag;
    PERS_SendMsg1C46(static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]), static_cast<uint8_t>(p[2]),
                     static_cast<uint8_t>(p[3]), p[4], 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                     0, 0, flag);
    PERS_CapabilityUpdate(records, count, arg, 0, flag);
}

void SIG_PublishChannelForIndex(uint16_t index, uint32_t arg) {
    uint16_t entry = kNone;
    // A failed lookup is turned into "no entry", which publishes an empty channel instead of
    // skipping the announcement.
    if (!DB_LookupEntry0105(index, &entry)) entry = kNone;
    SIG_PublishChannel(entry, arg, 1);
}

void SIG_HandleCapsUpdate(const OS_Message* msg) {
    SIG_DialCapability records[SIG_DIAL_RECORDS];
    const uint32_t count = FillForRequest(msg, records);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    // Passes on the request's u32 at 16 and byte at 20. The last argument is 0 here, whereas
    // SIG_PublishChannel passes its caller's flag.
    PERS_CapabilityUpdate(records, count, be::Get32(b + 16), b[20], 0);
}

void SIG_HandleCapsReply(const OS_Message* msg) {
    SIG_DialCapability records[SIG_DIAL_RECORDS];
    const uint32_t count = FillForRequest(msg, records);
    PERS_CapabilityReply(msg, records, count);
}

bool SIG_GetFlag11574(uint16_t entry) {
    // Checked before the read because Flag would report an unloaded database as "off".
    if (!DB_IsLoaded(1)) Fatal(SIG_PARAM_THIRD_SYSTEM, entry);
    return Flag(SIG_PARAM_THIRD_SYSTEM, entry);
}

// ---- dial operations

uint32_t SIG_DialNumber(uint16_t id, const char* text, uint8_t argument, uint8_t, uint16_t, uint16_t, uint16_t,
                        uint8_t, uint8_t, uint8_t) {
    // Accepts decimal digits with a value from 1 to SIG_DIAL_NUMBER_MAX. The text is posted as
    // given, so "0012" is checked as 12 but sent with its zeros.
    if (text == nullptr || text[0] == '\0') return SIG_DIAL_REFUSED;
    uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return SIG_DIAL_REFUSED;
        // Stops before the value can pass the limit (no wrap in 32 bits).
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        // The limit is 16776415, so "16776415" passes and "16776416" is refused. Since the value
        // never exceeds the limit before the next step, ten times it plus 9 still fits in 32 bits.
        if (value > SIG_DIAL_NUMBER_MAX) return SIG_DIAL_REFUSED;
    }
    // Catches texts made of zeros only, such as "000", which pass the digit check.
    if (value == 0) return SIG_DIAL_REFUSED;
    return Post(id, text, argument, 0, kCodeNumber, false);
}

uint32_t SIG_DialType2(uint16_t id, const char* text, uint8_t argument, uint8_t, uint16_t, uint16_t, uint16_t,
                       uint8_t option, uint8_t, uint8_t) {
    // No check of the characters: an empty text is posted with length 0, and only a null or
    // overlong one is refused.
    return Post(id, text, argument, option, kCodeType2, false);
}

uint32_t SIG_DialType3(uint16_t id, const char* text, uint8_t argument, uint8_t, uint16_t, uint16_t, uint16_t,
                       uint8_t, uint8_t, uint8_t) {
    // The caller's option is not forwarded; the request carries 0.
    return Post(id, text, argument, 0, kCodeType3, false);
}

uint32_t SIG_DialTone(uint16_t id, const char* text, uint8_t argument, uint8_t, uint16_t, uint16_t, uint16_t,
                      uint8_t option, uint8_t, uint8_t) {
    return Post(id, text, argument, option, kCodeTone, true);
}

uint32_t SIG_DialSequence(uint16_t id, const char* text, uint8_t argument, uint8_t, uint16_t, uint16_t, uint16_t,
                          uint8_t option, uint8_t, uint8_t) {
    return Post(id, text, argument, option, kCodeSequence, false);
}

// Returns 0 for a plain digit and 1 for hash or star, plus 2 when it is the first of the string.
// With *first set, the codes for 5 and hash give 2 and then 1.
uint32_t SIG_ClassifyDigit(uint32_t code, uint8_t* first) {
    // A pause returns before *first is touched, so the digit after a leading pause still counts as
    // the first.
    if (code > 15) return DTMF_CLASS_PAUSE;
    const uint32_t c = code == DTMF_CODE_HASH || code == DTMF_CODE_STAR ? 1 : 0;
    if (*first != 0) {
        *first = 0;
        return c + 2;
    }
    return c;
}

bool SIG_GetArrayLength(const SIG_ArrayRef* array, uint32_t* length) {
    // Entry 0 means there is no array: the length is 0 and the result false, which differs from an
    // existing array of length 0.
    if (array->entry == 0) {
        *length = 0;
        return false;
    }
    *length = DB_GetParamLength(nullptr, array->parameter, array->entry);
    return true;
}

}  // extern "C"
