// The status message resources.
#include "api/api_status.h"

#include <cstdio>
#include <cstring>

#include <pb_decode.h>
#include <pb_encode.h>

#include "api/api_address.h"
#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/api_kinds.h"
#include "api/api_text.h"
#include "api/proto/status.pb.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"
#include "system/util_text.h"

namespace {

// Status scheme indexes.
constexpr uint32_t kP25Unit = 0;
constexpr uint32_t kP25Group = 1;
constexpr uint32_t kDmrUnit = 2;
constexpr uint32_t kDmrGroup = 3;
constexpr uint32_t kMpt1327 = 4;
constexpr uint32_t kMpt1343 = 5;
constexpr uint32_t kNokiaAnn = 6;
constexpr uint32_t kDmrTier3 = 7;
constexpr uint32_t kNone = API_STATUS_SCHEME_NONE;

// Indexed by the scheme constants above, so the order must follow their values: 0 gives
// "p25-unit", 7 gives "dmr-tier3". The same texts are listed by the root resource and matched
// against the prefix of a send destination. kNone has no entry here and must not be used as an
// index.
constexpr const char* kSchemeNames[] = {
    "p25-unit", "p25-group", "dmr-unit", "dmr-group", "mpt-1327", "mpt-1343", "nokia-ann", "dmr-tier3",
};

// Characters of a party number kept in a record. The code also writes a terminator at index 14, so
// the party field needs at least 15 bytes.
constexpr uint32_t kPartyMax = 14;
constexpr uint32_t kLocationBytes = 80;
// Returned by LowestStatus and HighestStatus for a channel without status messages, so 255 cannot
// serve as a real bound.
constexpr uint32_t kNoRange = 255;
// Offset of the first record in the stored image. Byte 0 holds the record count, and bytes 1 to 3
// stay zero.
constexpr uint32_t kStoreSlots = 4;
constexpr uint32_t kResultAccepted = 11;
constexpr uint32_t kResultDelivered = 19;
constexpr uint32_t kRecordKindStatus = 8;
// The record kind of a call record 0x1C13: record offset 16 (where the
// status transaction writes 8), the record following the 12-byte head of
// the request (message header and address block).
constexpr uint32_t kCallRecordKindAt = 12 + 16;
constexpr uint32_t kEventKindFailed = 7;

// Indexes both State::resources and the row table in API_StartStatusMessages; the two must keep
// this order.
enum Resource { kRoot, kSend, kReceived, kLatest, kResourceCount };

struct State {
    COAP_Resource* resources[kResourceCount] = {};
    // The one outgoing message, either under way or last finished. A new send overwrites it.
    API_StatusRecord pending{};
    // Received messages, oldest first. The array owns its heap-allocated records.
    UTIL_PtrArray* store = nullptr;
};
State g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

// Stops the system when a handler or notifier runs before the API is active or before its resource
// was created. The resource index is the reported code.
void CheckResource(Resource r) {
    if (!API_IsActive() || g.resources[r] == nullptr) Fatal(r);
}

// ---- schemes of the system kinds

struct Schemes {
    // Indexes into kSchemeNames. Entries past listed_count are filler: their 0 would otherwise
    // read as "p25-unit".
    uint32_t listed[2];
    uint32_t listed_count;
    uint32_t accepted_count;  // the first of the listed ones
};

// Kind 10 lists both DMR schemes but accepts just the first, so "dmr-group" is shown to clients
// there and still refused as a send destination. An unknown kind gives zero counts, which makes
// the list empty and refuses each destination.
Schemes SchemesOf(uint32_t kind) {
    switch (kind) {
        case 3: return {{kP25Unit, kP25Group}, 2, 2};
        case 4: return {{kDmrUnit, kDmrGroup}, 2, 2};
        case 5: return {{kMpt1327, 0}, 1, 1};
        case 6: return {{kMpt1343, 0}, 1, 1};
        case 7: return {{kNokiaAnn, 0}, 1, 1};
        case 8: return {{kDmrTier3, 0}, 1, 1};
        case 10: return {{kDmrUnit, kDmrGroup}, 2, 1};
        default: return {{0, 0}, 0, 0};
    }
}

// Party type 2 marks a group. It matters for the P25 and DMR kinds, which have separate unit and
// group schemes; the other known kinds have one scheme for both.
uint32_t ReceivedScheme(uint32_t kind, uint32_t party_type) {
    const bool group = party_type == 2;
    switch (kind) {
        case 3: return group ? kP25Group : kP25Unit;
        case 4:
        case 10: return group ? kDmrGroup : kDmrUnit;
        case 5: return kMpt1327;
        case 6: return kMpt1343;
        case 7: return kNokiaAnn;
        case 8: return kDmrTier3;
        default: return kNone;
    }
}

// A sender is shown as a unit even when the message went to a group, so a group scheme is turned
// into its unit counterpart for the "from" party. Other schemes pass unchanged.
uint32_t UnitScheme(uint32_t scheme) {
    if (scheme == kP25Group) return kP25Unit;
    if (scheme == kDmrGroup) return kDmrUnit;
    return scheme;
}

// Plan number put into a dial string. Both P25 schemes, the DMR group scheme and kNone share the
// default 11.
uint32_t NumberingPlan(uint32_t scheme) {
    switch (scheme) {
        case kDmrUnit: return 10;
        case kMpt1327: return 5;
        case kMpt1343: return 6;
        case kNokiaAnn: return 7;
        case kDmrTier3: return 8;
        default: return 11;
    }
}

// ---- channel facts
bool HasStatusMessages(uint16_t channel) { return DB_IsLoaded(1) && DB_GetLinkedFlag011546(channel) != 0; }
// The linked database value is used as the inclusive lower bound of the status numbers, whatever
// its accessor is called.
uint32_t LowestStatus(uint16_t channel) { return HasStatusMessages(channel) ? DB_IsLinkedKind5(channel) : kNoRange; }
uint32_t HighestStatus(uint16_t channel) { return HasStatusMessages(channel) ? DB_GetLinkedCapacity(channel) : kNoRange; }

// ---- payloads

bool EncodeSchemeNames(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    // Callback for a repeated string field: nanopb leaves the tag to the callback, so one is
    // written before each name. Two listed schemes give two tag and string pairs; an empty list
    // writes nothing and still succeeds.
    const auto* s = static_cast<const Schemes*>(*arg);
    for (uint32_t i = 0; i < s->listed_count; ++i) {
        const char* name = kSchemeNames[s->listed[i]];
        if (!pb_encode_tag_for_field(stream, field)) return false;
        if (!pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(name), std::strlen(name))) return false;
    }
    return true;
}

// Backing storage for the encode callbacks of one party. The message keeps pointers into it, so it
// must stay in place, neither moved nor copied, until encoding has finished.
struct PartyArgs {
    API_SizedString display;
    API_SizedString address;
    char address_text[API_SCHEME_ADDRESS_BYTES];
};

// Fills a party with its kind, its display text and the address formed from that text and the
// scheme. The display text is referenced, not copied, so it too must outlive the encoding.
void BuildParty(VoiceParty* out, PartyArgs* args, uint32_t kind, const char* display, uint32_t scheme) {
    *out = VoiceParty_init_zero;
    out->has_kind = true;
    out->kind = static_cast<int32_t>(kind);
    args->display = {display, static_cast<uint32_t>(std::strlen(display))};
    out->display.funcs.encode = API_EncodeOptionalString;
    out->display.arg = &args->display;
    // Emptied first so that the strlen below finds a terminated, empty text if the formatter
    // writes nothing for this display and scheme.
    args->address_text[0] = '\0';
    API_FormatSchemeAddress(display, scheme, args->address_text);
    args->address = {args->address_text, static_cast<uint32_t>(std::strlen(args->address_text))};
    out->addresses.funcs.encode = API_EncodeOptionalString;
    out->addresses.arg = &args->address;
}

// Consumes the encoded payload: it is released right after the layer has taken it, on success and
// failure alike, so callers must not touch it afterwards. A failure other than a bad option is
// answered with the code the caller chose. The request may be null, as it is when a notifier
// builds the response.
int32_t SetPayload(const COAP_Message* request, COAP_Message* response, API_EncodedPayload* payload,
                   uint32_t too_large_code) {
    const int32_t r = COAP_SetPayload(request, response, payload->data, payload->length, true);
    API_FreePayload(payload);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer answered 4.02
    if (r != COAP_OK) return Answer(response, too_large_code);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) return Answer(response, too_large_code);
    return Answer(response, COAP_CODE_205_CONTENT);
}

// Builds the full message answer shared by the outgoing and the received resource. The sender's
// kind is fixed at 1, while the destination's kind comes from the caller. A message that cannot be
// encoded is fatal here, unlike in the list answers, which return an error code.
int32_t AnswerMessage(const COAP_Message* request, COAP_Message* response, uint32_t state, uint32_t status,
                      uint32_t to_kind, const char* to_display, uint32_t to_scheme, const char* from_display,
                      uint32_t from_scheme) {
    StatusMessage msg = StatusMessage_init_zero;
    msg.has_state = true;
    msg.state = static_cast<int32_t>(state);
    msg.has_status = true;
    msg.status = status;
    // Both must live in this frame until API_EncodeToHeap returns, because msg points into them.
    PartyArgs to{}, from{};
    msg.has_to = true;
    BuildParty(&msg.to, &to, to_kind, to_display, to_scheme);
    msg.has_from = true;
    BuildParty(&msg.from, &from, 1, from_display, from_scheme);
    API_EncodedPayload payload{};
    if (!API_EncodeToHeap(&payload, &msg, StatusMessage_fields)) Fatal(0, 1);
    return SetPayload(request, response, &payload, COAP_CODE_503_UNAVAILABLE);
}

int32_t AnswerIds(const COAP_Message* request, COAP_Message* response, const API_IdListValue& ids) {
    API_EncodedPayload payload{};
    if (!API_EncodeIdList(&payload, &ids)) return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
    return SetPayload(request, response, &payload, COAP_CODE_503_UNAVAILABLE);
}

// Returns false when the query has no "id=" and leaves *id untouched. The value is parsed by its
// length and needs no terminator.
bool QueryId(const COAP_Message* request, uint32_t* id) {
    uint8_t length = 0;
    const uint8_t* value = COAP_GetQueryValue(request, "id=", &length);
    if (value == nullptr) return false;
    *id = COAP_ParseDecimal(reinterpret_cast<const char*>(value), length);
    return true;
}

// ---- settings

void SaveStore() {
    // The image has a fixed size and starts as zeros, so slots beyond the count are written as
    // zeros instead of stack remains.
    uint8_t image[API_STATUS_STORE_BYTES] = {};
    const uint16_t count = UTIL_PtrArrayCount(g.store);
    image[0] = static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < count && i < API_STATUS_STORE_MAX; ++i) {
        API_EncodeStatusRecord(static_cast<const API_StatusRecord*>(UTIL_PtrArrayGet(g.store, i)),
                               image + kStoreSlots + i * API_STATUS_RECORD_BYTES);
    }
    // If storage cannot be opened nothing is written; the store in memory stays valid and the next
    // received message tries again.
    if (!NV_Begin()) return;
    NV_WriteItem(API_STATUS_STORE_ITEM, image, sizeof image);
    NV_Commit(nullptr);
}

// The final state has to be set before saving, because API_SavePendingStatus stops the system on a
// queued or in-progress record.
void Finish(uint32_t state) {
    g.pending.state = state;
    API_SavePendingStatus();
}

// ---- requests

void AddressBlock(uint8_t* m) {
    // Bytes 8 to 11 hold two pairs of node and sub-address, both naming the API itself. The
    // indication handlers below accept a message only if its byte 9 is this same sub-address.
    const uint8_t node = OS_GetLocalNodeId();
    m[8] = node;
    m[9] = API_SUB_ADDRESS;
    m[10] = node;
    m[11] = API_SUB_ADDRESS;
}

// Sends on a channel that is not trunked. The destination travels as a number: digits "1234"
// become the 32-bit value 1234 at byte 20.
void ForwardStatusRequest(const API_StatusRecord& r, const char* digits) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(API_STATUS_REQUEST_BYTES));
    // The fields leave gaps at bytes 18, 19 and 25; clearing the block keeps old heap contents out
    // of the message.
    std::memset(m, 0, API_STATUS_REQUEST_BYTES);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = API_STATUS_REQUEST_BYTES;
    h->number = API_MSG_STATUS_REQUEST;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    AddressBlock(m);
    be::Put32(m + 12, API_STATUS_REQUESTER);
    be::Put16(m + 16, r.channel);
    be::Put32(m + 20, COAP_ParseDecimal(digits, static_cast<uint32_t>(std::strlen(digits))));
    // Tells a group destination (1) from a unit (0), as the number alone does not show it.
    m[24] = r.scheme == kP25Group || r.scheme == kDmrGroup ? 1 : 0;
    be::Put16(m + 26, r.status);
    OS_ForwardMessage(OS_TASK_PERS, API_MSG_STATUS_REQUEST, h);
}

// Sends on the trunked channel by dialling a string instead of making a status request. Status 5
// to "1234" is dialled as "*05*1234", with length 8 at byte 21 and the text from byte 31.
void PostDialString(const API_StatusRecord& r, const char* digits) {
    uint8_t m[API_DIAL_STRING_BYTES] = {};
    const OS_Message header{API_DIAL_STRING_BYTES, API_MSG_DIAL_STRING, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &header, sizeof header);
    AddressBlock(m);
    be::Put16(m + 12, r.channel);
    be::Put32(m + 16, NumberingPlan(r.scheme));
    // One-byte tag made from the id, which OnStatusDialAnswer compares with byte 12 of the answer.
    // Id 300 gives 300 % 255 = 45, so the modulus must be the same in both places.
    m[20] = static_cast<uint8_t>(r.id % 255);
    char dial[API_DIAL_DIGITS_BYTES] = {};
    const int n = std::snprintf(dial, sizeof dial, "*0%u*%s", static_cast<unsigned>(r.status), digits);
    m[21] = static_cast<uint8_t>(n < 0 ? 0 : n > 255 ? 255 : n);
    std::memcpy(m + 31, dial, sizeof dial);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// ---- handlers

int32_t HandleRootGet(COAP_Message* request, COAP_Message* response) {
    const uint16_t channel = CP_GetCurrentChannel();
    // A channel without status messages is not an error: the client gets 2.05 with no payload.
    if (!HasStatusMessages(channel)) return Answer(response, COAP_CODE_205_CONTENT);
    const Schemes schemes = SchemesOf(API_GetSystemKind(channel));
    uint8_t length = 0;
    const uint8_t* value = COAP_GetQueryValue(request, "scheme=", &length);
    // Without "scheme=" the answer lists the scheme names of the current channel's system kind;
    // with it, the answer is the range of status numbers.
    if (value == nullptr) {
        StatusSchemes msg = StatusSchemes_init_zero;
        msg.schemes.funcs.encode = EncodeSchemeNames;
        msg.schemes.arg = const_cast<Schemes*>(&schemes);
        API_EncodedPayload payload{};
        if (!API_EncodeToHeap(&payload, &msg, StatusSchemes_fields)) return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
        return SetPayload(request, response, &payload, COAP_CODE_500_INTERNAL_ERROR);
    }
    bool found = false;
    for (uint32_t i = 0; i < schemes.listed_count && !found; ++i) {
        const char* name = kSchemeNames[schemes.listed[i]];
        const uint32_t n = static_cast<uint32_t>(std::strlen(name));
        // Compares over the shorter of the two lengths, since the query value comes with a length
        // and not a terminator. "scheme=p25" is therefore found through "p25-unit".
        found = std::memcmp(value, name, length < n ? length : n) == 0;
    }
    if (!found) return Answer(response, COAP_CODE_205_CONTENT);
    // The range belongs to the channel, so each listed scheme gets the same bounds; the scheme in
    // the query just has to be a listed one.
    const uint32_t lowest = LowestStatus(channel);
    const uint32_t highest = HighestStatus(channel);
    // The channel was already found to have status messages, so the "no range" value at this point
    // means inconsistent data and is fatal.
    if (lowest == kNoRange || highest == kNoRange) Fatal(lowest, highest);
    StatusRange range = StatusRange_init_zero;
    range.has_lowest = range.has_highest = true;
    range.lowest = lowest;
    range.highest = highest;
    API_EncodedPayload payload{};
    if (!API_EncodeToHeap(&payload, &range, StatusRange_fields)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    return SetPayload(request, response, &payload, COAP_CODE_500_INTERNAL_ERROR);
}

int32_t HandleSendPost(COAP_Message* request, COAP_Message* response) {
    // One send at a time: there is a single pending record, and a second request would overwrite
    // the id and state that the outcome handlers still need.
    if (g.pending.state == API_STATUS_IN_PROGRESS || g.pending.state == API_STATUS_QUEUED) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    char destination[API_STATUS_DESTINATION_MAX + 1] = {};
    uint32_t status = 0;
    if (!API_DecodeStatusSendRequest(request->payload, request->payload_length, destination, &status)) {
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    const uint16_t channel = CP_GetCurrentChannel();
    // Both bounds are allowed values. The order of the tests matters: the bounds are meaningful
    // only once the channel is known to have status messages.
    if (!HasStatusMessages(channel) || status < LowestStatus(channel) || status > HighestStatus(channel)) {
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    // Splits the destination in place at its first colon: "dmr-unit:1234" leaves "dmr-unit" in
    // destination and "1234" at colon + 1.
    char* colon = std::strchr(destination, ':');
    if (colon == nullptr) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    *colon = '\0';
    const Schemes schemes = SchemesOf(API_GetSystemKind(channel));
    uint32_t scheme = kNone;
    // Searches the accepted schemes and not the whole listed set. Here the whole name must match,
    // unlike in the root query.
    for (uint32_t i = 0; i < schemes.accepted_count; ++i) {
        if (std::strcmp(destination, kSchemeNames[schemes.listed[i]]) == 0) scheme = schemes.listed[i];
    }
    char digits[API_DIAL_DIGITS_BYTES] = {};
    // Last check before the pending record changes, so a request refused up to here leaves the
    // previous send readable.
    if (scheme == kNone || !API_CopyDialDigits(colon + 1, digits)) return Answer(response, COAP_CODE_400_BAD_REQUEST);

    API_StatusRecord r{};
    // Continues from the previous send. Finished sends are stored, so after a restart the
    // numbering goes on from the record read back at start.
    r.id = g.pending.id + 1;
    r.state = API_STATUS_QUEUED;
    // The record keeps the first 14 digits, with zeros filling a shorter number. The request
    // itself is built from the full digits and not from this copy.
    std::memcpy(r.party, digits, kPartyMax);
    r.party[kPartyMax] = '\0';
    // Left at 0 for a send: API_StatusPartyKind takes the kind from a P25 or DMR scheme, and
    // reports 0 for the others.
    r.party_type = 0;
    r.number = DB_GetParam015501Value(channel);
    r.status = static_cast<uint8_t>(status);
    r.channel = channel;
    r.scheme = scheme;
    // The record must be in place before the request leaves, because the outcome handlers test its
    // queued state and id.
    g.pending = r;
    if (channel == API_CHANNEL_TRUNKED) {
        PostDialString(r, digits);
    } else {
        ForwardStatusRequest(r, digits);
    }
    char location[kLocationBytes];
    // Points the client at the resource to poll for the outcome; id 7 gives
    // "status-msg/v0/messages/send?id=7".
    std::snprintf(location, sizeof location, "status-msg/v0/messages/send?id=%lu", static_cast<unsigned long>(r.id));
    if (COAP_AddLocationPath(response, location) != COAP_OK) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    return Answer(response, COAP_CODE_201_CREATED);
}

int32_t HandleSendGet(COAP_Message* request, COAP_Message* response) {
    uint32_t id = 0;
    if (!QueryId(request, &id)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    // The latest send alone can be read. An older id, or a record still in the "none" state, gives
    // 4.04.
    if (id != g.pending.id || g.pending.state == API_STATUS_NONE) return Answer(response, COAP_CODE_404_NOT_FOUND);
    return AnswerMessage(request, response, g.pending.state, g.pending.status, API_StatusPartyKind(&g.pending),
                         g.pending.party, g.pending.scheme, "self", UnitScheme(g.pending.scheme));
}

void NotifyObservers(Resource r) {
    // An observer notification that the layer refuses is treated as fatal; the index tells which
    // resource it was.
    if (COAP_NotifyObservers(g.resources[r]) != COAP_OK) Fatal(r, 2);
}

// ---- indications

void OnStatusRadioEvent(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    // Only events for the API's own sub-address: another requester's
    // outcome must not finish the pending send.
    if (m[9] != API_SUB_ADDRESS) return;
    // A radio event counts only after OnStatusCallRecord or an accepted dial answer has moved the
    // send on; while it is still queued, the event is ignored.
    if (g.pending.state != API_STATUS_IN_PROGRESS) return;
    const uint32_t kind = be::Get32(m + 12);
    const uint32_t sub_code = be::Get32(m + 16);
    // Failure is tested first, so kind 7 with sub-code 8 is a failure even though sub-code 8 alone
    // means delivered. Codes matching neither test leave the send in progress.
    if (kind == kEventKindFailed || sub_code == 26) {
        Finish(API_STATUS_FAILED);
    } else if (sub_code == 8 || sub_code == 29) {
        Finish(API_STATUS_DELIVERED);
    }
}

// Moves a queued send to in progress once its call record appears. The state is not stored, as a
// send under way must not be saved.
void OnStatusCallRecord(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    if (m[9] != API_SUB_ADDRESS) return;
    if (be::Get32(m + kCallRecordKindAt) == kRecordKindStatus && g.pending.state == API_STATUS_QUEUED) {
        g.pending.state = API_STATUS_IN_PROGRESS;
    }
}

// Follows a dialled send through two answers. The first must carry the send's tag: 11 moves it to
// in progress and another result fails it. The second ends it: 19 means delivered, anything else
// failed. So 11 then 19 is delivered, while 19 as the first answer is a failure.
void OnStatusDialAnswer(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    if (m[9] != API_SUB_ADDRESS) return;
    const uint32_t result = be::Get32(m + 16);
    if (g.pending.state == API_STATUS_QUEUED) {
        if (m[12] != g.pending.id % 255) return;
        if (result == kResultAccepted) {
            g.pending.state = API_STATUS_IN_PROGRESS;
        } else {
            Finish(API_STATUS_FAILED);
        }
    } else if (g.pending.state == API_STATUS_IN_PROGRESS) {
        Finish(result == kResultDelivered ? API_STATUS_DELIVERED : API_STATUS_FAILED);
    }
}

// Turns a received message into a record, stores it and tells the observers. The radio fields are
// read at fixed byte positions of the copied indication.
void OnStatusReceived(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    API_StatusRecord r{};
    const API_StatusRecord* newest = static_cast<const API_StatusRecord*>(UTIL_PtrArrayLast(g.store));
    // One more than the newest stored id, or 0 when the store is empty. It is taken before the
    // record is added, which may drop the oldest one.
    r.id = newest != nullptr ? newest->id + 1 : 0;
    r.state = API_STATUS_RECEIVED;
    std::memcpy(r.party, m + 30, kPartyMax);
    r.party[kPartyMax] = '\0';
    r.party_type = be::Get32(m + 48);
    const uint16_t length = be::Get16(m + 28);
    // The sender's number is decimal text at bytes 13 to 27. The limit of 15 keeps a larger length
    // from running into the length field at byte 28.
    r.number = COAP_ParseDecimal(reinterpret_cast<const char*>(m + 13), length < 15 ? length : 15);
    r.status = m[12];
    r.channel = be::Get16(m + 52);
    // Uses the channel the message arrived on, which need not be the current one.
    r.scheme = ReceivedScheme(API_GetSystemKind(r.channel), r.party_type);
    // Added and saved before the notifications, because the notifiers build their payload from the
    // store and must find the new record there.
    API_AddStatusRecord(&r);
    API_SaveStatusStore();
    NotifyObservers(kReceived);
    NotifyObservers(kLatest);
    API_RunServiceStep();
}

struct Taken {
    uint16_t number;
    // Both the shortest length accepted and the number of bytes copied, so it must cover the
    // highest offset the handler reads. OnStatusReceived, for example, reads up to byte 53 of its
    // 56.
    uint16_t size;
    OS_CallFunction* handler;
};
constexpr Taken kTaken[] = {
    {API_MSG_RADIO_EVENT, 32, OnStatusRadioEvent},
    {API_MSG_CALL_RECORD, 632, OnStatusCallRecord},
    {API_MSG_DIAL_ANSWER, 20, OnStatusDialAnswer},
    {API_MSG_STATUS_RECEIVED, 56, OnStatusReceived},
};

void FreeRecord(void* item) { OS_Free(item); }

}  // namespace

extern "C" {

// Creates the resources, then restores the last finished send and the received messages. Must run
// once: a resource that already exists is fatal.
void API_StartStatusMessages(void) {
    struct Row {
        const char* path;
        uint16_t methods;
        COAP_Handler* handler;
        COAP_Notifier* notifier;
    };
    // Rows follow the Resource enum. The two "received" resources have a notifier, because
    // OnStatusReceived announces changes on them; the root and the send resource have none.
    const Row rows[kResourceCount] = {
        {"status-msg/v0", COAP_ALLOW_GET, API_HandleStatusRoot, nullptr},
        {"status-msg/v0/messages/send", COAP_ALLOW_GET | COAP_ALLOW_POST, API_HandleStatusSend, nullptr},
        {"status-msg/v0/messages/received", COAP_ALLOW_GET, API_HandleStatusReceived, API_NotifyStatusReceived},
        {"status-msg/v0/messages/received/latest", COAP_ALLOW_GET, API_HandleStatusLatest, API_NotifyStatusLatest},
    };
    for (uint32_t i = 0; i < kResourceCount; ++i) {
        if (g.resources[i] != nullptr) Fatal(i, 0);
        const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, rows[i].methods, 0};
        g.resources[i] = COAP_CreateResource(rows[i].path, nullptr, &options, rows[i].handler, rows[i].notifier, 0);
        if (g.resources[i] == nullptr) Fatal(i, 1);
    }
    uint8_t image[API_STATUS_RECORD_BYTES] = {};
    // A record is stored only in a finished state, so a send that was under way at a restart does
    // not come back to block new ones.
    if (NV_ReadItem(API_STATUS_PENDING_ITEM, image, sizeof image)) {
        API_DecodeStatusRecord(image, &g.pending);
    } else {
        g.pending = API_StatusRecord{};
        g.pending.channel = 0xFFFF;
        g.pending.scheme = kNone;
    }
    API_LoadStatusStore();
}

// Copies the indications named in kTaken into call-messages, so that the handlers run in the "PERS
// task" on their own copy and not on the listener's message. Other messages are ignored.
void API_StatusListener(OS_Message* msg) {
    // Nothing to follow before the API has started.
    if (msg == nullptr || !API_IsActive()) return;
    for (const Taken& t : kTaken) {
        if (msg->number != t.number) continue;
        // A shorter message is dropped, since the copy below reads the full t.size bytes.
        if (msg->length < t.size) return;
        void* copy = OS_AllocCallMsg(OS_TASK_PERS, t.handler, t.size);
        std::memcpy(copy, msg, t.size);
        OS_SendCallMsg(OS_TASK_PERS);
        return;
    }
}

int32_t API_HandleStatusRoot(COAP_Message* request, COAP_Message* response) {
    CheckResource(kRoot);
    // The resource is registered for GET alone, so another method arriving here is an internal
    // error and not a client's mistake.
    if (request->code != COAP_METHOD_GET) Fatal(request->code);
    return HandleRootGet(request, response);
}

int32_t API_HandleStatusSend(COAP_Message* request, COAP_Message* response) {
    CheckResource(kSend);
    if (request->code == COAP_METHOD_GET) return HandleSendGet(request, response);
    if (request->code == COAP_METHOD_POST) return HandleSendPost(request, response);
    Fatal(request->code);
}

// One path serves two answers: with "id=" the stored message, without it the list of stored ids.
int32_t API_HandleStatusReceived(COAP_Message* request, COAP_Message* response) {
    CheckResource(kReceived);
    if (request->code != COAP_METHOD_GET) Fatal(request->code);
    uint32_t id = 0;
    if (!QueryId(request, &id)) return API_StatusListGet(request, response);
    return API_StatusRecordGet(request, response, id);
}

int32_t API_HandleStatusLatest(COAP_Message* request, COAP_Message* response) {
    CheckResource(kLatest);
    if (request->code != COAP_METHOD_GET) Fatal(request->code);
    return API_StatusLatestGet(request, response);
}

// Builds the notification with the same code as a GET, passing no request. Returns 0 when the
// content was set and 1 for another response code.
int32_t API_NotifyStatusReceived(COAP_Observer*, COAP_Message* response) {
    CheckResource(kReceived);
    API_StatusListGet(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

int32_t API_NotifyStatusLatest(COAP_Observer*, COAP_Message* response) {
    CheckResource(kLatest);
    API_StatusLatestGet(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

// Lists the ids oldest first, up to API_ID_LIST_MAX. An empty store still goes through the encoder
// with a count of 0, unlike the latest resource, which then answers without a payload.
int32_t API_StatusListGet(const COAP_Message* request, COAP_Message* response) {
    API_IdListValue ids{};
    const uint16_t count = UTIL_PtrArrayCount(g.store);
    for (uint32_t i = 0; i < count && i < API_ID_LIST_MAX; ++i) {
        ids.ids[ids.count++] = static_cast<const API_StatusRecord*>(UTIL_PtrArrayGet(g.store, i))->id;
    }
    return AnswerIds(request, response, ids);
}

int32_t API_StatusLatestGet(const COAP_Message* request, COAP_Message* response) {
    const auto* newest = static_cast<const API_StatusRecord*>(UTIL_PtrArrayLast(g.store));
    if (newest == nullptr) return Answer(response, COAP_CODE_205_CONTENT);
    API_IdListValue ids{};
    ids.ids[ids.count++] = newest->id;
    return AnswerIds(request, response, ids);
}

// Finds a stored message by id; one that has been dropped from the store gives 4.04. The record is
// used in place and stays owned by the store.
int32_t API_StatusRecordGet(const COAP_Message* request, COAP_Message* response, uint32_t id) {
    const API_StatusRecord* r = nullptr;
    const uint16_t count = UTIL_PtrArrayCount(g.store);
    for (uint32_t i = 0; i < count && r == nullptr; ++i) {
        const auto* item = static_cast<const API_StatusRecord*>(UTIL_PtrArrayGet(g.store, i));
        if (item->id == id) r = item;
    }
    if (r == nullptr) return Answer(response, COAP_CODE_404_NOT_FOUND);
    // On the trunked channel an empty destination is shown as the radio itself; elsewhere the
    // empty text is kept.
    const char* to = r->party[0] == '\0' && r->channel == API_CHANNEL_TRUNKED ? "self" : r->party;
    char from[16];
    // On the trunked channel, number 0 is shown as a text instead of "0". The 16 bytes hold that
    // text as well as the ten digits of the largest 32-bit number.
    if (r->number == 0 && r->channel == API_CHANNEL_TRUNKED) {
        UTIL_StrCopyBounded(from, "Out of fleet", sizeof from);
    } else {
        std::snprintf(from, sizeof from, "%u", static_cast<unsigned>(r->number));
    }
    return AnswerMessage(request, response, r->state, r->status, API_StatusPartyKind(r), to, r->scheme, from,
                         UnitScheme(r->scheme));
}

bool API_DecodeStatusSendRequest(const uint8_t* data, uint32_t length, char* destination, uint32_t* status) {
    // The string callback is not run when the field is absent, so the text is emptied first;
    // HandleSendPost then refuses it for having no colon.
    destination[0] = '\0';
    API_StringBuffer buffer{destination, API_STATUS_DESTINATION_MAX};
    StatusSendRequest msg = StatusSendRequest_init_zero;
    msg.destination.funcs.decode = API_DecodeString;
    msg.destination.arg = &buffer;
    pb_istream_t stream = pb_istream_from_buffer(data, length);
    // Presence is checked separately because status 0 can be a real value. On failure *status is
    // not written.
    if (!pb_decode(&stream, StatusSendRequest_fields, &msg) || !msg.has_status) return false;
    *status = msg.status;
    return true;
}

// Stores a heap copy, so the caller keeps its own record. When the store is full the oldest record
// is removed and freed first, which keeps the count within API_STATUS_STORE_MAX.
void API_AddStatusRecord(const API_StatusRecord* record) {
    if (UTIL_PtrArrayCount(g.store) >= API_STATUS_STORE_MAX) OS_Free(UTIL_PtrArrayPopFirst(g.store));
    auto* copy = static_cast<API_StatusRecord*>(OS_Malloc(sizeof(API_StatusRecord)));
    *copy = *record;
    UTIL_PtrArrayAdd(g.store, copy);
}

// Creates the array and refills it from storage in the saved order, oldest first. It replaces
// g.store without releasing an earlier array, so it belongs to the start sequence.
void API_LoadStatusStore(void) {
    g.store = UTIL_PtrArrayCreate(API_STATUS_STORE_MAX);
    UTIL_PtrArraySetDestructor(g.store, FreeRecord);
    // Starts as zeros so that an item that cannot be read leaves a count of 0 and an empty store.
    uint8_t image[API_STATUS_STORE_BYTES] = {};
    NV_ReadItem(API_STATUS_STORE_ITEM, image, sizeof image);
    // Limits the stored count to the slots the image has, so the loop cannot read past its end.
    const uint32_t count = image[0] < API_STATUS_STORE_MAX ? image[0] : API_STATUS_STORE_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        API_StatusRecord r{};
        API_DecodeStatusRecord(image + kStoreSlots + i * API_STATUS_RECORD_BYTES, &r);
        API_AddStatusRecord(&r);
    }
}

void API_SaveStatusStore(void) { SaveStore(); }

void API_SavePendingStatus(void) {
    // Only finished states may reach storage: an unfinished one read back after a restart would
    // make HandleSendPost answer 5.03 with no outcome left to clear it.
    if (g.pending.state == API_STATUS_IN_PROGRESS || g.pending.state == API_STATUS_QUEUED) Fatal(g.pending.state);
    uint8_t image[API_STATUS_RECORD_BYTES];
    API_EncodeStatusRecord(&g.pending, image);
    if (!NV_Begin()) return;
    NV_WriteItem(API_STATUS_PENDING_ITEM, image, sizeof image);
    NV_Commit(nullptr);
}

// P25 and DMR schemes tell unit (1) from group (2) by themselves. For the others the party type
// decides, and a type other than 1 or 2 gives 0.
uint32_t API_StatusPartyKind(const API_StatusRecord* record) {
    if (record->scheme == kP25Unit || record->scheme == kDmrUnit) return 1;
    if (record->scheme == kP25Group || record->scheme == kDmrGroup) return 2;
    return record->party_type == 1 ? 1 : record->party_type == 2 ? 2 : 0;
}

// Fixed layout of a stored record, used for the pending item and for each store slot.
// API_DecodeStatusRecord reads the same offsets, so both must change together, and a changed
// layout misreads records already stored.
void API_EncodeStatusRecord(const API_StatusRecord* r, uint8_t* out) {
    std::memset(out, 0, API_STATUS_RECORD_BYTES);
    be::Put32(out + 0, r->id);
    be::Put32(out + 4, r->state);
    // Copies up to the terminator; the cleared buffer supplies the zeros after it, so equal
    // records give equal images.
    std::memcpy(out + 8, r->party, strnlen(r->party, kPartyMax));
    be::Put32(out + 24, r->party_type);
    be::Put32(out + 28, r->number);
    out[32] = r->status;
    be::Put16(out + 34, r->channel);
    be::Put32(out + 36, r->scheme);
}

void API_DecodeStatusRecord(const uint8_t* in, API_StatusRecord* r) {
    *r = {};
    r->id = be::Get32(in + 0);
    r->state = be::Get32(in + 4);
    std::memcpy(r->party, in + 8, kPartyMax);
    // A 14-character number is stored without a terminator, so one is added here.
    r->party[kPartyMax] = '\0';
    r->party_type = be::Get32(in + 24);
    r->number = be::Get32(in + 28);
    r->status = in[32];
    r->channel = be::Get16(in + 34);
    r->scheme = be::Get32(in + 36);
}

const API_StatusRecord* API_GetPendingStatus(void) { return &g.pending; }
// Gives 0 before the store has been created, so it can be called before the start.
uint32_t API_GetStoredStatusCount(void) { return g.store != nullptr ? UTIL_PtrArrayCount(g.store) : 0; }

void API_StatusResetForTest(void) {
    if (g.store != nullptr) {
        UTIL_PtrArrayClear(g.store, true);
        UTIL_PtrArrayDestroy(g.store);
    }
    // Also clears the resource pointers, so that API_StartStatusMessages can run again without
    // stopping on existing resources.
    g = State{};
}
}
