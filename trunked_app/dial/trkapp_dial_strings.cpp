// The dial-string parser. A pass converts the text to dial codes in a heap
// buffer (code 11 appended as the terminator), then walks the code tables
// (after a leading "*" or "#") or the number tables (a leading digit). Rows
// are tried in table order and the first match wins; the row's handler
// builds the working request and moves the cursor. All reads stop at the
// terminator: every scan tests for it before stepping on.
#include "trunked_app/dial/trkapp_dial_strings.h"

#include <cstring>

#include "mpt1327/stack/trk_address.h"
#include "pers/pers_requests.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_plans.h"
#include "trunked_app/trkapp_chanlist.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_mode.h"
#include "trunked_app/trkapp_services.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_dial.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/app_interface/trk_dial.h"

static_assert(offsetof(TRKAPP_CallRequest, addressKind) == TRKAPP_CALL_REQUEST_ADDRESS_KIND);
static_assert(offsetof(TRKAPP_CallRequest, address.trunked.format) == TRKAPP_CALL_REQUEST_FORMAT);
static_assert(offsetof(TRKAPP_CallRequest, address.trunked.value) == TRKAPP_CALL_REQUEST_ADDRESS);
static_assert(sizeof(TRKAPP_CallRequest) == TRKAPP_CALL_REQUEST_SIZE);

namespace {

using Result = TRKAPP_DialResult;
using Cursor = const uint8_t**;

constexpr uint8_t kStar = TRKAPP_CODE_STAR;
constexpr uint8_t kHash = TRKAPP_CODE_HASH;
constexpr Result kInvalid{TRKAPP_VERDICT_INVALID, 0};
constexpr Result kBarred{TRKAPP_VERDICT_BARRED, 0};
constexpr uint32_t kMaxPasses = 2;
constexpr uint32_t kPublicFallbackDigits = 32;

// Classes of the verdict.
constexpr uint32_t kClassMemory = 1;
constexpr uint32_t kClassIndividual = 2;
constexpr uint32_t kClassGroup = 3;
constexpr uint32_t kClassExchange = 4;
constexpr uint32_t kClassPublic = 5;
constexpr uint32_t kClassShortIdent = 6;
constexpr uint32_t kClassSpecial = 7;
constexpr uint32_t kClassFullForm = 9;
constexpr uint32_t kClassReport = 27;

constexpr uint16_t kSpecialIdentBase = 8170;
constexpr uint16_t kDispatcherIdent = 8180;
constexpr uint16_t kExchangeDefaultExtension = 8000;
constexpr uint32_t kAllUnitIndividual = 0xFFFFFD;
constexpr uint32_t kAllUnitGroup = 0xFFFFFE;
constexpr uint32_t kStatusAllAddress = 0xFFFFEE;
constexpr uint16_t kOptionEmergency = TRKAPP_REQF_EMERGENCY | TRKAPP_REQF_OPTION_MASK;

TRKAPP_CallRequest g_request;
uint8_t g_plan;
uint8_t g_trusted;
// Initialised data: number-range checks apply until a trusted pass.
uint8_t g_range_check = 1;
uint32_t g_passes;
char g_expanded[TRKAPP_EXPANDED_TEXT_BYTES];
// The terminator of the pass's code buffer.
const uint8_t* g_end;
// The last address of a recall ("*0#", "*0*"), read by "#0#".
bool g_last_set;
TRKAPP_ReqTrunkedAddress g_last;

bool IsDigit(uint8_t c) { return c <= 9; }
Result Verdict(uint32_t status, uint32_t cls) { return Result{status, cls}; }

// The cursor stands on the end of the string: the terminator, or a single
// "#" right before it.
bool AtEnd(const uint8_t* c) { return c == g_end || (*c == kHash && c + 1 == g_end); }

uint32_t Value(const uint8_t* c, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = v * 10 + c[i];
    return v;
}

// Leading digits at c, at most limit + 1 (so "more than limit" shows).
uint32_t CountDigits(const uint8_t* c, uint32_t limit) {
    uint32_t n = 0;
    while (n <= limit && IsDigit(c[n])) ++n;
    return n;
}

// Permission fields: the getters answer non-zero when the form is barred.
bool Barred(uint8_t (*getter)(void)) { return g_trusted == 0 && getter() != 0; }

const TRKAPP_OptionsRecord& Options() {
    static const TRKAPP_OptionsRecord kNone{};
    const TRKAPP_OptionsRecord* r = TRKAPP_GetOptionsRecord();
    return r != nullptr ? *r : kNone;
}
bool StatusInsteadOfCall() { return Options().statusFree != 0; }
bool IncludeOption() { return Options().callSetupAllowed != 0; }
uint8_t OptionsMask() { return Options().callOptionMask; }

void SetTrunked(uint32_t format, uint16_t high, uint16_t low) {
    const TRK_PackedAddress p = TRK_PackAddress(TRK_AddressParts{format, high, low});
    g_request.addressKind = TRKAPP_ADDR_TRUNKED;
    g_request.address.trunked = TRKAPP_ReqTrunkedAddress{p.format, p.value};
}

void SetPacked(uint32_t format, uint32_t value) {
    g_request.addressKind = TRKAPP_ADDR_TRUNKED;
    g_request.address.trunked = TRKAPP_ReqTrunkedAddress{format, value};
}

// Digits of address kinds 3 and 5: the count, then two a byte.
void StoreDigits(uint32_t kind, const uint8_t* digits, uint32_t n) {
    g_request.addressKind = kind;
    std::memset(&g_request.address, 0, sizeof g_request.address);
    g_request.address.digits.count = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t& b = g_request.address.digits.packed[i / 2];
        b = static_cast<uint8_t>((i % 2) == 0 ? digits[i] << 4 : b | digits[i]);
    }
}

// A number element after the current position that must give one of the
// classes in mask (bit per class); the cursor moves past it. Anything else
// is invalid, a barred element stays barred.
bool ElementOf(Cursor cursor, uint32_t class_mask, Result* r) {
    *r = TRKAPP_ParseNumberElement(cursor);
    if (r->status == TRKAPP_VERDICT_REQUEST && r->cls < 32 && ((class_mask >> r->cls) & 1) != 0) return true;
    *r = r->status == TRKAPP_VERDICT_BARRED ? kBarred : kInvalid;
    return false;
}
constexpr uint32_t Classes(uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    return (1u << a) | (b != 0 ? 1u << b : 0) | (c != 0 ? 1u << c : 0);
}

// Step past a "*" the cursor stands on (never past the terminator).
const uint8_t* After(const uint8_t* c) { return c == g_end ? c : c + 1; }

// A number element with the number-range checks off.
bool ElementUnchecked(Cursor cursor, uint32_t class_mask, Result* r) {
    const uint8_t saved = g_range_check;
    g_range_check = 0;
    const bool ok = ElementOf(cursor, class_mask, r);
    g_range_check = saved;
    return ok;
}

// ---- status messages and recall

Result StatusChecks(uint32_t status) {
    if (g_trusted == 0) {
        uint8_t s = static_cast<uint8_t>(status);
        if (TRKAPP_GetCfg01820A() != 0 || status > 0xFF || !TRKAPP_IsStatusListed(s)) return kBarred;
    }
    if (status > Options().maxStatus) return kInvalid;
    const uint8_t s = static_cast<uint8_t>(status);
    if (TRKAPP_IsStatusBarred(s) || TRKAPP_IsStatusReserved(&s)) return kInvalid;
    g_request.type = TRKAPP_REQ_STATUS;
    g_request.status = s;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassIndividual);
}

Result RecallForm() {
    if (StatusInsteadOfCall()) return StatusChecks(Options().reservedStatusA);
    g_request.type = TRKAPP_REQ_RECALL;
    g_request.recall = 0;
    g_last = g_request.address.trunked;
    g_last_set = true;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassMemory);
}

// The dispatcher ident under the own prefix and format; false when none.
bool SetDispatcher() {
    const uint16_t ident = TRKAPP_GetCfg017309();
    if (ident == 0) return false;
    const TRKAPP_Address own = TRKAPP_GetOwnAddress();
    SetTrunked(own.format, own.prefix, ident);
    return true;
}

// ---- number-row handlers (cursor on the element's first digit)

Result NumDispatcherCall(Cursor, uint8_t) {
    g_request.flags |= TRKAPP_REQF_EMERGENCY;
    const TRKAPP_Address own = TRKAPP_GetOwnAddress();
    if (own.format == TRK_ADDRESS_FORMAT_24BIT) {
        const TRK_PackedAddress e = TRKAPP_GetEmergencyAddress();
        SetPacked(e.format, e.value);
        return Verdict(TRKAPP_VERDICT_REQUEST, kClassIndividual);
    }
    SetTrunked(TRK_ADDRESS_FORMAT_MPT1327, own.prefix, kDispatcherIdent);
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassSpecial);
}

Result NumQuickDial(Cursor cursor, uint8_t length);

Result NumTwoDigitIndividual(Cursor cursor, uint8_t length) {
    if (TRKAPP_GetCfg017304Is0() != 0) return TRKAPP_PlanIndividualShort(cursor, length);
    return NumQuickDial(cursor, length);
}

Result NumTwoDigitGroup(Cursor cursor, uint8_t length) {
    if (TRKAPP_GetCfg017307Is0() != 0) return TRKAPP_PlanGroupShort(cursor, length);
    return NumQuickDial(cursor, length);
}

Result NumShortIdent(Cursor cursor, uint8_t length) {
    const uint8_t* c = *cursor;  // the code 10, then the digits
    const TRK_DialVerdict v = TRK_ParseShortIdent(&c, static_cast<uint32_t>(length - 1));
    return Verdict(v.status, v.value);
}

Result SpecialIdent(uint16_t digit) {
    if (Barred(TRKAPP_GetCfg018208)) return kBarred;
    SetTrunked(TRK_ADDRESS_FORMAT_MPT1327, TRKAPP_GetOwnAddress().prefix,
               static_cast<uint16_t>(kSpecialIdentBase + digit));
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassSpecial);
}
Result NumSpecial8170(Cursor, uint8_t) { return SpecialIdent(0); }
Result NumSpecialMiddle(Cursor cursor, uint8_t) { return SpecialIdent((*cursor)[1]); }

Result NumSystemSwitch(Cursor cursor, uint8_t length) {
    if (TRKAPP_IsFunction29Blocked() != 0) return kInvalid;
    uint16_t index = 0;
    uint8_t flag = 0;
    if (!TRKAPP_FindStatusCode0187(Value(*cursor, length), &index, &flag)) return kInvalid;
    g_request.switchIndex = index;
    g_request.type = flag == 1 ? TRKAPP_REQ_SWITCH_TYPE8 : TRKAPP_REQ_SWITCH_TYPE9;
    return Verdict(TRKAPP_VERDICT_SWITCH, kClassMemory);
}

Result ExchangeShort(uint8_t gateway, uint32_t extension) {
    if (Barred(TRKAPP_GetCfg018203)) return kBarred;
    g_request.addressKind = TRKAPP_ADDR_EXCHANGE_SHORT;
    std::memset(&g_request.address, 0, sizeof g_request.address);
    g_request.address.exchange.extension = static_cast<uint16_t>(extension);
    g_request.address.exchange.gateway = gateway;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassExchange);
}
// "03".."06": gateway 0..3, extension 8000.
Result NumExchangeGateway(Cursor cursor, uint8_t) {
    return ExchangeShort(static_cast<uint8_t>((*cursor)[1] - 3), kExchangeDefaultExtension);
}
// Four digits 1000..8999: gateway 0, extension value - 1000.
Result NumExchangeExtension(Cursor cursor, uint8_t) { return ExchangeShort(0, Value(*cursor, 4) - 1000); }
// Five digits g e e e e (g 3..6): gateway g - 3, extension eeee - 1000.
Result NumExchangeGatewayExtension(Cursor cursor, uint8_t) {
    return ExchangeShort(static_cast<uint8_t>((*cursor)[0] - 3), Value(*cursor + 1, 4) - 1000);
}

Result PublicDigits(const uint8_t* digits, uint32_t n) {
    if (Barred(TRKAPP_GetCfg018204)) return kBarred;
    StoreDigits(TRKAPP_ADDR_PUBLIC_DIGITS, digits, n);
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassPublic);
}
// A public-network number: the digits after the leading 0.
Result NumPublic(Cursor cursor, uint8_t length) { return PublicDigits(*cursor + 1, length - 1u); }

Result ExchangeDigits(const uint8_t* digits, uint32_t n) {
    if (Barred(TRKAPP_GetCfg018203)) return kBarred;
    StoreDigits(TRKAPP_ADDR_EXCHANGE_DIGITS, digits, n);
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassExchange);
}
Result NumExchangeDigits(Cursor cursor, uint8_t length) { return ExchangeDigits(*cursor, length); }
Result NumExchangeAfterOne(Cursor cursor, uint8_t length) { return ExchangeDigits(*cursor + 1, length - 1u); }

// Four digits in plan 0x08: the short-form modes, otherwise what the row
// gives without them.
Result Plan08Four(Cursor cursor, uint8_t length, Result (*otherwise)(Cursor, uint8_t)) {
    if (TRKAPP_GetCfg01731CIs1() != 0 || TRKAPP_GetCfg01731CIs2() != 0) {
        return TRKAPP_PlanPrefixFourDigit(cursor, length);
    }
    return otherwise != nullptr ? otherwise(cursor, length) : kInvalid;
}
Result NumPlan08FourExtension(Cursor c, uint8_t n) { return Plan08Four(c, n, NumExchangeExtension); }
Result NumPlan08FourNine(Cursor c, uint8_t n) { return Plan08Four(c, n, nullptr); }
Result NumPlan08FourZero(Cursor c, uint8_t n) { return Plan08Four(c, n, NumPublic); }

Result NumLongNumber(Cursor cursor, uint8_t length) { return TRKAPP_PlanLongNumber(cursor, length); }

// "1 ppp iiii": prefix and ident in address format 1.
Result NumFullFormAddress(Cursor cursor, uint8_t) {
    if (Barred(TRKAPP_GetCfg018209)) return kBarred;
    SetTrunked(TRK_ADDRESS_FORMAT_MPT1327, static_cast<uint16_t>(Value(*cursor + 1, 3)),
               static_cast<uint16_t>(Value(*cursor + 4, 4)));
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassFullForm);
}

// "1" or "9" and eight digits: a 24-bit value as dialled (not range-checked).
Result Ident24(Cursor cursor, uint16_t flags) {
    if (Barred(TRKAPP_GetCfg018209)) return kBarred;
    SetPacked(TRK_ADDRESS_FORMAT_24BIT, Value(*cursor + 1, 8));
    g_request.flags = flags;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassFullForm);
}
Result NumIdent24(Cursor cursor, uint8_t) { return Ident24(cursor, 0); }
Result NumIdent24Group(Cursor cursor, uint8_t) { return Ident24(cursor, TRKAPP_REQF_GROUP); }

// A stored dial string parsed by a trusted nested pass.
Result NestedPass(const char* text) { return TRKAPP_ParseCodes(text, 1); }

Result QuickDialRecord(uint32_t v) {
    uint16_t index = 0;
    if (v == 0) {
        index = TRKAPP_GetEntryChannel(0, 1);
    } else {
        uint16_t first = 0;
        if (!TRKAPP_GetTableFirstIndex(0x01AA, &first)) return kInvalid;
        index = static_cast<uint16_t>(v + first - 1);
    }
    const uint16_t zone = TRKAPP_GetEntryZone(0, 1);
    TRKAPP_QuickRecord record{};
    if (!TRKAPP_FindQuickRecord(index, zone, &record)) return kInvalid;
    g_request.valueA = zone;
    g_request.valueB = index;
    switch (record.kind) {
        case 2: {
            record.dial[sizeof record.dial - 1] = '\0';
            Result r = NestedPass(record.dial);
            if (r.status != TRKAPP_VERDICT_REQUEST && r.status != TRKAPP_VERDICT_LIST_REQUEST) r.cls = 0;
            return r;
        }
        case 5:
            SetTrunked(record.format, record.prefix, record.ident);
            g_request.flags |= TRKAPP_REQF_GROUP;
            return Verdict(TRKAPP_VERDICT_REQUEST, kClassGroup);
        case 1:
            SetTrunked(record.format, record.prefix, record.ident);
            return Verdict(TRKAPP_VERDICT_REQUEST, kClassIndividual);
        default:
            return kInvalid;
    }
}

Result QuickDialList(uint32_t v) {
    uint32_t handle = 0;
    const uint8_t length = TRKAPP_GetDialListEntryLength(v, &handle);
    if (length == 0) return kInvalid;
    char* text = static_cast<char*>(OS_Malloc(length + 1u));
    if (text == nullptr) SYSERR_Fatal(0, length, SYSERR_HERE());
    if (!TRKAPP_ReadDialListEntry(handle, text, length + 1u)) text[0] = '\0';
    text[length] = '\0';
    std::strncpy(g_expanded, text, sizeof g_expanded - 1);
    g_expanded[sizeof g_expanded - 1] = '\0';
    TRK_AnnounceListPosition(static_cast<uint8_t>(v), 0);
    Result r = NestedPass(text);
    OS_Free(text);
    if (r.status < TRKAPP_VERDICT_REQUEST || r.status > TRKAPP_VERDICT_LOCAL) r.cls = 0;
    return r;
}

Result NumQuickDial(Cursor cursor, uint8_t length) {
    const uint32_t v = Value(*cursor, length);
    return TRKAPP_GetCfg018217Is1() != 0 ? QuickDialRecord(v) : QuickDialList(v);
}

// ---- code-row handlers (cursor on the row's last code)

Result SvcPlanState(Cursor) {
    TRKAPP_ShowPlanStateFunction(0);
    return Verdict(TRKAPP_VERDICT_LOCAL, 8);
}

Result SvcDispatcherRecall(Cursor) { return TRKAPP_DialDispatcherRecall(); }

Result SvcRecallNumber(Cursor cursor) {
    *cursor = After(*cursor);
    Result r;
    if (!ElementOf(cursor, Classes(kClassIndividual), &r)) return kInvalid;
    return RecallForm();
}

Result SvcStatus(Cursor cursor) {
    const uint8_t* p = *cursor + 1;  // "0" is never the terminator
    const uint32_t k = CountDigits(p, 3);
    if (k == 0 || k > 3) return kInvalid;
    const uint32_t status = Value(p, k);
    p += k;
    if (*p == kHash) {
        if (!SetDispatcher()) return kInvalid;
    } else if (*p == kStar) {
        p = After(p);
        const uint8_t* q = p;
        const bool all = TRKAPP_GetSelectionKind() != 1 && q[0] == kStar && q[1] == 1 && q[2] == 9 && q[3] == 9 &&
                         q[4] == 0 && AtEnd(q + 5);
        if (all) {
            const TRKAPP_Address own = TRKAPP_GetOwnAddress();
            SetPacked(own.format, kStatusAllAddress);
            p = q + 5;
        } else {
            Result r;
            if (!ElementOf(&p, Classes(kClassIndividual, kClassGroup, kClassShortIdent), &r)) return r;
            if (r.cls == kClassGroup) g_request.flags |= TRKAPP_REQF_GROUP;
        }
    } else {
        return kInvalid;
    }
    *cursor = p;
    return StatusChecks(status);
}

Result SvcText(Cursor cursor) {
    const uint8_t* start = *cursor + 1;  // the characters after "*2*"
    const uint8_t* p = start;
    while (p != g_end && *p != kStar) ++p;
    if (p == g_end) return kInvalid;
    const uint32_t n = static_cast<uint32_t>(p - start);
    uint32_t limit = TRKAPP_GetMaxTextLength();
    if (limit > TRKAPP_DIAL_TEXT_MAX) limit = TRKAPP_DIAL_TEXT_MAX;
    if (n == 0 || n > limit) return kInvalid;
    p = After(p);
    Result r;
    if (!ElementOf(&p, Classes(kClassIndividual, kClassGroup, kClassShortIdent), &r)) return r;
    if (g_trusted == 0 && TRKAPP_GetCfg017D00() == 0) return kBarred;
    std::memcpy(g_request.text, start, n);
    g_request.textLength = static_cast<uint16_t>(n);
    g_request.type = TRKAPP_REQ_TEXT;
    *cursor = p;
    return Verdict(TRKAPP_VERDICT_REQUEST, r.cls);
}

Result SvcGroupPrefix(Cursor cursor) {
    if ((g_request.flags & TRKAPP_REQF_GROUP) != 0) return kInvalid;
    g_request.flags = static_cast<uint16_t>((g_request.flags | TRKAPP_REQF_GROUP) & ~TRKAPP_REQF_BROADCAST);
    return TRKAPP_ParseAfterPrefix(cursor);
}

Result SvcBroadcastPrefix(Cursor cursor) {
    if ((g_request.flags & TRKAPP_REQF_GROUP) != 0) return kInvalid;
    g_request.flags |= TRKAPP_REQF_GROUP | TRKAPP_REQF_BROADCAST;
    return TRKAPP_ParseAfterPrefix(cursor);
}

Result SvcStatusReport(Cursor cursor) {
    if (!TRKAPP_IsPositionAvailable()) return Verdict(TRKAPP_VERDICT_INVALID, kClassReport);
    if (TRKAPP_GetCfg017D00() == 0) return kBarred;  // no trusted bypass
    const uint8_t* p = *cursor + 1;
    const uint32_t k = CountDigits(p, 2);
    if (k == 0 || k > 2) return kInvalid;
    const uint32_t number = Value(p, k);
    p += k;
    if (AtEnd(p)) {
        // The default destination (group or individual) is taken later.
        uint8_t group = 0;
        if (!TRKAPP_GetDefaultReportDestination(&group)) return kInvalid;
    } else if (*p == kStar) {
        p = After(p);
        Result r;
        if (!ElementOf(&p, Classes(kClassIndividual, kClassGroup, kClassShortIdent), &r)) return r;
        const TRK_AddressParts parts = TRK_UnpackAddress(
            TRK_PackedAddress{g_request.address.trunked.format, g_request.address.trunked.value});
        g_request.reportDestFormat = parts.format;
        g_request.reportDestHigh = parts.high;
        g_request.reportDestLow = parts.low;
        if (r.cls == kClassGroup) g_request.reportDestGroup = 1;
    } else {
        return kInvalid;
    }
    *cursor = p;
    if (TRKAPP_FillStatusReport(g_request.report) == 3) return Verdict(TRKAPP_VERDICT_INVALID, kClassReport);
    g_request.type = TRKAPP_REQ_STATUS_REPORT;
    g_request.reportNumber = number;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassReport);
}

Result SvcBarred(Cursor) { return kBarred; }
Result SvcInvalid(Cursor) { return kInvalid; }

Result SvcShortData(Cursor cursor) {
    g_request.type = TRKAPP_REQ_SHORT_DATA;
    const Result r = TRKAPP_ParseAfterPrefix(cursor);
    if (r.status != TRKAPP_VERDICT_REQUEST) return r;
    TRK_PackedAddress party{};
    uint8_t session = 0;
    if (!TRKAPP_GetCurrentCallParty(&party, &session)) return kInvalid;
    g_request.secondParty = TRKAPP_ReqTrunkedAddress{party.format, party.value};
    g_request.secondSession = session;
    g_request.secondPresent = 1;
    g_request.secondValid = 1;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassMemory);
}

Result SvcCondition(Cursor cursor) {
    if (TRKAPP_IsConditionFormAllowed() == 0) return kBarred;
    if (TRKAPP_GetStoredProtocol() == TRKAPP_PROTOCOL_TIER3) return kInvalid;
    g_request.flags |= TRKAPP_REQF_CONDITION;
    const Result r = TRKAPP_ParseAfterPrefix(cursor);
    if (r.cls == kClassGroup || (g_request.flags & TRKAPP_REQF_GROUP) != 0) return kInvalid;
    return r;
}

// The include forms need their permission and the include option.
bool IncludeAllowed() { return !Barred(TRKAPP_GetCfg01820B) && IncludeOption(); }

// The variants of the all-unit and all-call codes (last digit before "#").
bool ApplyVariant(uint8_t variant, bool include_with_options) {
    switch (variant) {
        case 1: g_request.flags |= TRKAPP_REQF_OPTION_MASK; return true;
        case 2: g_request.flags |= TRKAPP_REQF_EMERGENCY; return true;
        case 3:
            if (!include_with_options || !IncludeAllowed()) return false;
            g_request.flags |= TRKAPP_REQF_OPTION_MASK;
            g_request.include = 1;
            return true;
        case 4:
            if (!IncludeAllowed()) return false;
            g_request.flags |= TRKAPP_REQF_EMERGENCY;
            g_request.include = 1;
            return true;
        case 7: return true;
        default: return false;  // 5
    }
}

Result AllUnit(Cursor cursor, uint32_t value) {
    if (Barred(TRKAPP_GetCfg018207)) return kBarred;
    if (!ApplyVariant((*cursor)[-1], false)) return kBarred;
    SetPacked(TRK_ADDRESS_FORMAT_24BIT, value);
    g_request.flags |= TRKAPP_REQF_GROUP;
    if (g_request.include != 1) g_request.flags |= TRKAPP_REQF_BROADCAST;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassGroup);
}
Result SvcAllUnitIndividual(Cursor cursor) { return AllUnit(cursor, kAllUnitIndividual); }
Result SvcAllUnitGroup(Cursor cursor) { return AllUnit(cursor, kAllUnitGroup); }

Result SvcAllCall(Cursor cursor) {
    if (Barred(TRKAPP_GetCfg018207)) return kBarred;
    if (!ApplyVariant((*cursor)[-1], true)) return kBarred;
    const TRKAPP_Address own = TRKAPP_GetOwnAddress();
    SetTrunked(own.format, own.prefix, 0);
    g_request.flags |= TRKAPP_REQF_ALL_CALL;
    if (TRKAPP_GetStoredProtocol() == TRKAPP_PROTOCOL_MPT1327 && g_request.include != 1) {
        g_request.flags |= TRKAPP_REQF_GROUP | TRKAPP_REQF_BROADCAST;
    }
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassMemory);
}

Result SvcIncludePrefix(Cursor cursor) {
    if (!IncludeAllowed() || g_request.include != 0) return kBarred;
    g_request.include = 1;
    return TRKAPP_ParseAfterPrefix(cursor);
}

// Selector masks of "41" / "44" variants: 0 the plain form, 1..4 the bits
// 0x02, 0x04, 0x08, 0x10. False when the options lack the variant's bit.
bool SelectorMask(uint8_t variant, uint8_t plain_add, uint8_t* mask) {
    const uint8_t options = OptionsMask();
    if (variant == 0) {
        *mask = static_cast<uint8_t>((options & 0x1E) + plain_add);
        return true;
    }
    const uint8_t bit = static_cast<uint8_t>(1u << variant);
    if ((options & bit) == 0) return false;
    *mask = static_cast<uint8_t>(bit + plain_add);
    return true;
}

Result SelectorSet(Cursor cursor, uint8_t variant) {
    if (Barred(TRKAPP_GetCfg01820C)) return kBarred;
    uint8_t mask = 0;
    if (!SelectorMask(variant, 1, &mask)) return kBarred;
    g_request.type = TRKAPP_REQ_SELECTOR_SET;
    g_request.selectorMask = mask;
    const uint8_t* p = After(*cursor);
    Result r = TRKAPP_ParseNumberElement(&p);
    if (r.status != TRKAPP_VERDICT_REQUEST || r.cls == 0) return r.status == TRKAPP_VERDICT_BARRED ? kBarred : kInvalid;
    if (r.cls == kClassGroup) g_request.flags |= TRKAPP_REQF_GROUP;
    *cursor = p;
    return r;
}
// "41*" plain; "411*".."414*" the variants 1..4 (the code before "*").
Result SvcSelector41(Cursor cursor) { return SelectorSet(cursor, (*cursor)[-2] == 4 ? 0 : (*cursor)[-1]); }

Result SelectorTwoAddresses(Cursor cursor, uint8_t variant) {
    if (Barred(TRKAPP_GetCfg01820D) || (OptionsMask() & 0x80) == 0) return kBarred;
    uint8_t mask = 0;
    if (!SelectorMask(variant, 0, &mask)) return kBarred;
    g_request.type = TRKAPP_REQ_SELECTOR_SET;
    g_request.selectorMask = mask;
    const uint16_t flags = g_request.flags;
    const uint8_t* p = After(*cursor);
    Result r;
    if (!ElementOf(&p, Classes(kClassIndividual, kClassGroup), &r)) return r;
    g_request.secondAddress = g_request.address.trunked;
    g_request.flags = flags;
    if (*p != kStar) return kInvalid;
    p = After(p);
    r = TRKAPP_ParseNumberElement(&p);
    if (r.status != TRKAPP_VERDICT_REQUEST || r.cls == 0) return r.status == TRKAPP_VERDICT_BARRED ? kBarred : kInvalid;
    *cursor = p;
    return r;
}
Result SvcSelector44(Cursor cursor) { return SelectorTwoAddresses(cursor, (*cursor)[-1] == 4 ? 0 : (*cursor)[-1]); }

Result SvcLocal46(Cursor cursor) {
    if (!TRKAPP_IsLocalFunctionAllowed()) return kBarred;
    static const uint8_t kFunctions[3] = {28, 30, 29};
    const uint8_t v = (*cursor)[-1];  // "46#" 6, "461#" 1, "462#" 2
    return Verdict(TRKAPP_VERDICT_LOCAL, kFunctions[v == 6 ? 0 : v]);
}

Result SvcCallReset(Cursor) {
    PERS_SendMsg1C85();
    return Verdict(TRKAPP_VERDICT_LOCAL, 16);
}

Result SvcModeStart(Cursor) {
    return TRKAPP_ModeStart(0) ? Verdict(TRKAPP_VERDICT_LOCAL, 10) : Verdict(TRKAPP_VERDICT_BARRED, 10);
}

Result SvcModeRequest(Cursor) {
    TRKAPP_PostModeSwitchRequest(4, 2);
    return Verdict(TRKAPP_VERDICT_LOCAL, 8);
}

Result SvcModeBits(Cursor cursor) {
    if (Barred(TRKAPP_GetCfg018202)) return kBarred;
    const uint8_t v = (*cursor)[-1];  // "49#" 9, "491#" 1, "492#" 2
    if (v == 1) {
        TRKAPP_ModeClearBits(0, 0x01);
        TRKAPP_ModeSetBits(1, 0x02);
    } else if (v == 2) {
        TRKAPP_ModeClearBits(0, 0x02);
        TRKAPP_ModeSetBits(1, 0x01);
    } else {
        TRKAPP_ModeSetBits(1, 0x03);
    }
    return Verdict(TRKAPP_VERDICT_LOCAL, 12);
}

Result SvcListSelection(Cursor cursor) {
    const uint8_t* p = *cursor + 1;
    const uint32_t k = CountDigits(p, 5);
    const uint8_t kind = TRKAPP_GetSelectionKind();
    uint32_t top = 0;
    uint32_t value = 0;
    if (k >= 1 && k <= 4 && kind != 0) {
        value = Value(p, k);
    } else if (k == 5 && kind != 1 && p[0] <= 3) {
        top = static_cast<uint32_t>(p[0]) << 14;
        value = Value(p + 1, 4);
    } else {
        return kInvalid;
    }
    if (value > 4095 || !TRKAPP_IsSelectorKnown(static_cast<uint16_t>(value))) return kInvalid;
    const uint32_t combined = top | value;
    const bool in_range = (combined >= 1 && combined <= 1023) || (combined >= 0x4001 && combined <= 0x4FFF) ||
                          (combined >= 0x8001 && combined <= 0x8FFF);
    if (!in_range || !AtEnd(p + k)) return kInvalid;
    g_request.type = TRKAPP_REQ_LIST_SELECTION;
    g_request.listSelector = static_cast<uint16_t>(combined);
    *cursor = p + k;
    return Verdict(TRKAPP_VERDICT_LIST_REQUEST, 14);
}

Result SvcLocal22(Cursor) { return Verdict(TRKAPP_VERDICT_LOCAL, 22); }

// A tail element of the given classes with the range checks off, giving a
// local function; else what fail gives.
Result LocalWithElement(Cursor cursor, uint32_t classes, uint32_t function, Result fail) {
    const uint8_t* p = After(*cursor);
    Result r;
    if (!ElementUnchecked(&p, classes, &r)) return fail;
    *cursor = p;
    return Verdict(TRKAPP_VERDICT_LOCAL, function);
}
Result SvcLocal18(Cursor cursor) { return LocalWithElement(cursor, Classes(kClassGroup), 18, kBarred); }

Result SvcSelectionId(Cursor cursor) {
    const uint8_t id = static_cast<uint8_t>((*cursor)[-1] - 1);  // "701#".."704#"
    if (!TRKAPP_HasSelectionId(id)) return kBarred;
    g_request.switchIndex = id;
    return Verdict(TRKAPP_VERDICT_LOCAL, 17);
}

Result OptionPrefix(Cursor cursor, uint16_t value) {
    if ((g_request.flags & kOptionEmergency) != 0) return kInvalid;
    g_request.flags |= value;
    return TRKAPP_ParseAfterPrefix(cursor);
}
// "8*1*".."8*3*": the digit before the closing "*".
Result SvcOptionStar(Cursor cursor) { return OptionPrefix(cursor, (*cursor)[-1]); }
Result SvcOption3(Cursor cursor) { return OptionPrefix(cursor, 3); }
Result SvcOption2(Cursor cursor) { return OptionPrefix(cursor, 2); }
Result SvcOption1(Cursor cursor) { return OptionPrefix(cursor, 1); }
Result SvcEmergencyPrefix(Cursor cursor) { return OptionPrefix(cursor, TRKAPP_REQF_EMERGENCY); }

Result SvcRepeatEmergency(Cursor) {
    if (!TRKAPP_HasLastEmergencyCall()) return kInvalid;
    TRKAPP_FillFromLastEmergencyCall(&g_request);
    if ((TRKAPP_GetListStateMask() & 0x01) != 0) g_request.source = 0x40;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassMemory);
}

Result SvcSource(Cursor cursor) {
    g_request.source = static_cast<uint8_t>(0x40 + (*cursor)[0]);
    const uint8_t* p = *cursor + 1;
    const uint32_t k = CountDigits(p, 4);
    if (k > 4 || !AtEnd(p + k)) return kInvalid;
    SetTrunked(TRK_ADDRESS_FORMAT_MPT1327, TRKAPP_GetOwnAddress().prefix, static_cast<uint16_t>(Value(p, k)));
    *cursor = p + k;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassMemory);
}

// "61*" and "62*": an entry number of 1..4 digits, then the end.
bool EntryNumber(Cursor cursor, uint32_t* n) {
    const uint8_t* p = *cursor + 1;
    const uint32_t k = CountDigits(p, 4);
    if (k == 0 || k > 4 || !AtEnd(p + k)) return false;
    *n = Value(p, k);
    *cursor = p + k;
    return true;
}

Result SvcZoneEntry(Cursor cursor) {
    uint32_t n = 0;
    if (!EntryNumber(cursor, &n)) return kInvalid;
    uint16_t first = 0;
    if (n == 0 || !TRKAPP_GetTableFirstIndex(0x019C, &first)) return kBarred;
    const uint16_t index = static_cast<uint16_t>(first + n - 1);
    const uint16_t zone = TRKAPP_GetEntryZone(0, 1);
    uint16_t found = 0;
    const uint8_t where = TRKAPP_FindZoneEntry(index, zone, &found);
    if (where == 0) return kBarred;
    g_request.valueA = index;
    g_request.valueB = found;
    return Verdict(TRKAPP_VERDICT_LOCAL, where == 1 ? 24 : 26);
}

Result SvcRecordEntry(Cursor cursor) {
    uint32_t n = 0;
    if (!EntryNumber(cursor, &n)) return kInvalid;
    uint16_t first = 0;
    if (n == 0 || !TRKAPP_GetTableFirstIndex(0x01AA, &first)) return kBarred;
    const uint16_t index = static_cast<uint16_t>(first + n - 1);
    if (!TRKAPP_IsRecordUsable(index)) return kBarred;
    g_request.valueB = index;
    return Verdict(TRKAPP_VERDICT_LOCAL, 25);
}

Result SvcListIndividual(Cursor cursor) {
    const uint32_t function = (*cursor)[-1] == 6 ? 20 : 21;  // "66*", "67*"
    return LocalWithElement(cursor, Classes(kClassIndividual, kClassGroup), function, kInvalid);
}

// ---- "#" codes

Result HashRecallNumber(Cursor cursor) {
    const uint8_t* p = After(*cursor);
    Result r;
    if (!ElementOf(&p, Classes(kClassIndividual), &r)) return kInvalid;
    if (StatusInsteadOfCall()) return kBarred;
    g_request.type = TRKAPP_REQ_RECALL;
    g_request.recall = 1;
    *cursor = p;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassMemory);
}

Result HashRecallLast(Cursor) {
    if (!g_last_set) return kInvalid;
    if (StatusInsteadOfCall()) return kBarred;
    SetPacked(g_last.format, g_last.value);
    g_request.type = TRKAPP_REQ_RECALL;
    g_request.recall = 1;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassMemory);
}

Result HashSelectorCancel(Cursor cursor) {
    if (Barred(TRKAPP_GetCfg01820C)) return kBarred;
    const uint8_t v = (*cursor)[-1];  // "41#" 1 (plain), "411#".."414#" 1..4
    const uint8_t variant = (*cursor)[-2] == 4 ? 0 : v;
    uint8_t mask = 0;
    if (!SelectorMask(variant, 1, &mask)) return kBarred;
    g_request.type = TRKAPP_REQ_SELECTOR_SET;
    g_request.cancel = 1;
    g_request.selectorMask = mask;
    g_request.addressKind = TRKAPP_ADDR_TRUNKED;
    g_request.address.trunked = TRKAPP_ReqTrunkedAddress{TRK_ADDRESS_FORMAT_MPT1327, 0};
    g_request.secondAddress = TRKAPP_ReqTrunkedAddress{TRK_ADDRESS_FORMAT_MPT1327, 0};
    g_request.flags = 0;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassMemory);
}

Result HashSelectorCancelTo(Cursor cursor) {
    if (Barred(TRKAPP_GetCfg01820C) || (OptionsMask() & 0x80) == 0) return kBarred;
    const uint8_t variant = (*cursor)[-1] == 4 ? 0 : (*cursor)[-1];
    uint8_t mask = 0;
    if (!SelectorMask(variant, 0, &mask)) return kBarred;
    g_request.type = TRKAPP_REQ_SELECTOR_SET;
    g_request.cancel = 1;
    g_request.selectorMask = mask;
    const uint8_t* p = After(*cursor);
    Result r;
    if (!ElementOf(&p, Classes(kClassIndividual, kClassGroup), &r)) return r;
    g_request.secondAddress = g_request.address.trunked;
    *cursor = p;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassMemory);
}

Result HashSelectorClear(Cursor cursor) {
    const uint8_t v = (*cursor)[-1];  // "45#" 5, "451#".."454#" 1..4
    const uint8_t variant = (*cursor)[-2] == 4 ? 0 : v;
    const uint8_t options = OptionsMask();
    uint8_t mask = static_cast<uint8_t>(options & 0x1E);
    if (variant != 0) {
        mask = static_cast<uint8_t>(1u << variant);
        if ((options & mask) == 0) return kBarred;
    }
    g_request.type = TRKAPP_REQ_SELECTOR_CLEAR;
    g_request.selectorMask = mask;
    return Verdict(TRKAPP_VERDICT_REQUEST, kClassMemory);
}

Result HashModeStop(Cursor) {
    return TRKAPP_ModeStop(0) ? Verdict(TRKAPP_VERDICT_LOCAL, 11) : Verdict(TRKAPP_VERDICT_BARRED, 11);
}

Result HashModeBits(Cursor cursor) {
    if (Barred(TRKAPP_GetCfg018202)) return kBarred;
    const uint8_t v = (*cursor)[-1];  // "49#" 9, "491#" 1, "492#" 2
    TRKAPP_ModeClearBits(1, v == 1 ? 0x02u : v == 2 ? 0x01u : 0x03u);
    return Verdict(TRKAPP_VERDICT_LOCAL, 13);
}

Result HashListSelection(Cursor) {
    g_request.type = TRKAPP_REQ_LIST_SELECTION;
    g_request.listSelector = 0;
    return Verdict(TRKAPP_VERDICT_LIST_REQUEST, 15);
}

Result HashLocal23(Cursor) { return Verdict(TRKAPP_VERDICT_LOCAL, 23); }
Result HashLocal19(Cursor cursor) { return LocalWithElement(cursor, Classes(kClassGroup), 19, kInvalid); }

// ---- tables

struct Codes {
    uint8_t length;
    uint8_t codes[5];
};

constexpr Codes C(const char* s) {
    Codes c{};
    while (s[c.length] != '\0') {
        const char ch = s[c.length];
        c.codes[c.length] = static_cast<uint8_t>(ch == '*' ? kStar : ch == '#' ? kHash : ch - '0');
        ++c.length;
    }
    return c;
}

constexpr TRKAPP_CodeRow R(uint8_t mask, TRKAPP_CodeHandler handler, const char* s) {
    const Codes c = C(s);
    return TRKAPP_CodeRow{mask, handler, c.length, {c.codes[0], c.codes[1], c.codes[2], c.codes[3], c.codes[4]}};
}

// A number row from up to three groups, each written as its lowest and
// highest digit strings (":" stands for the code 10); positions after the
// groups are unconstrained.
constexpr TRKAPP_NumberRow N(uint8_t mask, TRKAPP_NumberHandler handler, const char* lo0, const char* hi0,
                             const char* lo1 = "", const char* hi1 = "", const char* lo2 = "", const char* hi2 = "") {
    TRKAPP_NumberRow row{mask, handler, {}, {}, {}};
    for (uint8_t& m : row.max) m = 9;
    const char* los[3] = {lo0, lo1, lo2};
    const char* his[3] = {hi0, hi1, hi2};
    uint32_t pos = 0;
    for (uint32_t g = 0; g < 3; ++g) {
        uint8_t n = 0;
        while (los[g][n] != '\0') {
            row.min[pos] = static_cast<uint8_t>(los[g][n] - '0');
            row.max[pos] = static_cast<uint8_t>(his[g][n] - '0');
            ++n;
            ++pos;
        }
        row.group[g] = n;
    }
    return row;
}

}  // namespace

extern "C" {

const TRKAPP_CodeRow TRKAPP_ServiceCodeTable[TRKAPP_SERVICE_CODE_ROWS] = {
    R(0xFF, SvcPlanState, "#"),
    R(0xFF, SvcDispatcherRecall, "0#"),
    R(0xFF, SvcRecallNumber, "0*"),
    R(0xFF, SvcStatus, "0"),
    R(0xFF, SvcText, "2*"),
    R(0xFF, SvcGroupPrefix, "1*"),
    R(0xFF, SvcStatusReport, "23*"),
    R(0xFF, SvcBroadcastPrefix, "11*"),
    R(0x40, SvcBarred, "12*"),
    R(0xFF, SvcShortData, "12*"),
    R(0xFF, SvcCondition, "13*"),
    R(0x40, SvcAllUnitIndividual, "1961#"),
    R(0x40, SvcAllUnitIndividual, "1962#"),
    R(0x40, SvcAllUnitIndividual, "1964#"),
    R(0x40, SvcAllUnitIndividual, "1965#"),
    R(0x40, SvcAllUnitIndividual, "1967#"),
    R(0x40, SvcAllUnitGroup, "1971#"),
    R(0x40, SvcAllUnitGroup, "1972#"),
    R(0x40, SvcAllUnitGroup, "1974#"),
    R(0x40, SvcAllUnitGroup, "1975#"),
    R(0x40, SvcAllUnitGroup, "1977#"),
    R(0xFF, SvcAllCall, "1981#"),
    R(0xFF, SvcAllCall, "1982#"),
    R(0xFF, SvcAllCall, "1983#"),
    R(0xFF, SvcAllCall, "1984#"),
    R(0xFF, SvcAllCall, "1985#"),
    R(0xFF, SvcAllCall, "1987#"),
    R(0xFF, SvcIncludePrefix, "31*"),
    R(0xFF, SvcSelector41, "41*"),
    R(0xFF, SvcSelector41, "411*"),
    R(0xFF, SvcSelector41, "412*"),
    R(0xFF, SvcSelector41, "413*"),
    R(0xFF, SvcSelector41, "414*"),
    R(0xFF, SvcSelector44, "44*"),
    R(0xFF, SvcSelector44, "441*"),
    R(0xFF, SvcSelector44, "442*"),
    R(0xFF, SvcLocal46, "46#"),
    R(0xFF, SvcLocal46, "461#"),
    R(0xFF, SvcLocal46, "462#"),
    R(0xFF, SvcCallReset, "47#"),
    R(0xFF, SvcModeStart, "48#"),
    R(0xFF, SvcModeRequest, "480#"),
    R(0xFF, SvcModeStart, "481#"),
    R(0xFF, SvcInvalid, "482#"),
    R(0xFF, SvcModeBits, "49#"),
    R(0xFF, SvcModeBits, "491#"),
    R(0xFF, SvcModeBits, "492#"),
    R(0xFF, SvcListSelection, "50*"),
    R(0xFF, SvcLocal22, "53#"),
    R(0xFF, SvcLocal18, "53*"),
    R(0x40, SvcBarred, "7*"),
    R(0xFF, SvcCallReset, "700#"),
    R(0xFF, SvcSelectionId, "701#"),
    R(0xFF, SvcSelectionId, "702#"),
    R(0xFF, SvcSelectionId, "703#"),
    R(0xFF, SvcSelectionId, "704#"),
    R(0xC0, SvcOptionStar, "8*1*"),
    R(0xC0, SvcOptionStar, "8*2*"),
    R(0xC0, SvcOptionStar, "8*3*"),
    R(0xFF, SvcOption3, "8*"),
    R(0xFF, SvcOption3, "81*"),
    R(0xFF, SvcOption2, "82*"),
    R(0xFF, SvcOption1, "83*"),
    R(0xFF, SvcEmergencyPrefix, "9*"),
    R(0xFF, SvcRepeatEmergency, "9#"),
    R(0xFF, SvcSource, "91"),
    R(0xFF, SvcSource, "92"),
    R(0xFF, SvcSource, "93"),
    R(0xFF, SvcSource, "94"),
    R(0xFF, SvcZoneEntry, "61*"),
    R(0xFF, SvcRecordEntry, "62*"),
    R(0xFF, SvcListIndividual, "66*"),
    R(0xFF, SvcListIndividual, "67*"),
};

const TRKAPP_CodeRow TRKAPP_HashCodeTable[TRKAPP_HASH_CODE_ROWS] = {
    R(0xFF, HashRecallNumber, "0*"),
    R(0xFF, HashRecallLast, "0#"),
    R(0xFF, HashSelectorCancel, "41#"),
    R(0xFF, HashSelectorCancel, "411#"),
    R(0xFF, HashSelectorCancel, "412#"),
    R(0xFF, HashSelectorCancel, "413#"),
    R(0xFF, HashSelectorCancel, "414#"),
    R(0xFF, HashSelectorCancelTo, "44*"),
    R(0xFF, HashSelectorCancelTo, "441*"),
    R(0xFF, HashSelectorCancelTo, "442*"),
    R(0xFF, HashSelectorClear, "45#"),
    R(0xFF, HashSelectorClear, "451#"),
    R(0xFF, HashSelectorClear, "452#"),
    R(0xFF, HashSelectorClear, "453#"),
    R(0xFF, HashSelectorClear, "454#"),
    R(0xFF, HashModeStop, "48#"),
    R(0xFF, HashModeStop, "481#"),
    R(0xFF, SvcInvalid, "482#"),
    R(0xFF, HashModeBits, "49#"),
    R(0xFF, HashModeBits, "491#"),
    R(0xFF, HashModeBits, "492#"),
    R(0xFF, HashListSelection, "50#"),
    R(0xFF, HashLocal23, "53#"),
    R(0xFF, HashLocal19, "53*"),
};

const TRKAPP_CodeRow TRKAPP_PrefixTable[TRKAPP_PREFIX_ROWS] = {
    R(0xFF, SvcGroupPrefix, "1*"),      R(0xFF, SvcBroadcastPrefix, "11*"), R(0xFF, SvcIncludePrefix, "31*"),
    R(0xC0, SvcOptionStar, "8*1*"),     R(0xC0, SvcOptionStar, "8*2*"),     R(0xC0, SvcOptionStar, "8*3*"),
    R(0xFF, SvcOption3, "8*"),          R(0xFF, SvcOption3, "81*"),         R(0xFF, SvcOption2, "82*"),
    R(0xFF, SvcOption1, "83*"),         R(0xFF, SvcEmergencyPrefix, "9*"),
};

}  // extern "C"

namespace {

const TRKAPP_NumberRow kLength1[] = {
    N(0x69, NumQuickDial, "0", "9"),
    N(0x80, TRKAPP_PlanNumeric, "1", "9"),
};

const TRKAPP_NumberRow kLength2[] = {
    N(0x29, NumExchangeGateway, "03", "06"),
    N(0x29, NumQuickDial, "10", "19"),
    N(0x09, NumTwoDigitIndividual, "2", "8"),
    N(0x09, NumTwoDigitGroup, "9", "9"),
    N(0x29, NumShortIdent, ":1", ":9"),
    N(0x40, NumQuickDial, "00", "99"),
    N(0x80, TRKAPP_PlanNumeric, "1", "9"),
};

const TRKAPP_NumberRow kLength3[] = {
    N(0x08, NumDispatcherCall, "000", "000"),
    N(0x29, NumQuickDial, "000", "099"),
    N(0x21, NumSpecial8170, "100", "100"),
    N(0x21, NumSystemSwitch, "101", "110"),
    N(0x21, NumSpecialMiddle, "1", "1", "1", "9", "1", "1"),
    N(0x21, NumDispatcherCall, "112", "112"),
    N(0x09, TRKAPP_PlanIndividualShort, "2", "8"),
    N(0x09, TRKAPP_PlanGroupShort, "900", "998"),
    N(0x40, TRKAPP_PlanFleet24Individual, "2", "8"),
    N(0x40, TRKAPP_PlanFleet24Group, "900", "999"),
    N(0x29, NumDispatcherCall, "999", "999"),
    N(0x08, NumSystemSwitch, "101", "110"),
    N(0x08, NumSpecialMiddle, "1", "1", "1", "9", "1", "1"),
    N(0x08, NumSpecial8170, "100", "100"),
    N(0x08, NumDispatcherCall, "112", "112"),
    N(0x29, NumShortIdent, ":01", ":49"),
    N(0x40, TRKAPP_PlanFleet24Special, "100", "109"),
    N(0x80, TRKAPP_PlanNumeric, "1", "9"),
};

const TRKAPP_NumberRow kLength4[] = {
    N(0x01, NumExchangeExtension, "100", "899"),
    N(0x08, NumPlan08FourExtension, "100", "899"),
    N(0x08, NumPlan08FourNine, "900", "999"),
    N(0x08, NumPlan08FourZero, "000", "099"),
    N(0x20, TRKAPP_PlanIdentNumber, "0001", "8100"),
    N(0x80, TRKAPP_PlanNumeric, "1", "9"),
};

const TRKAPP_NumberRow kLength5[] = {
    N(0x08, NumPublic, "0", "0"),
    N(0x01, NumExchangeDigits, "0", "0"),
    N(0x01, TRKAPP_PlanFleetIndex, "20", "29", "020", "089"),
    N(0x01, TRKAPP_PlanFleetIndex, "20", "29", "090", "099"),
    N(0x01, TRKAPP_PlanFleetIndex, "20", "29", "200", "899"),
    N(0x01, TRKAPP_PlanFleetIndex, "20", "29", "900", "998"),
    N(0x01, NumExchangeGatewayExtension, "3", "6", "1", "8"),
    N(0x08, TRKAPP_PlanPrefixNumber, "7", "9"),
    N(0x01, NumExchangeDigits, "7", "8"),
    N(0x08, NumExchangeAfterOne, "13", "16"),
    N(0x01, TRKAPP_PlanFleetIndex, "90", "99", "020", "089"),
    N(0x01, TRKAPP_PlanFleetIndex, "90", "99", "090", "099"),
    N(0x01, TRKAPP_PlanFleetIndex, "90", "99", "200", "899"),
    N(0x01, TRKAPP_PlanFleetIndex, "90", "99", "900", "998"),
    N(0x20, NumExchangeDigits, "0", "9"),
    N(0x40, TRKAPP_PlanFleet24Group, "20", "89", "9", "9"),
    N(0x40, TRKAPP_PlanFleet24Individual, "20", "89", "2", "8"),
    N(0x80, TRKAPP_PlanNumeric, "1", "9"),
};

const TRKAPP_NumberRow kLength6[] = {
    N(0x08, NumPublic, "0", "0"),
    N(0x01, NumExchangeDigits, "0", "0"),
    N(0x01, TRKAPP_PlanFleetFull, "2001", "6050", "2", "8"),
    N(0x01, TRKAPP_PlanFleetFull, "2001", "6050", "9", "9"),
    N(0x08, TRKAPP_PlanPrefixNumber, "7", "9"),
    N(0x08, NumExchangeAfterOne, "13", "16"),
    N(0x01, NumExchangeDigits, "7", "8"),
    N(0x20, NumExchangeDigits, "0", "9"),
    N(0x40, TRKAPP_PlanFleet24Special, "328", "806", "100", "109"),
    N(0xC0, NumLongNumber, "01", "01"),
    N(0xC0, NumLongNumber, "02", "02"),
    N(0x80, TRKAPP_PlanNumeric, "1", "9"),
};

const TRKAPP_NumberRow kLength7[] = {
    N(0x08, NumPublic, "0", "0"),
    N(0x01, NumExchangeDigits, "0", "0"),
    N(0x01, TRKAPP_PlanFleetFull, "2001", "6050", "2", "8"),
    N(0x01, TRKAPP_PlanFleetFull, "2001", "6050", "900", "998"),
    N(0x08, TRKAPP_PlanPrefixNumber, "7", "9"),
    N(0x08, NumExchangeAfterOne, "13", "16"),
    N(0x01, NumExchangeDigits, "7", "8"),
    N(0x20, TRKAPP_PlanIdentNumber, "000", "127", "0001", "8100"),
    N(0x20, NumExchangeDigits, "2", "9"),
    N(0xC0, NumLongNumber, "01", "01"),
    N(0xC0, NumLongNumber, "02", "02"),
    N(0x80, TRKAPP_PlanNumeric, "1", "9"),
};

const TRKAPP_NumberRow kLength8[] = {
    N(0x29, NumPublic, "0", "0"),
    N(0x29, NumFullFormAddress, "1", "1", "000", "127", "0001", "8100"),
    N(0x08, TRKAPP_PlanPrefixNumber, "7", "9"),
    N(0x08, NumExchangeAfterOne, "13", "16"),
    N(0x01, NumExchangeDigits, "7", "8"),
    N(0x20, NumExchangeDigits, "2", "9"),
    N(0x40, TRKAPP_PlanFleet24Individual, "328", "806", "20", "89", "2", "8"),
    N(0x40, TRKAPP_PlanFleet24Group, "328", "806", "20", "89", "9", "9"),
    N(0xC0, NumLongNumber, "01", "01"),
    N(0xC0, NumLongNumber, "02", "02"),
    N(0x80, TRKAPP_PlanNumeric, "1", "9"),
};

const TRKAPP_NumberRow kLength9[] = {
    N(0x29, NumPublic, "0", "0"),
    N(0x01, TRKAPP_PlanFleetFull, "200", "327", "2001", "6050", "2", "8"),
    N(0x01, TRKAPP_PlanFleetFull, "200", "327", "2001", "6050", "9", "9"),
    N(0x08, NumExchangeAfterOne, "13", "16"),
    N(0x01, NumExchangeDigits, "7", "8"),
    N(0x20, NumExchangeDigits, "2", "9"),
    N(0xC0, NumLongNumber, "01", "01"),
    N(0xC0, NumLongNumber, "02", "02"),
    N(0xC0, NumIdent24, "1", "1"),
    N(0xC0, NumIdent24Group, "9", "9"),
};

const TRKAPP_NumberRow kLength10[] = {
    N(0x29, NumPublic, "0", "0"),
    N(0x08, NumExchangeAfterOne, "13", "16"),
    N(0x01, TRKAPP_PlanFleetFull, "200", "327", "2001", "6050", "2", "8"),
    N(0x01, TRKAPP_PlanFleetFull, "200", "327", "2001", "6050", "900", "998"),
    N(0xC0, NumLongNumber, "01", "01"),
    N(0xC0, NumLongNumber, "02", "02"),
};

template <size_t K>
constexpr uint8_t Count(const TRKAPP_NumberRow (&)[K]) {
    return static_cast<uint8_t>(K);
}
static_assert(sizeof kLength1 / sizeof kLength1[0] == 2 && sizeof kLength2 / sizeof kLength2[0] == 7 &&
              sizeof kLength3 / sizeof kLength3[0] == 18 && sizeof kLength4 / sizeof kLength4[0] == 6 &&
              sizeof kLength5 / sizeof kLength5[0] == 18 && sizeof kLength6 / sizeof kLength6[0] == 12 &&
              sizeof kLength7 / sizeof kLength7[0] == 12 && sizeof kLength8 / sizeof kLength8[0] == 11 &&
              sizeof kLength9 / sizeof kLength9[0] == 10 && sizeof kLength10 / sizeof kLength10[0] == 6);

// A group of the element within the row's bounds at the same positions
// (fixed width, so comparing code by code orders as the numbers do).
bool GroupInRange(const uint8_t* c, const TRKAPP_NumberRow& row, uint32_t pos, uint32_t n) {
    int lo = 0;
    int hi = 0;
    for (uint32_t i = pos; i < pos + n; ++i) {
        if (lo == 0 && c[i] != row.min[i]) lo = c[i] < row.min[i] ? -1 : 1;
        if (hi == 0 && c[i] != row.max[i]) hi = c[i] < row.max[i] ? -1 : 1;
    }
    return lo >= 0 && hi <= 0;
}

bool RowMatches(const uint8_t* c, uint8_t length, const TRKAPP_NumberRow& row) {
    uint32_t pos = 0;
    for (uint32_t g = 0; g < 3 && pos < length; ++g) {
        uint32_t n = row.group[g];
        if (n > length - pos) n = length - pos;
        if (!GroupInRange(c, row, pos, n)) return false;
        pos += n;
    }
    return true;
}

}  // namespace

extern "C" {

const TRKAPP_NumberTableEntry TRKAPP_NumberTableIndex[TRKAPP_NUMBER_TABLES] = {
    {1, kLength1, Count(kLength1)}, {2, kLength2, Count(kLength2)}, {3, kLength3, Count(kLength3)},
    {4, kLength4, Count(kLength4)}, {5, kLength5, Count(kLength5)}, {6, kLength6, Count(kLength6)},
    {7, kLength7, Count(kLength7)}, {8, kLength8, Count(kLength8)}, {9, kLength9, Count(kLength9)},
    {10, kLength10, Count(kLength10)},
};

TRKAPP_DialResult TRKAPP_ParseDial(const char* text, uint8_t trusted, TRKAPP_CallRequest* out) {
    if (text == nullptr || text[0] == '\0') return kInvalid;
    std::memset(&g_request, 0, sizeof g_request);
    g_plan = TRKAPP_GetAddressPlan();
    g_passes = 0;
    const Result r = TRKAPP_ParseCodes(text, trusted);
    if (out != nullptr && out != &g_request) std::memcpy(out, &g_request, sizeof g_request);
    return r;
}

TRKAPP_DialResult TRKAPP_ParseCodes(const char* text, uint8_t trusted) {
    if (g_passes >= kMaxPasses) return kInvalid;
    ++g_passes;
    // A nested pass (a stored string) runs inside an outer one: keep the
    // outer pass's flags and code buffer.
    const uint8_t outer_trusted = g_trusted;
    const uint8_t outer_range = g_range_check;
    const uint8_t* outer_end = g_end;
    g_trusted = trusted != 0 ? 1 : 0;
    g_range_check = trusted != 0 ? 0 : 1;

    const uint32_t n = static_cast<uint32_t>(std::strlen(text));
    uint8_t* codes = static_cast<uint8_t*>(OS_Malloc(n + 1));
    if (codes == nullptr) SYSERR_Fatal(0, n + 1, SYSERR_HERE());
    Result r = kInvalid;
    bool valid = true;
    bool text_mode = false;
    for (uint32_t i = 0; i < n && valid; ++i) {
        const char ch = text[i];
        if (text_mode) {
            // The free text of "*2*": characters kept as they are until "*".
            if (ch == '*') {
                codes[i] = kStar;
                text_mode = false;
            } else {
                codes[i] = static_cast<uint8_t>(ch);
            }
            continue;
        }
        if (ch >= '0' && ch <= '9') {
            codes[i] = static_cast<uint8_t>(ch - '0');
        } else if (ch == '*') {
            codes[i] = kStar;
        } else if (ch == '#') {
            codes[i] = kHash;
        } else {
            valid = false;
        }
        if (i == 2 && codes[0] == kStar && codes[1] == 2 && codes[2] == kStar) text_mode = true;
    }
    if (valid && n > 0) {
        codes[n] = kHash;
        g_end = codes + n;
        const uint8_t* cursor = codes;
        if (codes[0] == kStar && codes[1] == kStar) {
            cursor = codes + 1;
            r = TRKAPP_ParseWholeNumber(&cursor);
        } else if (codes[0] == kStar || codes[0] == kHash) {
            const TRKAPP_CodeRow* table = codes[0] == kStar ? TRKAPP_ServiceCodeTable : TRKAPP_HashCodeTable;
            const uint32_t rows = codes[0] == kStar ? TRKAPP_SERVICE_CODE_ROWS : TRKAPP_HASH_CODE_ROWS;
            cursor = codes + 1;
            uint32_t row = 0;
            if (TRKAPP_MatchCodeRow(&cursor, table, rows, &row)) {
                r = table[row].handler(&cursor);
                // A form with a class must end here; an invalid verdict
                // keeps its class (the status report's "no position").
                if (r.status != TRKAPP_VERDICT_INVALID && r.cls != 0 && !AtEnd(cursor)) r = kInvalid;
            }
        } else {
            r = TRKAPP_ParseWholeNumber(&cursor);
        }
    }
    OS_Free(codes);
    g_trusted = outer_trusted;
    g_range_check = outer_range;
    g_end = outer_end;
    return r;
}

uint8_t TRKAPP_ElementLength(const uint8_t* codes) {
    if (codes[0] == kStar) {
        if (!IsDigit(codes[1])) return 0;
        if (codes[2] == kStar || codes[2] == kHash) return 2;
        if (IsDigit(codes[2]) && (codes[3] == kStar || codes[3] == kHash)) return 3;
        return 0;
    }
    uint8_t n = 0;  // a byte: a run of more than 255 digits wraps
    while (IsDigit(*codes)) {
        ++n;
        ++codes;
    }
    return n;
}

bool TRKAPP_MatchCodeRow(const uint8_t** cursor, const TRKAPP_CodeRow* table, uint32_t rows, uint32_t* row) {
    const uint8_t* c = *cursor;
    for (uint32_t i = 0; i < rows; ++i) {
        const TRKAPP_CodeRow& r = table[i];
        if ((r.planMask & g_plan) == 0 || r.length == 0) continue;
        uint32_t k = 0;
        // Never compare past the terminator.
        while (k < r.length && c + k <= g_end && c[k] == r.codes[k]) ++k;
        if (k == r.length) {
            *cursor = c + r.length - 1;
            *row = i;
            return true;
        }
    }
    return false;
}

TRKAPP_DialResult TRKAPP_MatchNumber(const uint8_t** cursor, uint8_t length) {
    const uint8_t* c = *cursor;
    char short_code[4] = {};
    const uint32_t sc = TRKAPP_GetShortCodeText(short_code);
    if (sc > 0 && sc <= 3 && sc == length) {
        bool same = true;
        for (uint32_t i = 0; i < sc && same; ++i) same = c[i] == static_cast<uint8_t>(short_code[i] - '0');
        if (same) return NumDispatcherCall(cursor, length);
    }
    for (const TRKAPP_NumberTableEntry& t : TRKAPP_NumberTableIndex) {
        if (t.length != length) continue;
        for (uint32_t i = 0; i < t.rowCount; ++i) {
            const TRKAPP_NumberRow& row = t.rows[i];
            if ((row.planMask & g_plan) == 0 || !RowMatches(c, length, row)) continue;
            if (row.handler == nullptr) return kInvalid;
            const uint8_t* at = c;
            return row.handler(&at, length);
        }
        return kInvalid;
    }
    // No table of this length: the long-number rules.
    if ((g_plan & (TRKAPP_PLAN_0x40 | TRKAPP_PLAN_0x80)) != 0) return TRKAPP_PlanLongNumber(cursor, length);
    if (Barred(TRKAPP_GetCfg018204)) return kBarred;
    if (length > 0 && c[0] == 0 && length <= kPublicFallbackDigits) return PublicDigits(c + 1, length - 1u);
    return kInvalid;
}

TRKAPP_DialResult TRKAPP_ParseNumberElement(const uint8_t** cursor) {
    const uint8_t n = TRKAPP_ElementLength(*cursor);
    if (n == 0) return kInvalid;
    const Result r = TRKAPP_MatchNumber(cursor, n);
    if (r.cls != 0) *cursor += n;
    return r;
}

TRKAPP_DialResult TRKAPP_ParseWholeNumber(const uint8_t** cursor) {
    const Result r = TRKAPP_ParseNumberElement(cursor);
    if (r.cls != 0 && !AtEnd(*cursor)) return kInvalid;
    return r;
}

TRKAPP_DialResult TRKAPP_ParseAfterPrefix(const uint8_t** cursor) {
    *cursor = After(*cursor);
    uint32_t row = 0;
    if (TRKAPP_MatchCodeRow(cursor, TRKAPP_PrefixTable, TRKAPP_PREFIX_ROWS, &row)) {
        return TRKAPP_PrefixTable[row].handler(cursor);
    }
    const bool group_before = (g_request.flags & TRKAPP_REQF_GROUP) != 0;
    const Result r = TRKAPP_ParseNumberElement(cursor);
    if (r.cls == kClassGroup) g_request.flags |= TRKAPP_REQF_GROUP;
    const bool ok = group_before ? r.cls == kClassGroup : r.cls != 0;
    return ok && AtEnd(*cursor) ? r : kInvalid;
}

TRKAPP_DialResult TRKAPP_DialDispatcherRecall(void) {
    if (!SetDispatcher()) return kInvalid;
    return RecallForm();
}

TRKAPP_CallRequest* TRKAPP_GetWorkingRequest(void) { return &g_request; }
uint8_t TRKAPP_GetDialPlan(void) { return g_plan; }
uint8_t TRKAPP_IsDialTrusted(void) { return g_trusted; }
uint8_t TRKAPP_GetRangeCheckFlag(void) { return g_range_check; }
const char* TRKAPP_GetExpandedText(void) { return g_expanded; }
void TRKAPP_ClearExpandedText(void) { g_expanded[0] = '\0'; }

void TRKAPP_DialStringsResetForTest(void) {
    std::memset(&g_request, 0, sizeof g_request);
    g_plan = 0;
    g_trusted = 0;
    g_range_check = 1;
    g_passes = 0;
    g_expanded[0] = '\0';
    g_end = nullptr;
    g_last_set = false;
    g_last = TRKAPP_ReqTrunkedAddress{};
}

void TRKAPP_SetRangeCheckForTest(uint8_t flag) { g_range_check = flag; }

}  // extern "C"
