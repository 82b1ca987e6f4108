// Trunked call views and call records in the "PERS task": the view state of
// the current call, the 0x2C00-family view records for the list and UI
// models, the MMI requests of group 0x1C and the API call records with
// their radio events.
#include "trunked_app/trkapp_callviews.h"

#include <cstring>

#include "mmi/api_call_record.h"
#include "api/standin_api_units.h"
#include "data_services/standin_rds_network_view.h"
#include "pers/pers_radio_status.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "pers/pers_services.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/standin_trkapp_host_steps.h"
#include "trunked_app/standin_trkapp_view_links.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_posts.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_handles.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_names.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_session.h"
#include "trunked_app/trkapp_terminal.h"

namespace {

// Keeps one view of the current call and turns trunking notifications into messages. The show
// functions update the static view and the call phase and post view records built from them; the
// record functions read such view records and produce API call records and radio events. Phase 0
// is no call, 1 an incoming call, 2 an offered one; connecting leads from 2 to 4 and otherwise to
// 3. A view record is built from the view at the moment of posting, so an ending call is posted
// first and cleared afterwards. One API record is pending at a time, guarded by its taken flag.
constexpr uint16_t kMsgCallState = 0x2C1F;
constexpr uint16_t kMsgCallOutcome = 0x2C20;
constexpr uint16_t kMsgCallEvent = 0x2C21;
constexpr uint16_t kMsgTextView = 0x2C22;
constexpr uint16_t kMsgPauseView = 0x2C23;
constexpr uint16_t kMsgSiteView = 0x2C25;
constexpr uint16_t kMsgOutcomeView = 0x2C26;
constexpr uint16_t kMsgFlagsView = 0x2C27;
constexpr uint16_t kMsgEndView = 0x2C28;
constexpr uint16_t kMsgCallInfoView = 0x2C29;
constexpr uint16_t kMsgNetworkView = 0x2C2B;
constexpr uint16_t kMsgIdentity = 0x1D4B;
constexpr uint16_t kMsgMmiText = 0x1D5C;
constexpr uint16_t kMsgMmiNotice = 0x1D5E;

constexpr uint8_t kListNode = 4;
constexpr uint8_t kMmiSubAddress = 2;
constexpr uint32_t kErrIndicationType = 295;
constexpr uint32_t kErrRecordTaken = 310;
constexpr uint32_t kErrOutcomeRecord = 484;
constexpr uint32_t kErrEventRecord = 849;
constexpr uint32_t kErrPeerRecord = 2050;
constexpr uint32_t kErrUnknownPhase = 0x2C21;
constexpr uint32_t kErrRequestKind = 0x2C1F;
constexpr uint16_t kUnitFieldValue = 0xFFFE;
constexpr uint32_t kRecordFormTrunked = 1;   // call record form of a trunked call
constexpr uint32_t kCallStateCall = 1;       // the MMI's call state "a call"
constexpr uint32_t kFlagAPartyKnown = 1u << 6;  // flag word A: the party is known
constexpr DB_ParamId kCfgIndicationType = 0x018211;
constexpr DB_ParamId kCfgPrivacyA = 0x01AA06;
constexpr DB_ParamId kCfgPrivacyB = 0x01AA05;

constexpr uint32_t kPartyTextMax = 138;
constexpr uint32_t kAddressTextMax = 35;
constexpr uint32_t kSecondTextMax = 15;
// View records carry at most 11 address characters although the view state keeps up to 35;
// BuildView cuts the text to this length.
constexpr uint32_t kRecordAddressChars = 11;

// Attribute bits.
constexpr uint16_t kAttrIncoming = 1u << 0;
// Attribute bits 1 to 3 are also read together as a three-bit class, so this bit without the two
// below it makes class 4.
constexpr uint16_t kAttrTalkgroup = 1u << 3;
constexpr uint16_t kAttrBit4 = 1u << 4;
constexpr uint16_t kAttrBit5 = 1u << 5;
// Comes from request flag 0x40, which sets kAttrBit5 through AttributesOf as well. An incoming
// call with that flag gets kAttrBit5 but not this bit.
constexpr uint16_t kAttrRequest40 = 1u << 6;
constexpr uint16_t kAttrData = 1u << 9;
constexpr uint16_t kAttrKind10 = 1u << 10;
constexpr uint16_t kAttrKindByte = 1u << 14;

struct View {
    TRK_PackedAddress other;
    uint32_t kind;
    uint16_t attributes;
    char party[kPartyTextMax + 1];
    char address[kAddressTextMax + 1];
    char second[kSecondTextMax + 1];
    // Set by an incoming call with option bit 0 and without bit 1, or by
    // TRKAPP_ResendIncomingCall. It turns the connected event from 1 into 2.
    uint8_t individual;
    uint8_t call_back_disable;
    uint8_t call_back_kind;
    uint8_t network_registered;
};

View v{};

// The call record being filled for the API (one at a time).
struct Pending {
    // Set when a record is begun, cleared when it is sent or its call ends. While it is set, a
    // state view sends no record of its own.
    uint8_t taken;
    API_CallRecord record;
};
Pending g_pending{};
uint32_t g_identity_reports = 0;
uint8_t g_identity_outcome = 0xFF;

// An image that is not loaded or a missing entry reads as 0, the same as a stored 0.
uint32_t ReadDb1(DB_ParamId id, uint32_t entry = 0) {
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, id, entry)) return 0;
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

bool Bit(uint32_t word, unsigned bit) { return (word >> bit & 1u) != 0; }

bool CallFlagsMask(uint8_t mask) { return (TRKAPP_GetCallFlags() & mask) != 0; }

void ClearView() {
    // These three fields outlast a call. The view is wiped when a call starts and when it ends, so
    // they are carried across the wipe by hand.
    const uint8_t keep_disable = v.call_back_disable;
    const uint8_t keep_kind = v.call_back_kind;
    const uint8_t keep_registered = v.network_registered;
    v = View{};
    v.call_back_disable = keep_disable;
    v.call_back_kind = keep_kind;
    v.network_registered = keep_registered;
}

uint16_t AttributesOf(uint16_t f) {
    // Rearranges call flags into attribute bits: flags 0 and 1 move to bits 1 and 2, flag 13 to
    // bit 3, flag 6 to bit 5. Flag 8 counts only together with flag 6. Flags 0x2140, which are
    // bits 13, 8 and 6, give 0x38.
    uint16_t a = static_cast<uint16_t>((f & 3u) << 1);
    if (Bit(f, 13)) a |= kAttrTalkgroup;
    if (Bit(f, 6)) {
        a |= kAttrBit5;
        if (Bit(f, 8)) a |= kAttrBit4;
    }
    if (Bit(f, 7)) a |= 1u << 7;
    if (Bit(f, 10)) a |= 1u << 8;
    if (Bit(f, 14)) a |= 1u << 12;
    if (Bit(f, 5)) a |= 1u << 13;
    return a;
}

uint32_t UrgencyOf(uint16_t f) {
    // The result equals bits 11 and 12 read as a two-bit number: 0x0800 gives 1, 0x1000 gives 2
    // and 0x1800 gives 3.
    const bool b11 = Bit(f, 11);
    const bool b12 = Bit(f, 12);
    if (b11 && !b12) return 1;
    if (b11 && b12) return 3;
    if (b12) return 2;
    return 0;
}

// View kind -> view code. Kind 6 is an addressed party without produced
// text (as a kind 1 whose text failed); kinds above 7 show as none.
uint32_t ViewCode(uint32_t kind) {
    switch (kind) {
        case 0: return 5;
        case 1: return 0;
        case 2: return 3;
        case 3: return 2;
        case 4:
        case 5: return 1;
        case 6: return 3;
        case 7: return 6;
        default: return 5;
    }
}

bool OwnerHidden() { return TRKAPP_IsOwnerPriorityBelow17(); }

void PutText(uint8_t* at_length, const char* text, uint32_t max) {
    // Writes a length byte and then the text without a terminator, so the field needs max + 1
    // bytes and max must fit in one byte. A longer text is cut.
    const uint32_t n = static_cast<uint32_t>(strnlen(text, max));
    at_length[0] = static_cast<uint8_t>(n);
    std::memcpy(at_length + 1, text, n);
}

// A view record of the 0x2C1F/0x2C20/0x2C21 form from the view state.
void BuildView(uint8_t* m, uint16_t size, uint16_t number, uint32_t a, uint32_t b) {
    // Clearing first pads short texts with zeros and leaves the settings at 0 when there is no
    // current call record. The buffer must hold size bytes and be aligned for an OS_Message.
    std::memset(m, 0, size);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = size;
    h->number = number;
    h->kind = OS_MSG_KIND_QUEUED;
    m[8] = kListNode;
    m[9] = 0;
    be::Put32(m + TRKAPP_VIEW_A_AT, a);
    be::Put32(m + TRKAPP_VIEW_B_AT, b);
    be::Put32(m + TRKAPP_VIEW_CODE_AT, ViewCode(v.kind));
    be::Put32(m + TRKAPP_VIEW_PARTY_AT, v.other.format);
    be::Put32(m + TRKAPP_VIEW_PARTY_AT + 4, v.other.value);
    PutText(m + TRKAPP_VIEW_PARTY_TEXT_AT, v.party, kPartyTextMax);
    PutText(m + TRKAPP_VIEW_ADDRESS_TEXT_AT, v.address, kRecordAddressChars);
    PutText(m + TRKAPP_VIEW_SECOND_TEXT_AT, v.second, kSecondTextMax);
    if (const TRKAPP_CallRequest* r = TRKAPP_GetCurrentCallRecord(); r != nullptr) {
        be::Put16(m + TRKAPP_VIEW_SETTINGS_AT, r->valueA);
        be::Put16(m + TRKAPP_VIEW_SETTINGS_AT + 2, r->valueB);
        be::Put16(m + TRKAPP_VIEW_SETTINGS_AT + 4, r->valueC);
    }
    be::Put16(m + TRKAPP_VIEW_ATTRIBUTES_AT, v.attributes);
    // The event view has a size of its own, so the owner field is written only where the record
    // reaches that far.
    if (size >= TRKAPP_VIEW_OWNER_AT + 4) be::Put32(m + TRKAPP_VIEW_OWNER_AT, OwnerHidden() ? 3 : 0);
}

void PostView(uint16_t number, uint32_t a, uint32_t b, bool always = false, uint32_t record_type = 0) {
    // A hidden owner suppresses the record unless the caller sets always, as offers do and as the
    // end of a call that was not connected does.
    if (!always && OwnerHidden()) return;
    const uint16_t size = number == kMsgCallEvent ? TRKAPP_EVENT_VIEW_SIZE : TRKAPP_VIEW_RECORD_SIZE;
    // One buffer serves both sizes; the length in the header tells how much of it is the record.
    alignas(OS_Message) uint8_t m[TRKAPP_VIEW_RECORD_SIZE];
    BuildView(m, size, number, a, b);
    if (number == kMsgCallState) be::Put32(m + TRKAPP_VIEW_RECORD_TYPE_AT, record_type);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

void PostSmall(uint16_t number, uint8_t a, uint8_t b) {
    alignas(OS_Message) uint8_t m[TRKAPP_SMALL_VIEW_SIZE]{};
    auto* h = reinterpret_cast<OS_Message*>(m);
    *h = OS_Message{static_cast<uint16_t>(sizeof m), number, OS_MSG_KIND_QUEUED};
    m[8] = kListNode;
    m[12] = a;
    m[13] = b;
    OS_PostMessage(OS_TASK_PERS, h);
}


// Writes the local node and the given subaddress into both address pairs, at bytes 8 and 9 and
// again at 10 and 11.
void OwnBoth(uint8_t* m, uint8_t sub) {
    m[8] = OS_GetLocalNodeId();
    m[9] = sub;
    m[10] = OS_GetLocalNodeId();
    m[11] = sub;
}

TRK_PackedAddress PairAt(const uint8_t* p) { return TRK_PackedAddress{be::Get32(p), be::Get32(p + 4)}; }

// The privacy pair of an address, handed to provider slot 26.
void PrivacyPair(TRK_PackedAddress address, uint16_t call_flags, uint32_t a, uint32_t b, uint8_t* pair) {
    // The first source that answers wins: the two entries when both are nonzero, then the
    // codeplug, then the lists if call flag 0x20 is set, and at last the two options. Whatever the
    // source, the pair is handed on at the end, so a caller may want that effect alone.
    if (a != 0 && b != 0) {
        pair[0] = static_cast<uint8_t>(ReadDb1(kCfgPrivacyA, a) & 1u);
        pair[1] = static_cast<uint8_t>(ReadDb1(kCfgPrivacyB, b) & 1u);
    } else if (TRKAPP_LookupCodeplugPair(address, pair) == 0) {
        if (!((call_flags & 0x20u) != 0 && TRKAPP_ListLookupAddress(address, pair) != 0)) {
            pair[0] = TRKAPP_IsOption80E() ? 1 : 0;
            pair[1] = TRKAPP_IsOption80D() ? 1 : 0;
        }
    }
    TRKAPP_CallRequestOp26(pair);
}

// (0 -> 3, 1 -> 0, 2 -> 1, 3 -> 2, 4 -> 4); another type is reported.
uint32_t NetworkIndicationType() {
    // A missing setting reads as 0 and so becomes 3, the value an unlisted type also gets after
    // its report.
    const uint32_t type = ReadDb1(kCfgIndicationType);
    switch (type) {
        case 0: return 3;
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        case 4: return 4;
        default:
            SYSERR_Report(kErrIndicationType, SYSERR_HERE(), type, 0);
            return 3;
    }
}

// 0x1D5E (56 bytes): an MMI notice with the byte, the party and the urgency.
void PostMmiNotice(uint8_t byte, TRK_PackedAddress party, uint16_t flags) {
    uint8_t* m = TRKAPP_NewPersMessage(TRKAPP_MMI_NOTICE_SIZE, kMsgMmiNotice);
    OwnBoth(m, kMmiSubAddress);
    m[12] = byte;
    char text[kSecondTextMax + 1];
    const uint32_t n = TRKAPP_FormatPartyAddress(party, text, sizeof text);
    std::memcpy(m + 13, text, strnlen(text, kSecondTextMax));
    // The text field runs from byte 13 to 27, so the length is held to its 15 characters.
    be::Put16(m + 28, static_cast<uint16_t>(n < kSecondTextMax ? n : kSecondTextMax));
    // Flag bit 7 outranks bit 6: with both set the value is 3.
    be::Put32(m + 48, Bit(flags, 7) ? 3 : Bit(flags, 6) ? 2 : 1);
    be::Put16(m + 52, kUnitFieldValue);
    TRKAPP_ForwardToPers(m);
}

// ---- call records

uint32_t ClassOf(uint16_t f, uint16_t attributes) {
    // The tests run in order and the first match decides: bit 0, then bit 6 or attribute class 4,
    // then bit 5. Flags 0x0201 give 7 because bits 9 and 10 read as 1, flags 0x0060 give 18, and
    // flags 0 with attribute class 0 give 1.
    const uint32_t attr_class = attributes >> 1 & 7u;
    if ((f & 1u) != 0) return (f >> 9 & 3u) == 1 ? 7 : 2;
    if ((f & 0x40u) != 0 || attr_class == 4) return (f & 0x20u) == 0 ? 3 : 18;
    if ((f & 0x20u) == 0) return attr_class != 0 ? 5 : 1;
    return (f & 0x10u) != 0 ? 6 : 4;
}

// A dialled string, even an empty one, selects the lookup that takes it into account; null looks
// up by the address alone. The short field receives the number whether or not a name was found.
void PutFormatted(API_CallRecord& r, uint32_t at, uint32_t short_at, TRK_PackedAddress a, const char* dialled) {
    using namespace callrec;
    // The party's display name; without one, its number.
    char text[kFormattedMax + 1] = "";
    uint8_t length = 0;
    const uint32_t found =
        dialled != nullptr
            ? TRKAPP_ResolveAddressName(dialled, nullptr, a, 0, -1, nullptr, nullptr, nullptr, text, sizeof text,
                                        &length, nullptr, 0, nullptr, 1, 1, 1)
            : TRKAPP_ResolveName(nullptr, a, 0, -1, nullptr, nullptr, nullptr, text, sizeof text, &length, 1, 1, 1);
    char short_text[kShortMax + 1];
    TRKAPP_FormatPartyAddress(a, short_text, sizeof short_text);
    if (found == 0) UTIL_StrCopyBounded(text, short_text, sizeof text);
    UTIL_StrCopyBounded(reinterpret_cast<char*>(r.raw + at), text, kFormattedMax + 1);
    UTIL_StrCopyBounded(reinterpret_cast<char*>(r.raw + short_at), short_text, kShortMax + 1);
}

// Sets a text's present byte (its length, at most 255) before the text.
void MarkText(API_CallRecord& r, uint32_t at) {
    // Measures the text already in the record, so it has to run after the text is written. The
    // byte in front of the text belongs to this mark.
    const size_t n = std::strlen(reinterpret_cast<const char*>(r.raw + at));
    r.raw[at - 1] = static_cast<uint8_t>(n < 255 ? n : 255);
}

bool TakeRecord(uint32_t error) {
    // A record that is already taken is kept with its contents. Otherwise it is cleared before the
    // id is written into it, so this must come before FillRecord, whose fields the clearing would
    // erase.
    if (g_pending.taken != 0) return true;
    callrec::Clear(g_pending.record);
    g_pending.taken = 1;
    if (PERS_TakePendingFlag(0, g_pending.record.raw + callrec::kCallId) == 0) {
        SYSERR_Report(error, SYSERR_HERE(), 0, 0);
        return false;
    }
    return true;
}

// Fills the pending record from a state record's call block (or from the
// view state when block is null).
void FillRecord(const uint8_t* block, uint16_t flags, uint32_t record_class, bool state_record) {
    using namespace callrec;
    API_CallRecord& r = g_pending.record;
    // The class combines the flags passed in with the attributes of the current view, so the view
    // must still describe the same call.
    const uint32_t cls = ClassOf(flags, v.attributes);
    SetWord(r, kClass, cls);
    uint32_t permission = 0;
    // Classes 3 and 18 depend on one option, classes 1, 4 and 5 on another; the remaining classes
    // keep 0.
    if (cls == 3 || cls == 18) permission = TRKAPP_IsOption17110() ? 1 : 0;
    if (cls == 1 || cls == 4 || cls == 5) permission = TRKAPP_IsOption1710F() ? 1 : 0;
    SetWord(r, kPermission, permission);
    // TRKAPP_ShowCallOfferFrom hands out the codes 1 to 8, and 0 for no match; a value outside 1
    // to 8 is stored as 0.
    SetWord(r, kRecordType, record_class >= 1 && record_class <= 8 ? record_class : 0);
    SetWord(r, kUnit, API_GetCurrentSessionUnit());
    SetHalf(r, kUnitField, kUnitFieldValue);
    SetHalf(r, kFlagsB, v.attributes);
    // The call block keeps the other party's address pair at +8, as the
    // incoming call block does (the view record's +24 and +28).
    TRK_PackedAddress other = v.other;
    if (block != nullptr) other = PairAt(block + 8);
    SetWord(r, kOtherParty, other.format);
    SetWord(r, kOtherParty + 4, other.value);
    const TRKAPP_CallRequest* request = TRKAPP_GetCurrentCallRecord();
    // A state record looks the name up with the dialled string, or with an empty one when there is
    // no request. An outcome record passes null and so gets the lookup by address.
    PutFormatted(r, kOtherText, kOtherShort, other,
                 state_record ? (request != nullptr ? request->dialled : "") : nullptr);
    const TRKAPP_Address own = TRKAPP_GetOwnAddress();
    const TRK_PackedAddress own_packed = TRK_PackAddress(TRK_AddressParts{own.format, own.prefix, own.ident});
    SetWord(r, kOwnParty, own_packed.format);
    SetWord(r, kOwnParty + 4, own_packed.value);
    PutFormatted(r, kOwnText, kOwnShort, own_packed, nullptr);
    UTIL_StrCopyBounded(reinterpret_cast<char*>(r.raw + kCallText), v.party, kFormattedMax + 1);
    uint8_t pair[2] = {0, 0};
    const uint32_t pa = block != nullptr ? be::Get32(block + 8) : 0;
    const uint32_t pb = block != nullptr ? be::Get32(block + 12) : 0;
    PrivacyPair(other, flags, pa, pb, pair);
    r.raw[kPrivacyA] = pair[0];
    r.raw[kPrivacyB] = pair[1];
    // The MMI shows a text only when its present byte (the byte before it)
    // is set: the other party's name at 61, its number at 113 and again in
    // the number field at 297, the call's own text (alias) at 245.
    MarkText(r, kOtherText);
    MarkText(r, kOtherShort);
    MarkText(r, kCallText);
    UTIL_StrCopyBounded(reinterpret_cast<char*>(r.raw + kNumberText), reinterpret_cast<const char*>(r.raw + kOtherShort),
                        kNumberTextSize);
    r.raw[kNumberLen] = static_cast<uint8_t>(std::strlen(reinterpret_cast<const char*>(r.raw + kNumberText)));
    // Either the other party's name or the call's own text is enough. The test reads the present
    // bytes, so the marks above have to be set by now.
    if (r.raw[kOtherText - 1] != 0 || r.raw[kCallText - 1] != 0) SetWord(r, kFlagsA, Word(r, kFlagsA) | kFlagAPartyKnown);
}

// A record of a call that is up: the trunked record form, and the call
// state "a call", which the main display shows as the call's title over its
// party. An incoming call waiting for its answer (call phase 1) is shown so
// too: the main display answers a record of this form with the pause
// request, which in that phase answers the call.
void MarkCallUp() {
    callrec::SetWord(g_pending.record, callrec::kForm, kRecordFormTrunked);
    callrec::SetWord(g_pending.record, callrec::kState, kCallStateCall);
}

void SendRecord() {
    PERS_SendCallRecordOwn(g_pending.record.raw);
    // The record counts as handed over, so the next state or outcome view begins a fresh one with
    // its own call id.
    g_pending.taken = 0;
}

struct RadioEvent {
    uint32_t c;
    uint32_t b;
};

void SendRadioEvent(RadioEvent e, uint32_t value = 0) {
    // The value goes out with the radio event alone; the group handler gets just the pair of
    // codes.
    PERS_HandleGroup1CEvent(e.c, e.b);
    PERS_SendRadioEventOwn(e.c, e.b, value);
}

void PersStepForCall() { PERS_TrunkedStep(1); }

}  // namespace

extern "C" {

// ======== notifications

void TRKAPP_ShowIncomingCall(const uint8_t* record) {
    // With the lowest call flag set the incoming call is ignored, and both phase and view stay as
    // they are.
    if (CallFlagsMask(1)) return;
    const uint8_t kind_byte = record[0];
    const uint8_t value = record[1];
    const uint16_t flags = be::Get16(record + 64);
    const uint8_t options = record[66];
    const uint32_t urgency = UrgencyOf(flags);
    // In phase 1 an incoming call is already in the view. A repeat then refreshes the view, but
    // neither asks the arbiter nor tells the terminal a second time.
    if (TRKAPP_GetCallPhase() != 1) {
        if (kind_byte != 0) TRKAPP_RequestArbiter(value);
        TRKAPP_SendTerminalIncomingCall(record);
    }
    TRKAPP_SetCallPhase(0);
    ClearView();
    TRKAPP_SetCallPhase(1);
    v.attributes = AttributesOf(flags);
    if (kind_byte == 1) v.attributes |= kAttrIncoming;
    if (kind_byte != 0) v.attributes |= kAttrKindByte;
    v.other = PairAt(record + 8);
    v.kind = be::Get32(record + 4);
    // Without a formatted address the party falls back to kind 2, so the view code becomes 3 in
    // place of 0.
    if (v.kind == 1 && TRKAPP_FormatPartyAddress(v.other, v.address, sizeof v.address) == 0) v.kind = 2;

    uint32_t outcome = 2;
    const bool opt1 = (options & 2u) != 0;
    // Option bit 1 overrides bit 0: options 1 gives outcome 1 and marks the call individual, while
    // 0, 2 and 3 give outcome 2.
    if (!opt1 && v.individual == 0 && (options & 1u) != 0) {
        outcome = 1;
        v.individual = 1;
    }
    uint32_t second_format = 1;
    uint16_t second_high = 0;
    uint16_t second_low = 0;
    // The second address at +56 is read when option bit 1 and call flag 6 are both set. Otherwise
    // the record goes out with format 1 and zero numbers.
    if (opt1 && (v.attributes & kAttrBit5) != 0) {
        const TRK_PackedAddress second = PairAt(record + 56);
        const TRK_AddressParts parts = TRK_UnpackAddress(second);
        second_format = parts.format;
        second_high = parts.high;
        second_low = parts.low;
        TRKAPP_FormatPartyAddress(second, v.second, sizeof v.second);
    }
    // Counted as 1 for kind byte 0 and as 2 for other kind bytes. Calls marked individual, with
    // option bit 1 or with flag 6 are left out.
    if (!opt1 && v.individual == 0 && !Bit(flags, 6)) TRKAPP_ListRaiseCallCounter(kind_byte == 0 ? 1 : 2);
    if (kind_byte == 1 && TRKAPP_IsTerminalDataCall()) v.attributes |= kAttrData;

    if (OwnerHidden()) {
        // No view is posted in this branch. PrivacyPair is called for the pair it hands on, and
        // the local copy is dropped.
        if (TRKAPP_IsOwnerPriority16()) {
            uint8_t pair[2];
            PrivacyPair(v.other, flags, 0, 0, pair);
        }
    } else {
        // The incoming call's record also carries +300 and +316: it is
        // allocated with room for both and its length field says so.
        alignas(OS_Message) uint8_t m[TRKAPP_INCOMING_VIEW_SIZE];
        BuildView(m, TRKAPP_INCOMING_VIEW_SIZE, kMsgCallOutcome, outcome, 0);
        be::Put32(m + TRKAPP_VIEW_SECOND_FORMAT_AT, second_format);
        be::Put16(m + TRKAPP_VIEW_SECOND_HIGH_AT, second_high);
        be::Put16(m + TRKAPP_VIEW_SECOND_LOW_AT, second_low);
        be::Put32(m + TRKAPP_VIEW_INCOMING_300_AT, 0);
        m[TRKAPP_VIEW_INCOMING_316_AT] = record[67];
        OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
    }
    // A call with flag 5 takes the data step and ends here, so it starts no alert.
    if (Bit(flags, 5)) {
        TRKAPP_ListDataStep();
        return;
    }
    // An urgency above 0 starts the alert without asking the list; the check decides for calls of
    // urgency 0.
    if (urgency != 0 || TRKAPP_ListAlertCheck(value) != 0) {
        TRKAPP_StartAlertChannels(Bit(flags, 13) ? 1 : 0, urgency);
    }
}

void TRKAPP_ShowCallInfo(const uint8_t* record) {
    // The call info record as the trunking layers post it: u32 at +0, the
    // call flags at +4, the other party's address pair at +8, k at +16.
    const uint16_t flags = be::Get16(record + 4);
    // The value k selects what is read at +20: a text for 1, a single byte for 2, and nothing for
    // other values.
    const uint32_t k = be::Get32(record + 16);
    const TRK_PackedAddress party = PairAt(record + 8);
    const uint32_t urgency = UrgencyOf(flags);
    char address[kRecordAddressChars + 1];
    TRKAPP_FormatPartyAddress(party, address, sizeof address);
    if (k == 1) {
        // 0x1D5C: text at +12 (129 characters), u32 +144 kind (2 for flags
        // bit 6, else 1), the party's address text at +148 (9 characters),
        // u16 lengths of the text, the address text and a third (empty)
        // text at +158, +160, +162.
        uint8_t* m = TRKAPP_NewPersMessage(TRKAPP_MMI_TEXT_SIZE, kMsgMmiText);
        OwnBoth(m, kMmiSubAddress);
        constexpr uint32_t kTextMax = 129;
        const auto* text = reinterpret_cast<const char*>(record + 20);
        // A text that fills its field may lack a terminator, so the scan stops at 129 characters.
        const uint32_t text_length = static_cast<uint32_t>(strnlen(text, kTextMax));
        std::memcpy(m + 12, record + 20, text_length);
        be::Put32(m + 144, Bit(flags, 6) ? 2 : 1);
        char short_address[10];
        const uint32_t n = TRKAPP_FormatPartyAddress(party, short_address, sizeof short_address);
        std::memcpy(m + 148, short_address, strnlen(short_address, 9));
        be::Put16(m + 158, static_cast<uint16_t>(text_length));
        be::Put16(m + 160, static_cast<uint16_t>(n < 9 ? n : 9));
        be::Put16(m + 162, 0);
        TRKAPP_ForwardToPers(m);
    }
    // Setting 4 turns off this view alone; the text message above and the alert, counter and
    // notice below do not depend on it.
    if (ReadDb1(kCfgIndicationType) != 4) {
        // No address block: the party's parts from +8.
        uint8_t* m = TRKAPP_NewPersMessage(TRKAPP_CALL_INFO_VIEW_SIZE, kMsgCallInfoView);
        m[16] = be::Get32(record) == 0 ? 1 : 0;
        const TRK_AddressParts parts = TRK_UnpackAddress(party);
        be::Put32(m + 8, parts.format);
        be::Put16(m + 12, parts.high);
        be::Put16(m + 14, parts.low);
        // Call flags 13, 6, 7 and 10 become bits 0 to 3, so flags 0x2040 give 3.
        uint32_t bits = 0;
        if (Bit(flags, 13)) bits |= 1;
        if (Bit(flags, 6)) bits |= 2;
        if (Bit(flags, 7)) bits |= 4;
        if (Bit(flags, 10)) bits |= 8;
        be::Put32(m + 208, bits);
        be::Put32(m + 20, k);
        if (k == 1) {
            std::memcpy(m + 24, record + 20, 180);
            be::Put16(m + 204, be::Get16(record + 196));
        } else if (k == 2) {
            m[24] = record[20];
        }
        std::memcpy(m + 212, address, strnlen(address, kRecordAddressChars));
        TRKAPP_ForwardToPers(m);
    }
    if ((k == 1 || k == 2) && (urgency != 0 || TRKAPP_ListAlertCheck(record[1]) != 0)) {
        TRKAPP_StartAlertChannels(0, urgency);
    }
    // The counter gets a different value for each sort of info: 8 for k 2, 4 for k 1 and 1 for the
    // rest. Flag 6 leaves it untouched.
    if (!Bit(flags, 6)) TRKAPP_ListRaiseCallCounter(k == 2 ? 8 : k == 1 ? 4 : 1);
    if (k == 2) {
        TRKAPP_SendTerminalAck(party, record[20]);
        PostMmiNotice(record[20], party, flags);
    }
}

void TRKAPP_ShowPeerEvent(const uint8_t* record) {
    const uint16_t flags = be::Get16(record + 12);
    const TRK_PackedAddress party = PairAt(record + 4);
    callrec::Clear(g_pending.record);
    g_pending.taken = 1;
    if (PERS_TakePendingFlag(0, g_pending.record.raw + callrec::kCallId) == 0) {
        SYSERR_Report(kErrPeerRecord, SYSERR_HERE(), 0, 0);
    }
    // A nonzero first byte answers the terminal with 126 and zero with 124. The radio event at the
    // end carries the opposite sense: its value is 1 when the byte is zero.
    TRKAPP_SendTerminalAck(party, record[0] != 0 ? 126 : 124);
    PostMmiNotice(record[0], party, flags);
    using namespace callrec;
    API_CallRecord& r = g_pending.record;
    // The fields are set here and not through FillRecord, which takes attributes and text from the
    // current call's view; this event brings its own party and flags.
    SetWord(r, kClass, 17);
    SetWord(r, kKind, 2);
    SetWord(r, kUnit, API_GetCurrentSessionUnit());
    SetWord(r, kDirection, 6);
    SetHalf(r, kFlagsB, AttributesOf(flags));
    SetWord(r, kOtherParty, party.format);
    SetWord(r, kOtherParty + 4, party.value);
    PutFormatted(r, kOtherText, kOtherShort, party, nullptr);
    SendRecord();
    PERS_SendRadioEventOwn(3, 12, record[0] == 0 ? 1 : 0);
}

void TRKAPP_ShowTextMessage(const uint8_t* record) {
    // While the view belongs to an incoming call with kind byte 1, the message is dropped before
    // the terminal hears of it.
    if ((v.attributes & kAttrIncoming) != 0) return;
    const TRK_PackedAddress sender = PairAt(record + 36);
    const uint16_t flags = be::Get16(record + 44);
    const uint32_t coding = be::Get32(record + 48);
    // From here on the function owns this message, so each way out must either forward it or free
    // it.
    uint8_t* m = TRKAPP_NewPersMessage(TRKAPP_TEXT_VIEW_SIZE, kMsgTextView);
    OwnBoth(m, 0);
    const TRK_AddressParts parts = TRK_UnpackAddress(sender);
    be::Put32(m + 12, parts.format);
    be::Put16(m + 16, parts.high);
    be::Put16(m + 18, parts.low);
    be::Put16(m + 168, AttributesOf(flags));
    // The terminal is told in all three cases; they differ in what the view shows. A sender value
    // of 0 leaves the text empty, a nonzero byte 32 shows the message text, and otherwise the
    // sender's number stands in for the text.
    if (sender.value == 0) {
        TRKAPP_SendTerminalTextMessage(record);
    } else if (record[32] != 0) {
        TRKAPP_SendTerminalTextMessage(record);
        // A text in a coding other than 3 or 4 reaches the terminal but gets no view.
        if (coding != 3 && coding != 4) {
            OS_Free(m);
            return;
        }
        constexpr uint32_t kTextMax = 32;
        // The text may fill its 32 bytes without a terminator, and the byte after it is the text
        // mark tested above, so the scan must be bounded.
        const uint32_t n = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(record), kTextMax));
        m[28] = static_cast<uint8_t>(n);
        std::memcpy(m + 29, record, n);
        m[167] = 1;
    } else {
        char text[kPartyTextMax + 1];
        const uint32_t n = TRKAPP_FormatPartyAddress(sender, text, sizeof text);
        TRKAPP_SendTerminalTextMessage(record);
        if (n != 0) {
            m[28] = static_cast<uint8_t>(n);
            std::memcpy(m + 29, text, n);
        }
    }
    // The configuration's switch for the text view answers 1.
    if ((v.attributes & kAttrIncoming) == 0 && (v.attributes & kAttrBit5) != 0) {
        TRKAPP_ForwardToPers(m);
    } else {
        OS_Free(m);
    }
}

// ======== service events

void TRKAPP_ShowCallConnected(void) {
    // The phase remembers how the call began. From phase 2 it becomes 4 and the event carries 1;
    // from another phase it becomes 3 and the event carries 0. TRKAPP_ShowCallEnd uses the same
    // split when it reports the end.
    const uint32_t phase = TRKAPP_GetCallPhase();
    if (phase == 2) {
        TRKAPP_SetCallPhase(4);
        PostView(kMsgCallEvent, v.individual != 0 ? 2 : 1, 1);
        return;
    }
    const uint32_t kind = v.individual != 0 && phase == 1 ? 2 : 1;
    TRKAPP_SetCallPhase(3);
    PostView(kMsgCallEvent, kind, 0);
}

void TRKAPP_ShowCallInProgress(uint32_t kind) { PostView(kMsgCallEvent, kind, 0); }

void TRKAPP_ShowCallEnd(uint32_t reason) {
    // What is posted depends on how far the call got: an outcome in phase 1, a state in phase 2,
    // an event in phases 3 and 4. Reason 12 in phase 2, for example, gives state 12, which
    // TRKAPP_RecordCallState turns into radio event (7, 20).
    const uint32_t phase = TRKAPP_GetCallPhase();
    switch (phase) {
        case 0:
            if (reason == 16) {
                PERS_SendMsg1C4A(10);
                PersStepForCall();
            } else if (reason == 22) {
                PERS_SendMsg1C4A(30);
            }
            break;
        case 1:
            // Reason 10 gives outcome 5, reason 12 gives 3 and the rest give 4. The record is
            // posted even while the owner hides the views.
            PostView(kMsgCallOutcome, reason == 10 ? 5 : reason == 12 ? 3 : 4, 0, true);
            break;
        case 2: {
            // Reasons without a case below, such as 8, end as state 11.
            uint32_t state = 11;
            switch (reason) {
                case 9: state = 13; break;
                case 10: state = 8; break;
                case 11: state = 10; break;
                case 12: state = 12; break;
                case 13: state = 5; break;
                case 14:
                case 15: state = 7; break;
                case 16: state = 20; break;
                case 17: state = 15; break;
                case 18: state = 16; break;
                case 19: state = 17; break;
                // Reasons 20 and 21 also leave their end state in the lists, before the view is
                // posted.
                case 20: state = 18; TRKAPP_ListRecordEndState(state); break;
                case 21: state = 19; TRKAPP_ListRecordEndState(state); break;
                case 22: state = 14; break;
                default: break;
            }
            // The end record of an offered call goes whoever holds the
            // resource, as its offer did: the offer of a low-priority
            // request (a status, the group list) is shown, and only this
            // record takes its picture away again.
            PostView(kMsgCallState, state, 0, true);
            if (!CallFlagsMask(1) && !OwnerHidden()) TRKAPP_SendOutcomeView(reason);
            break;
        }
        case 3:
        case 4: {
            // Events 3 and 5 both end the call in TRKAPP_RecordCallEvent; reason 15 gets the 5,
            // which there adds the value 9 to the radio event.
            PostView(kMsgCallEvent, reason == 15 ? 5 : 3, phase == 4 ? 1 : 0);
            const bool end_view = reason == 8 || (reason >= 10 && reason <= 15) || reason == 19;
            if (end_view && !OwnerHidden()) {
                PostSmall(kMsgEndView, reason == 14 || reason == 15 ? 0 : 1, static_cast<uint8_t>(reason));
            }
            break;
        }
        default:
            SYSERR_Fatal(kErrUnknownPhase, phase, SYSERR_HERE());
    }
    // Comes last because the records above are built from the view, which would otherwise go out
    // empty.
    TRKAPP_SetCallPhase(0);
    ClearView();
}

void TRKAPP_ShowCallOfferFrom(const TRKAPP_CallRequest* request, uint8_t quiet) {
    // A null request keeps the view that is already there and is posted with code 0.
    if (request != nullptr) TRKAPP_SetCallViewFromRequest(request);
    // Flag 4 is tested first, so it decides when flag 1 is set as well. In the flag 1 branch the
    // address text replaces the party text.
    if (CallFlagsMask(4)) {
        v.attributes |= kAttrTalkgroup;
        TRKAPP_ListCallStep(0);
        PersStepForCall();
    } else if (CallFlagsMask(1)) {
        UTIL_StrCopyBounded(v.party, v.address, sizeof v.party);
        v.attributes |= kAttrTalkgroup;
        TRKAPP_ListCallStep(3);
        PersStepForCall();
    }
    TRKAPP_SetCallPhase(2);
    // A quiet offer has changed the view and the phase by now, so its end is still handled as that
    // of an offered call.
    if (quiet != 0) return;
    uint32_t code = 0;
    if (request != nullptr) {
        // The code travels in the state view as the record type. A type 1 request with address
        // kind 4 gives 8, for example, and with a trunked address of kind 1 it gives 3.
        switch (request->type) {
            case 0: code = (request->include & 1u) != 0 ? 5 : 4; break;
            case 1: code = request->addressKind >= 3 && request->addressKind <= 5 ? 8 : 3; break;
            case 2: code = 7; break;
            case 3:
            case 7: code = 2; break;
            case 4: code = 1; break;
            case 5: code = 6; break;
            case 10:
            case 11:
            case 12:
            case 13:
            case 14: code = 3; break;
            default: code = 0; break;
        }
    }
    PostView(kMsgCallState, 1, 1, true, code);
}

void TRKAPP_ShowCallOffer(void) { TRKAPP_ShowCallOfferFrom(TRKAPP_GetCurrentCallRecord(), 0); }

void TRKAPP_ResendIncomingCall(uint32_t kind) {
    // Works on a call in phase 2, the offered state, and does nothing in phase 1. The mark it sets
    // makes a later connect report event 2.
    if (TRKAPP_GetCallPhase() != 2) return;
    v.individual = 1;
    PostView(kMsgCallState, kind, 1);
}

// ======== views

void TRKAPP_SendNetworkView(uint8_t selectionChanged) {
    // The current call leaves the view here without an end record of its own.
    TRKAPP_SetCallPhase(0);
    ClearView();
    RDS_TellNetworkView(TRKAPP_ListNetworkServiceValue());
    alignas(OS_Message) uint8_t m[TRKAPP_NETWORK_VIEW_SIZE]{};
    auto* h = reinterpret_cast<OS_Message*>(m);
    *h = OS_Message{static_cast<uint16_t>(sizeof m), kMsgNetworkView, OS_MSG_KIND_QUEUED};
    m[8] = kListNode;
    m[12] = selectionChanged;
    be::Put32(m + 16, NetworkIndicationType());
    uint8_t a = 0;
    uint32_t b = 0;
    uint8_t c = 0;
    TRKAPP_ListNetworkValues(&a, &b, &c);
    m[20] = a;
    be::Put32(m + 24, b);
    m[28] = c;
    OS_PostMessage(OS_TASK_PERS, h);
    v.network_registered = 1;
}

void TRKAPP_SendSiteView(uint32_t kind) {
    uint8_t* m = TRKAPP_NewPersMessage(TRKAPP_SITE_VIEW_SIZE, kMsgSiteView);
    m[8] = kListNode;
    const TRKAPP_OptionsRecord* o = TRKAPP_GetOptionsRecord();
    m[12] = TRKAPP_HasNetworkOption() != 0 ? 1 : 0;
    // Without an options record both flag bytes go out as 0.
    m[13] = o != nullptr ? o->netFlag88 : 0;
    m[14] = o != nullptr ? o->netFlag89 : 0;
    const TRKAPP_Address own = TRKAPP_GetOwnAddress();
    char text[kRecordAddressChars + 1];
    const uint32_t n = TRKAPP_FormatPartyAddress(TRK_PackAddress(TRK_AddressParts{own.format, own.prefix, own.ident}),
                                                 text, sizeof text);
    std::memcpy(m + 15, text, strnlen(text, kRecordAddressChars));
    // The address text fills bytes 15 to 25 without a terminator, so its length, cut to 11,
    // follows at byte 26.
    m[26] = static_cast<uint8_t>(n < kRecordAddressChars ? n : kRecordAddressChars);
    be::Put16(m + 88, TRKAPP_GetServiceMask());
    m[124] = static_cast<uint8_t>(kind);
    char name[33];
    TRKAPP_GetOwnName(name, sizeof name, nullptr, nullptr);
    std::memcpy(m + 128, name, strnlen(name, 32));
    TRKAPP_ForwardToPers(m);
    // A site view brings an identity report along; the register flag of 0 keeps that report from
    // asking for a network view.
    TRKAPP_SendIdentityReport(1, 0);
}

void TRKAPP_SendOutcomeView(uint32_t code) {
    // These codes send 0 in the first byte and others send 1; the code itself goes along either
    // way.
    const bool quiet = code == 14 || code == 15 || code == 17 || code == 18 || code == 19;
    PostSmall(kMsgOutcomeView, quiet ? 0 : 1, static_cast<uint8_t>(code));
}

void TRKAPP_SendCallView2C26(uint32_t value) { TRKAPP_SendOutcomeView(value); }

void TRKAPP_SendFlagsView(void) { PostSmall(kMsgFlagsView, 0, TRKAPP_GetCallFlags()); }

void TRKAPP_SendPauseView(uint8_t flag) {
    // Unlike PostView this does not ask about the owner, so it goes out even while other views are
    // hidden.
    uint8_t* m = TRKAPP_NewPersMessage(TRKAPP_PAUSE_VIEW_SIZE, kMsgPauseView);
    m[8] = kListNode;
    m[12] = flag;
    m[13] = TRKAPP_GetCallFlags();
    m[14] = v.individual;
    be::Put32(m + 24, v.other.format);
    be::Put32(m + 28, v.other.value);
    be::Put16(m + 264, v.attributes);
    TRKAPP_ForwardToPers(m);
}

void TRKAPP_SendIdentityReport(uint8_t outcome, uint8_t registerFlag) {
    alignas(OS_Message) uint8_t m[TRKAPP_IDENTITY_REPORT_SIZE]{};
    auto* h = reinterpret_cast<OS_Message*>(m);
    *h = OS_Message{static_cast<uint16_t>(sizeof m), kMsgIdentity, 0};
    OwnBoth(m, OS_GetLocalSubAddress());
    m[12] = outcome;
    ++g_identity_reports;
    g_identity_outcome = outcome;
    char name[33];
    uint8_t from_config = 0;
    uint8_t max_length = 0;
    TRKAPP_GetOwnName(name, sizeof name, &from_config, &max_length);
    const uint32_t n = static_cast<uint32_t>(strnlen(name, 32));
    // Without request operation 22 the two name bytes stay 0 and the coding stays 255, a value the
    // mapping below cannot produce.
    const bool slot22 = TRKAPP_HasRequestOp22() != 0;
    m[13] = slot22 ? from_config : 0;
    m[14] = slot22 ? max_length : 0;
    m[15] = static_cast<uint8_t>(n);
    std::memcpy(m + 16, name, n);
    uint32_t coding = 255;
    if (slot22) {
        // The numbering differs on the two sides: 1, 2, 3 and 4 become 1, 4, 2 and 3, and other
        // codings become 0.
        switch (TRKAPP_GetNameCoding()) {
            case 1: coding = 1; break;
            case 2: coding = 4; break;
            case 3: coding = 2; break;
            case 4: coding = 3; break;
            default: coding = 0; break;
        }
    }
    be::Put32(m + 48, coding);
    OS_PostMessage(OS_TASK_PERS, h);
    TRKAPP_CallRequestOp22(name);
    // The network view is requested when the caller asks for it, the option is on and request
    // operation 5 exists; if one of these is lacking, the report is the whole effect.
    if (registerFlag != 0 && TRKAPP_IsNetOption812() && TRKAPP_HasRequestOp5() != 0) TRKAPP_RequestNetworkView();
}

void TRKAPP_SetCallViewFromRequest(const TRKAPP_CallRequest* request) {
    const uint32_t kind = request->type;
    const bool known = kind <= 5 || kind == 7 || (kind >= 10 && kind <= 13);
    // An unlisted type stops with a fatal error before the old view is touched.
    if (!known) SYSERR_Fatal(kErrRequestKind, kind, SYSERR_HERE());
    ClearView();
    v.other = TRK_PackedAddress{request->address.trunked.format, request->address.trunked.value};
    v.attributes = AttributesOf(request->flags);
    if ((request->flags & 0x40u) != 0) v.attributes |= kAttrRequest40;
    if ((TRKAPP_GetCurrentRequestExtension() & 1u) != 0) v.attributes |= kAttrData;
    if (kind == 10) v.attributes |= kAttrKind10;
    // Type 1 is shown by its formatted address and drops to kind 2 when there is none. Other types
    // are kind 2 from the start.
    v.kind = kind == 1 ? 1 : 2;
    if (v.kind == 1 && TRKAPP_FormatPartyAddress(v.other, v.address, sizeof v.address) == 0) v.kind = 2;
    UTIL_StrCopyBounded(v.party, request->dialled, sizeof v.party);
}

void TRKAPP_UpdateCallViewForRequest(const TRKAPP_CallRequest* request) { TRKAPP_SetCallViewFromRequest(request); }

// ======== queries

bool TRKAPP_IsIndividualCallActive(void) {
    // Needs both bits, and AttributesOf sets bit 4 only along with bit 5. Call flags 0x0140
    // therefore qualify and 0x0040 do not.
    return TRKAPP_GetCallPhase() != 0 && (v.attributes & (kAttrBit4 | kAttrBit5)) == (kAttrBit4 | kAttrBit5);
}

bool TRKAPP_HasCallAttributeBit0(void) { return (v.attributes & kAttrIncoming) != 0; }

// Class 4 means the talkgroup bit is set while the two class bits below it are clear.
bool TRKAPP_IsAttributeClass4(void) { return (v.attributes >> 1 & 7u) == 4; }

uint32_t TRKAPP_GetViewKind(void) { return v.kind; }

void TRKAPP_GetOtherParty(uint8_t* out) {
    // Writes two big-endian words, so the buffer must hold 8 bytes.
    be::Put32(out, v.other.format);
    be::Put32(out + 4, v.other.value);
}

uint32_t TRKAPP_GetCallViewAttributes(void) { return v.attributes; }

uint32_t TRKAPP_GetCallViewAttributeClass(void) { return v.attributes >> 1 & 7u; }

uint32_t TRKAPP_GetCallViewKind(void) { return v.kind; }

void TRKAPP_SetCallBackDisable(uint8_t value) { v.call_back_disable = value; }

void TRKAPP_SetCallBackKind(uint8_t value) { v.call_back_kind = value; }

// ======== call records

void TRKAPP_RecordCallState(const uint8_t* view) {
    // The view record is read by fixed offsets, which have to match the places where BuildView and
    // PostView write these fields.
    const uint32_t state = be::Get32(view + 12);
    const uint8_t* block = view + 16;
    const uint16_t flags = be::Get16(view + 264);
    const uint32_t record_class = be::Get32(view + 268);
    // A record that is already pending is neither refilled nor sent here, but the steps and the
    // radio event below still follow.
    if (g_pending.taken == 0) {
        TakeRecord(kErrRecordTaken);
        FillRecord(block, flags, record_class, true);
        callrec::SetWord(g_pending.record, callrec::kState, state);
        if (state >= 1 && state <= 3) MarkCallUp();
        SendRecord();
    }
    // For a call with flag 6, reaching one of these states runs the PERS step and sets the call
    // flags to 1.
    static constexpr uint32_t kStepStates[] = {0, 6, 8, 10, 11, 12, 13, 14, 17, 20};
    bool step_state = false;
    for (uint32_t s : kStepStates) step_state = step_state || s == state;
    if (Bit(flags, 6) && step_state) {
        PersStepForCall();
        TRKAPP_SetCallFlags(1);
    }
    if (state == 1) PERS_TrunkedStep(0);
    RadioEvent e{0, 0};
    // Each state selects one pair for the radio event. States 9 and 17 share (1, 1), and a state
    // without a case, such as 0, sends (0, 0).
    switch (state) {
        case 1: e = {3, 0}; break;
        case 2: e = {1, 2}; break;
        case 3: e = {5, 0}; break;
        case 4: e = {1, 14}; break;
        case 5: e = {1, 3}; break;
        case 6: e = {7, 18}; break;
        case 7: e = {1, 12}; break;
        case 8: e = {1, 4}; break;
        case 10: e = {7, 21}; break;
        case 11: e = {7, 19}; break;
        case 12: e = {7, 20}; break;
        case 13: e = {7, 24}; break;
        case 14: e = {7, 23}; break;
        case 15: e = {1, 7}; break;
        case 16: e = {1, 8}; break;
        case 18: e = {1, 10}; break;
        case 19: e = {1, 11}; break;
        case 20: e = {7, 22}; break;
        case 9:
        case 17: e = {1, 1}; break;
        default: break;
    }
    SendRadioEvent(e);
}

void TRKAPP_RecordCallOutcome(const uint8_t* view) {
    const uint32_t outcome = be::Get32(view + 12);
    const uint8_t end_flag = view[16];
    const uint16_t flags = be::Get16(view + 264);
    if ((outcome == 1 || outcome == 2) && g_pending.taken != 0) {
        // The pending record's call has ended: the new call gets a record
        // of its own.
        SendRadioEvent({1, 5}, end_flag != 0 ? 8 : 0);
        g_pending.taken = 0;
    }
    if (g_pending.taken == 0) {
        TakeRecord(kErrOutcomeRecord);
        // Without a block the other party comes from the view state, and the record type is left
        // at 0.
        FillRecord(nullptr, flags, 0, false);
        callrec::SetWord(g_pending.record, callrec::kState, outcome);
        if (outcome == 1 || outcome == 2) MarkCallUp();
        SendRecord();
    }
    RadioEvent e{0, 0};
    // Outcomes 3 to 5 are the ones TRKAPP_ShowCallEnd posts for a call in phase 1. Reason 10, for
    // example, arrives as outcome 5 and leaves as (1, 4), the same pair that state 8 gives an
    // offered call.
    switch (outcome) {
        case 1: e = {5, 0}; break;
        case 2: e = {3, 0}; break;
        case 3: e = {7, 20}; break;
        case 4: e = {7, 19}; break;
        case 5: e = {1, 4}; break;
        default: break;
    }
    SendRadioEvent(e);
}

void TRKAPP_RecordCallEvent(const uint8_t* view) {
    const uint32_t event = be::Get32(view + 12);
    const uint16_t flags = be::Get16(view + 264);
    // Begins a record without filling or sending it. It stays taken through events 1, 2 and 4, and
    // from that TRKAPP_RecordCallOutcome sees that a new call is replacing one that was up.
    if (g_pending.taken == 0) TakeRecord(kErrEventRecord);
    if (Bit(flags, 6) && (event == 0 || event == 3 || event == 5)) {
        PersStepForCall();
        TRKAPP_SetCallFlags(1);
    }
    switch (event) {
        case 1:
        case 2: SendRadioEvent({2, 0}); break;
        // (1, 5) ends the call: its record is no longer pending.
        case 3:
            SendRadioEvent({1, 5});
            g_pending.taken = 0;
            break;
        case 4: break;
        case 5:
            SendRadioEvent({1, 5}, 9);
            g_pending.taken = 0;
            break;
        default: SendRadioEvent({0, 0}); break;
    }
}

void TRKAPP_CallViewsResetForTest(void) {
    v = View{};
    g_pending = Pending{};
    g_identity_reports = 0;
    g_identity_outcome = 0xFF;
}

uint32_t TRKAPP_IdentityReportsForTest(uint8_t* lastOutcome) {
    *lastOutcome = g_identity_outcome;
    return g_identity_reports;
}
}
