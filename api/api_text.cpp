// The text message resources.
#include "api/api_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/api_address.h"
#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/api_kinds.h"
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

// Text-message scheme kinds.
constexpr uint32_t kDmrUnit = 1;
constexpr uint32_t kDmrGroup = 2;
constexpr uint32_t kAnalogUnit = 3;
constexpr uint32_t kAnalogAll = 4;
constexpr uint32_t kP25All = 7;
constexpr uint32_t kMpt1327 = 8;
constexpr uint32_t kMpt1343 = 9;
constexpr uint32_t kNokiaAnn = 10;
constexpr uint32_t kDmrTier3 = 11;

constexpr uint32_t kKindNoTexts = 3;
constexpr uint32_t kKindStart = 11;
// An 11-entry list of 8 bytes each after 16 leading bytes is 16 + 88 = 104 bytes, exactly the size
// kTaken copies for API_MSG_TEXT_SCHEMES. A higher count would make OnTextSchemes read past its
// copy.
constexpr uint32_t kSchemeEntriesMax = 11;
constexpr uint32_t kIdTextMax = 10;
// Sized for the longest path HandleSendPost builds: 29 characters up to "id=", 10 digits of a
// 32-bit id and the terminator make 40.
constexpr uint32_t kLocationBytes = 40;
// Holds the longest dial string: "*2*" (3) + 118 text + "*" (1) + 14 party = 136 characters plus
// the terminator. Raising either part limit means checking this size, the length byte at m[21] and
// the room after offset 31.
constexpr uint32_t kDialStringBytes = 138;
constexpr uint32_t kDialTextMax = 118;
constexpr uint32_t kDialPartyMax = 14;
constexpr uint32_t kSendDestinationMax = 8;
constexpr uint32_t kImageSlots = 4;
// The pending record follows all ten slots: 4 + 10 * 184 = 1844, and 1844 + 184 = 2028 is
// API_TEXT_IMAGE_BYTES.
constexpr uint32_t kImagePending = kImageSlots + API_TEXT_STORE_MAX * API_TEXT_RECORD_BYTES;
constexpr DB_ParamId kOwnAddressText = 0x010904;
constexpr uint32_t kOwnAddressChars = 8;
constexpr uint32_t kModeDmr = 1;
constexpr uint32_t kModeAnalogOnly = 2;
constexpr uint32_t kResultAccepted = 11;
constexpr uint32_t kResultDialDelivered = 18;
constexpr uint32_t kReportKindText = 1;

// The values index State::resources and the rows in API_StartTextMessages, and serve as the fatal
// code in CheckResource, so the order here and in the rows must agree.
enum Resource { kRoot, kSend, kReceived, kLatest, kResourceCount };

// What the module remembers between requests and indications. The indication handlers fill in the
// channel facts; the CoAP handlers read them and change only the pending send.
struct State {
    COAP_Resource* resources[kResourceCount] = {};
    // The one send slot. It stays after the result arrives, so its state can still be read and its
    // id gives the next send its number.
    API_TextRecord pending{};
    // Owns heap copies of the received texts, oldest first, at most API_TEXT_STORE_MAX of them.
    UTIL_PtrArray* store = nullptr;
    API_TextRecord newest{};
    uint8_t stored_count = 0;
    uint32_t next_id = 1;
    // Changed only by OnTextSchemes; a channel change alone leaves it as it was.
    uint32_t kind = kKindStart;
    uint16_t channel = 0xFFFF;
    bool dmr_mode = false;
    uint32_t mode = 0;
    // Sender text for the schemes kDmrUnit, kDmrGroup and kAnalogUnit; the other schemes use
    // own_trunked, which arrives with the text limits.
    char own_unit[API_TEXT_UNIT_BYTES] = {};
    char own_trunked[API_TEXT_PARTY_BYTES] = {};
    // Zero until OnTextLimits reports a length, and while it is zero every POST to the send
    // resource is refused.
    uint8_t max_length = 0;
};
State g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

// A callback while the API is inactive, or for a resource that was not created, is treated as a
// broken program state and does not return.
void CheckResource(Resource r) {
    if (!API_IsActive() || g.resources[r] == nullptr) Fatal(r);
}

// Copies at most max_in characters from a field that need not be terminated, cuts to size - 1 and
// zeroes the rest, so the result is always terminated. With size 15 and "1234" it copies 4 bytes
// and clears 11. The size must be at least 1, because size - 1 is unsigned.
void CopyText(char* out, uint32_t size, const char* in, uint32_t max_in) {
    const uint32_t n = static_cast<uint32_t>(strnlen(in, max_in));
    const uint32_t take = n < size - 1 ? n : size - 1;
    std::memcpy(out, in, take);
    std::memset(out + take, 0, size - take);
}

// ---- schemes of the text system kinds

// The schemes listed by "text-msg/v0" for a kind.
API_TextSchemeList ListedSchemes(uint32_t kind) {
    switch (kind) {
        case 3: return {{}, 0};
        case 4: return {{kDmrUnit, kDmrGroup}, 2};
        case 5: return {{kMpt1327}, 1};
        case 6: return {{kMpt1343}, 1};
        case 7: return {{kNokiaAnn}, 1};
        case 8: return {{kDmrTier3}, 1};
        default: return {{kAnalogUnit}, 1};  // 9, 10 and any other
    }
}

// The schemes a "scheme=" query is matched against, in order.
API_TextSchemeList MatchedSchemes(uint32_t kind) {
    // Kind 10 is the one kind whose matched scheme differs from the listed one: the list gives
    // kAnalogUnit, the query is matched against kDmrUnit.
    if (kind == 10) return {{kDmrUnit}, 1};
    return ListedSchemes(kind);
}

// The query value compared with the name over the shorter of the two.
bool PrefixMatches(const uint8_t* value, uint32_t length, const char* name) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(name));
    return std::memcmp(value, name, length < n ? length : n) == 0;
}

// Works from the system kind of the channel the text came in on, not from g.kind, which follows
// the current channel. For kinds 4 and 10 the address word decides: 1 gives kDmrUnit, anything
// else kDmrGroup.
uint32_t ReceivedScheme(uint16_t channel, uint32_t unit_word) {
    switch (API_GetSystemKind(channel)) {
        case 4:
        case 10: return unit_word == 1 ? kDmrUnit : kDmrGroup;
        case 5: return kMpt1327;
        case 6: return kMpt1343;
        case 7: return kNokiaAnn;
        case 8: return kDmrTier3;
        case 3: return 0;
        default: return kAnalogUnit;
    }
}

// ---- settings image

void SaveImage() {
    auto* image = static_cast<uint8_t*>(OS_Malloc(API_TEXT_IMAGE_BYTES));
    std::memset(image, 0, API_TEXT_IMAGE_BYTES);
    // API_SaveTextStore is public and may run before the store exists; the image then holds no
    // received texts but still the pending record.
    const uint16_t count = g.store != nullptr ? UTIL_PtrArrayCount(g.store) : 0;
    image[0] = static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < count && i < API_TEXT_STORE_MAX; ++i) {
        API_EncodeTextRecord(static_cast<const API_TextRecord*>(UTIL_PtrArrayGet(g.store, i)),
                             image + kImageSlots + i * API_TEXT_RECORD_BYTES);
    }
    API_EncodeTextRecord(&g.pending, image + kImagePending);
    // If the storage cannot be opened, nothing is written and no error is reported; the state
    // remains in memory, and a later save writes it in full.
    if (NV_Begin()) {
        NV_WriteItem(API_TEXT_ITEM, image, API_TEXT_IMAGE_BYTES);
        NV_Commit(nullptr);
    }
    OS_Free(image);
}

// ---- answers

int32_t SetPayload(const COAP_Message* request, COAP_Message* response, API_EncodedPayload* payload,
                   uint32_t too_large_code) {
    const int32_t r = COAP_SetPayload(request, response, payload->data, payload->length, true);
    API_FreePayload(payload);
    // The response code is already set in this case, so it must not be overwritten through Answer.
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer answered 4.02
    if (r != COAP_OK) return Answer(response, too_large_code);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) {
        return Answer(response, too_large_code);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

// The "id=" query: false when absent. A value longer than the id area
// gives *known false (no such id).
bool QueryId(const COAP_Message* request, uint32_t* id, bool* known) {
    uint8_t length = 0;
    const uint8_t* value = COAP_GetQueryValue(request, "id=", &length);
    if (value == nullptr) return false;
    *known = length <= kIdTextMax;
    if (!*known) return true;
    char text[kIdTextMax + 1] = {};
    // The length check above keeps this within 10 bytes, and the zeroed eleventh byte ends the
    // text for strtoul. A value that does not start with a number becomes id 0.
    std::memcpy(text, value, length);
    *id = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    return true;
}

// The number is parsed from the leading digits, while the display text is kept as given. An empty
// or non-numeric text therefore gives number 0.
void PartyNumber(API_MessageParty* p, uint32_t scheme, const char* digits, const char* display) {
    *p = {};
    p->kind = scheme;
    p->table = API_PARTY_TABLE_TEXT;
    p->value_type = API_PARTY_VALUE_NUMBER;
    p->number = static_cast<uint32_t>(std::strtoul(digits, nullptr, 10));
    UTIL_StrCopyBounded(p->display, display, sizeof p->display);
}

void PartyText(API_MessageParty* p, uint32_t scheme, const char* text) {
    *p = {};
    p->kind = scheme;
    p->table = API_PARTY_TABLE_TEXT;
    p->value_type = API_PARTY_VALUE_TEXT;
    UTIL_StrCopyBounded(p->text, text, sizeof p->text);
    UTIL_StrCopyBounded(p->display, text, sizeof p->display);
}

// A group can receive a text but the sender is a single unit, so the "from" party of a kDmrGroup
// text is shown as kDmrUnit. Other schemes pass through.
uint32_t UnitScheme(uint32_t scheme) { return scheme == kDmrGroup ? kDmrUnit : scheme; }

int32_t AnswerMessage(const COAP_Message* request, COAP_Message* response, const API_TextMessageView& view) {
    API_EncodedPayload payload{};
    if (!API_EncodeTextMessage(&payload, &view)) return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
    return SetPayload(request, response, &payload, COAP_CODE_503_UNAVAILABLE);
}

// ---- requests to the radio application

void AddressBlock(uint8_t* m) {
    const uint8_t node = OS_GetLocalNodeId();
    m[8] = node;
    m[9] = API_SUB_ADDRESS;
    m[10] = node;
    m[11] = API_SUB_ADDRESS;
}

// A message built in place: its native header, then the big-endian body.
void Header(uint8_t* m, uint16_t length, uint16_t number) {
    // The header is copied in the processor's own byte order, unlike the body fields, which go
    // through be::Put16 and be::Put32.
    const OS_Message header{length, number, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &header, sizeof header);
}

void PostMessage(const uint8_t* m) { OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m)); }

// Builds the direct text request. DMR destinations travel as a number at offset 20; an analog one
// travels as up to 8 characters at offset 157 with its length at 26. For kAnalogUnit to "12345",
// the kind is 2, the length 5 and the number field stays 0.
void PostTextSend(const API_TextRecord& r) {
    uint8_t m[API_TEXT_SEND_BYTES] = {};
    Header(m, API_TEXT_SEND_BYTES, API_MSG_TEXT_SEND);
    AddressBlock(m);
    be::Put16(m + 12, r.channel);
    const bool numbered = r.scheme == kDmrUnit || r.scheme == kDmrGroup;
    const uint32_t kind = r.scheme == kDmrUnit || r.scheme == kAnalogUnit ? 2 : r.scheme == kDmrGroup ? 4 : 3;
    be::Put32(m + 16, kind);
    if (numbered) be::Put32(m + 20, static_cast<uint32_t>(std::strtoul(r.to, nullptr, 10)));
    // The text is sent with an explicit length and no terminator. At most 128 bytes from offset 28
    // end at 156, just before the destination at 157.
    const uint32_t text_length = static_cast<uint32_t>(strnlen(r.text, API_TEXT_MAX_LENGTH));
    be::Put16(m + 24, static_cast<uint16_t>(text_length));
    std::memcpy(m + 28, r.text, text_length);
    if (!numbered) {
        const uint32_t n = static_cast<uint32_t>(strnlen(r.to, kSendDestinationMax));
        be::Put16(m + 26, static_cast<uint16_t>(n));
        std::memcpy(m + 157, r.to, n);
    }
    PostMessage(m);
}

uint32_t NumberingPlan(uint32_t scheme) {
    switch (scheme) {
        case kMpt1327: return 5;
        case kMpt1343: return 6;
        case kNokiaAnn: return 7;
        case kDmrTier3: return 8;
        default: return 11;
    }
}

// Packs text and destination into one dial string. Text "HELLO" to "1234" becomes "*2*HELLO*1234",
// with 13 in the length byte.
void PostDialString(const API_TextRecord& r) {
    uint8_t m[API_DIAL_STRING_BYTES] = {};
    Header(m, API_DIAL_STRING_BYTES, API_MSG_DIAL_STRING);
    AddressBlock(m);
    be::Put16(m + 12, 0xFFFF);
    be::Put32(m + 16, NumberingPlan(r.scheme));
    // Only one byte is available, so the id is reduced to 0..254 and 255 never occurs; id 300 is
    // sent as 45.
    m[20] = static_cast<uint8_t>(r.id % 255);
    char dial[kDialStringBytes] = {};
    // The precisions cap both parts, so the result always fits the buffer and its length fits in
    // one byte. Text beyond 118 characters is dropped from the dial string, though the pending
    // record keeps it.
    const int n = std::snprintf(dial, sizeof dial, "*2*%.*s*%.*s", static_cast<int>(kDialTextMax), r.text,
                                static_cast<int>(kDialPartyMax), r.to);
    m[21] = static_cast<uint8_t>(n < 0 ? 0 : n);
    std::memcpy(m + 31, dial, sizeof dial);
    PostMessage(m);
}

// ---- resources

int32_t HandleRootGet(COAP_Message* request, COAP_Message* response) {
    uint8_t length = 0;
    const uint8_t* value = COAP_GetQueryValue(request, "scheme=", &length);
    if (value == nullptr) {
        // No text service is a valid answer here, so the client gets 2.05 with no payload. The
        // scheme query below answers 4.04 when the maximum length is zero.
        if (g.kind == kKindNoTexts || g.max_length == 0) return Answer(response, COAP_CODE_205_CONTENT);
        const API_TextSchemeList list = ListedSchemes(g.kind);
        API_EncodedPayload payload{};
        if (!API_EncodeTextSchemes(&payload, &list)) return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
        API_RunServiceStep();
        return SetPayload(request, response, &payload, COAP_CODE_503_UNAVAILABLE);
    }
    if (g.max_length == 0) return Answer(response, COAP_CODE_404_NOT_FOUND);
    const API_TextSchemeList matched = MatchedSchemes(g.kind);
    bool found = false;
    for (uint32_t i = 0; i < matched.count && !found; ++i) {
        found = PrefixMatches(value, length, API_TextSchemeName(matched.kinds[i]));
    }
    if (!found) return Answer(response, COAP_CODE_404_NOT_FOUND);
    const API_TextEncodingList encodings{API_TEXT_ENCODING_ASCII, g.max_length, 1};
    API_EncodedPayload payload{};
    if (!API_EncodeTextEncodings(&payload, &encodings)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    return SetPayload(request, response, &payload, COAP_CODE_503_UNAVAILABLE);
}

// Checks that no send is running, that texts are allowed and that the request decodes, then
// replaces the pending record and posts the request. The 2.01 answer only means it was handed on;
// the outcome comes later through OnTextDialAnswer or OnTextSendResult and is read with a GET on
// the returned location.
int32_t HandleSendPost(COAP_Message* request, COAP_Message* response) {
    // With a single slot, a second send would overwrite the record that the coming result belongs
    // to. The slot opens again once a result sets it to delivered or failed.
    if (g.pending.state == API_TEXT_IN_PROGRESS) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    if (g.kind == kKindNoTexts || g.max_length == 0) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    API_TextSendDecoded decoded{};
    if (!API_DecodeTextSendRequest(&decoded, request->payload, request->payload_length) || decoded.scheme == 0) {
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    // Rejects the scheme values 4 to 7 as destinations for a send.
    if (decoded.scheme >= kAnalogAll && decoded.scheme <= kP25All) return Answer(response, COAP_CODE_400_BAD_REQUEST);

    API_TextRecord r{};
    // The pending record is restored from settings, so numbering carries on from the last saved
    // send after a restart instead of starting again at 1.
    r.id = g.pending.id + 1;
    r.state = API_TEXT_IN_PROGRESS;
    UTIL_StrCopyBounded(r.to, decoded.value, sizeof r.to);
    const bool unit_schemes = decoded.scheme == kDmrUnit || decoded.scheme == kDmrGroup || decoded.scheme == kAnalogUnit;
    UTIL_StrCopyBounded(r.from, unit_schemes ? g.own_unit : g.own_trunked, sizeof r.from);
    // Cuts the text to what the channel allows: with a maximum length of 20, a 50-character text
    // keeps its first 20. The size never exceeds the buffer, because OnTextLimits caps max_length
    // at 128.
    CopyText(r.text, g.max_length + 1u, decoded.text, API_TEXT_MAX_LENGTH);
    r.encoding = decoded.ascii;
    r.channel = g.channel;
    r.scheme = decoded.scheme;
    g.pending = r;

    const bool dmr = decoded.scheme == kDmrUnit || decoded.scheme == kDmrGroup;
    // DMR schemes go out directly unless the channel is trunked, and kAnalogUnit always does. A
    // DMR send on a trunked channel, and every remaining scheme, goes as a dial string.
    if ((dmr && g.channel != API_CHANNEL_TRUNKED) || decoded.scheme == kAnalogUnit) {
        PostTextSend(g.pending);
    } else {
        PostDialString(g.pending);
    }

    char location[kLocationBytes];
    std::snprintf(location, sizeof location, "text-msg/v0/messages/send?id=%lu", static_cast<unsigned long>(r.id));
    if (COAP_AddLocationPath(response, location) != COAP_OK) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    return Answer(response, COAP_CODE_201_CREATED);
}

// Runs an answer builder for a notification, where there is no request, so the builder gets null.
// Only builders that read no query fit here. Returns 0 for a 2.05 answer and 1 for anything else.
int32_t NotifyWith(Resource r, int32_t (*build)(const COAP_Message*, COAP_Message*), COAP_Message* response) {
    CheckResource(r);
    build(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

void NotifyObservers(Resource r) {
    if (g.resources[r] == nullptr) return;
    if (COAP_NotifyObservers(g.resources[r]) != COAP_OK) Fatal(r);
}

// ---- indications (each in a call-message of its own)

uint8_t Byte(const uint8_t* m, uint32_t at) { return m[at]; }

// The payload is the copied message with its header, so offsets in this and the other handlers
// count from the start of the message, not of the body.
void OnTextLimits(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    const uint16_t length = be::Get16(m + 20);
    // The cap must come before the cast: a length of 300 would otherwise shrink to 44 in eight
    // bits. It also keeps texts within the record's buffer.
    g.max_length = static_cast<uint8_t>(length > API_TEXT_MAX_LENGTH ? API_TEXT_MAX_LENGTH : length);
    CopyText(g.own_trunked, sizeof g.own_trunked, reinterpret_cast<const char*>(m + 25), API_TEXT_PARTY_BYTES - 1);
}

void OnTextDialAnswer(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    // Results carry the sub-address that AddressBlock put in the request; those meant for another
    // requester are ignored.
    if (Byte(m, 9) != API_SUB_ADDRESS) return;
    const uint32_t result = be::Get32(m + 16);
    // Acceptance is an intermediate answer, so the send stays in progress and the slot stays taken
    // until a final result.
    if (result == kResultAccepted) return;
    g.pending.state = result == kResultDialDelivered ? API_TEXT_DELIVERED : API_TEXT_FAILED;
    SaveImage();
}

// Sets the text system kind. In DMR mode the list is ignored and the channel decides; otherwise
// the first entry whose second word is 1 supplies the kind, and kKindStart stays when none does.
// It relies on the mode and channel from the latest OnTextChannel.
void OnTextSchemes(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    const uint32_t count = Byte(m, 12);
    if (count > kSchemeEntriesMax) Fatal(count);
    if (g.dmr_mode) {
        g.kind = API_SetTextKindFromChannel();
        return;
    }
    g.kind = kKindStart;
    for (uint32_t i = 0; i < count; ++i) {
        if (be::Get32(m + 16 + i * 8 + 4) == 1) {
            g.kind = be::Get32(m + 16 + i * 8);
            break;
        }
    }
}

void OnTextSendResult(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    if (Byte(m, 9) != API_SUB_ADDRESS || be::Get32(m + 12) != kReportKindText) return;
    const uint32_t result = be::Get32(m + 16);
    if (result == 3 || result == 4) {
        g.pending.state = API_TEXT_DELIVERED;
    } else if (result == 5) {
        g.pending.state = API_TEXT_FAILED;
    } else {
        // Other results are not final: the state stays as it is and nothing is written to storage.
        return;
    }
    SaveImage();
}

void ReadOwnUnitText() {
    // Cleared first, so each early return below leaves an empty text and not the one of the
    // previous channel.
    std::memset(g.own_unit, 0, sizeof g.own_unit);
    if (g.mode == kModeDmr) {
        std::snprintf(g.own_unit, sizeof g.own_unit, "%u", static_cast<unsigned>(DB_GetParam015501Value(g.channel)));
        return;
    }
    // The channel's configured own address text, for linked kinds other
    // than 5..7.
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, kOwnAddressText, 0)) return;
    // The linked kind is looked up only for a real channel; trunked and "no channel yet" (0xFFFF)
    // count as 0 and so go on to read the address text.
    const uint8_t linked = g.channel == API_CHANNEL_TRUNKED || g.channel == 0xFFFF ? 0 : DB_GetLinkedKind(g.channel);
    if (linked >= 5 && linked <= 7) return;
    uint8_t text[kOwnAddressChars] = {};
    const uint32_t n = DB_ReadBytes(nullptr, kOwnAddressText, 0, kOwnAddressChars, 0, text, 0);
    // Stops at the first zero byte or after 8 characters, which leaves the ninth byte of own_unit
    // as the terminator.
    for (uint32_t i = 0; i < n && i < kOwnAddressChars && text[i] != 0; ++i) g.own_unit[i] = static_cast<char>(text[i]);
}

void OnTextChannel(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    g.channel = be::Get16(m + 12);
    g.mode = be::Get32(m + 16);
    g.dmr_mode = g.mode == kModeDmr;
    if (g.mode != kModeAnalogOnly) ReadOwnUnitText();
}

// Turns one received text into a record, makes it the newest, stores a copy, saves and then
// notifies. Observers come last because their answers are built from g.store and g.newest.
void OnTextReceived(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    // Continues from the newest record, which may have been restored at start: after a stored id
    // of 41 the next text gets 42. With no earlier text, next_id keeps its initial 1.
    if (g.newest.state == API_TEXT_RECEIVED) g.next_id = g.newest.id + 1;
    API_TextRecord r{};
    r.id = g.next_id;
    r.state = API_TEXT_RECEIVED;
    r.unit_word = be::Get32(m + 12);
    CopyText(r.text, sizeof r.text, reinterpret_cast<const char*>(m + 22), API_TEXT_MAX_LENGTH);
    // The sender and destination texts are 9-byte fields (8 characters).
    CopyText(r.from, sizeof r.from, reinterpret_cast<const char*>(m + 151), API_TEXT_UNIT_BYTES);
    CopyText(r.to, sizeof r.to, reinterpret_cast<const char*>(m + 160), API_TEXT_UNIT_BYTES);
    r.encoding = 1;
    r.channel = be::Get16(m + 170);
    r.scheme = ReceivedScheme(r.channel, r.unit_word);
    g.newest = r;
    if (g.stored_count < API_TEXT_STORE_MAX) ++g.stored_count;
    // The oldest text is removed before the new one is added, so the array never grows beyond ten.
    // Popping hands the record back, and it must be freed here.
    if (UTIL_PtrArrayCount(g.store) >= API_TEXT_STORE_MAX) OS_Free(UTIL_PtrArrayPopFirst(g.store));
    auto* copy = static_cast<API_TextRecord*>(OS_Malloc(sizeof(API_TextRecord)));
    *copy = r;
    UTIL_PtrArrayAdd(g.store, copy);
    SaveImage();
    NotifyObservers(kReceived);
    NotifyObservers(kLatest);
    API_RunServiceStep();
}

// One indication the module follows. The size is both the minimum length accepted and the number
// of bytes copied, so it must cover every offset the handler reads; OnTextReceived, for example,
// reads up to byte 171 of 172.
struct Taken {
    uint16_t number;
    uint16_t size;
    OS_CallFunction* handler;
};
constexpr Taken kTaken[] = {
    {API_MSG_TEXT_LIMITS, 180, OnTextLimits},     {API_MSG_DIAL_ANSWER, 20, OnTextDialAnswer},
    {API_MSG_TEXT_SCHEMES, 104, OnTextSchemes},   {API_MSG_SEND_RESULT, 116, OnTextSendResult},
    {API_MSG_TEXT_CHANNEL, 32, OnTextChannel},    {API_MSG_TEXT_RECEIVED, 172, OnTextReceived},
};

void FreeRecord(void* item) { OS_Free(item); }

}  // namespace

extern "C" {

// Call once per start: a resource that already exists is fatal (info 0), as is one that cannot be
// created (info 1). The store must exist before API_LoadTextStore, which adds the saved records to
// it.
void API_StartTextMessages(void) {
    struct Row {
        const char* path;
        uint16_t methods;
        COAP_Handler* handler;
        COAP_Notifier* notifier;
    };
    const Row rows[kResourceCount] = {
        {"text-msg/v0", COAP_ALLOW_GET, API_HandleTextRoot, nullptr},
        {"text-msg/v0/messages/send", COAP_ALLOW_GET | COAP_ALLOW_POST, API_HandleTextSend, nullptr},
        {"text-msg/v0/messages/received", COAP_ALLOW_GET, API_HandleTextReceived, API_NotifyTextReceived},
        {"text-msg/v0/messages/received/latest", COAP_ALLOW_GET, API_HandleTextLatest, API_NotifyTextLatest},
    };
    for (uint32_t i = 0; i < kResourceCount; ++i) {
        if (g.resources[i] != nullptr) Fatal(i, 0);
        const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, rows[i].methods, 0};
        g.resources[i] = COAP_CreateResource(rows[i].path, nullptr, &options, rows[i].handler, rows[i].notifier, 0);
        if (g.resources[i] == nullptr) Fatal(i, 1);
    }
    g.store = UTIL_PtrArrayCreate(API_TEXT_STORE_MAX);
    UTIL_PtrArraySetDestructor(g.store, FreeRecord);
    API_LoadTextStore();
}

void API_TextListener(OS_Message* msg) {
    // Nothing to follow before the API has started.
    if (msg == nullptr || !API_IsActive()) return;
    for (const Taken& t : kTaken) {
        if (msg->number != t.number) continue;
        // A message too short for its handler is dropped, since the copy and the handler's fixed
        // offsets would read past its end. Extra bytes in a longer one are left out.
        if (msg->length < t.size) return;
        // The handler does not run here: it gets its own copy in a call to the "PERS task", so the
        // module's state is changed there and not in the listener's context.
        void* copy = OS_AllocCallMsg(OS_TASK_PERS, t.handler, t.size);
        std::memcpy(copy, msg, t.size);
        OS_SendCallMsg(OS_TASK_PERS);
        return;
    }
}

int32_t API_HandleTextRoot(COAP_Message* request, COAP_Message* response) {
    CheckResource(kRoot);
    if (request->code != COAP_METHOD_GET) Fatal(request->code);
    return HandleRootGet(request, response);
}

int32_t API_HandleTextSend(COAP_Message* request, COAP_Message* response) {
    CheckResource(kSend);
    if (request->code == COAP_METHOD_GET) return API_TextSendStateGet(request, response);
    if (request->code == COAP_METHOD_POST) return HandleSendPost(request, response);
    Fatal(request->code);
}

int32_t API_HandleTextReceived(COAP_Message* request, COAP_Message* response) {
    CheckResource(kReceived);
    if (request->code != COAP_METHOD_GET) Fatal(request->code);
    uint32_t id = 0;
    bool known = true;
    // One path serves both answers: no "id=" returns the list of ids, an "id=" returns that text.
    if (!QueryId(request, &id, &known)) return API_TextListGet(request, response);
    if (!known) return Answer(response, COAP_CODE_404_NOT_FOUND);
    return API_TextRecordGet(request, response, id);
}

int32_t API_HandleTextLatest(COAP_Message* request, COAP_Message* response) {
    CheckResource(kLatest);
    if (request->code != COAP_METHOD_GET) Fatal(request->code);
    return API_TextLatestGet(request, response);
}

int32_t API_NotifyTextReceived(COAP_Observer*, COAP_Message* response) {
    return NotifyWith(kReceived, API_TextListGet, response);
}

int32_t API_NotifyTextLatest(COAP_Observer*, COAP_Message* response) {
    return NotifyWith(kLatest, API_TextLatestGet, response);
}

int32_t API_TextListGet(const COAP_Message* request, COAP_Message* response) {
    API_IdListValue ids{};
    const uint16_t count = UTIL_PtrArrayCount(g.store);
    // Ids come out oldest first, the order in which OnTextReceived adds records.
    for (uint32_t i = 0; i < count && i < API_ID_LIST_MAX; ++i) {
        ids.ids[ids.count++] = static_cast<const API_TextRecord*>(UTIL_PtrArrayGet(g.store, i))->id;
    }
    API_EncodedPayload payload{};
    if (!API_EncodeIdList(&payload, &ids)) return Answer(response, COAP_CODE_500_INTERNAL_ERROR);
    return SetPayload(request, response, &payload, COAP_CODE_503_UNAVAILABLE);
}

int32_t API_TextLatestGet(const COAP_Message* request, COAP_Message* response) {
    API_IdListValue ids{};
    // With nothing received the list is empty, which is still a normal 2.05 answer and not 4.04.
    if (g.stored_count != 0) ids.ids[ids.count++] = g.newest.id;
    API_EncodedPayload payload{};
    if (!API_EncodeIdList(&payload, &ids)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    return SetPayload(request, response, &payload, COAP_CODE_503_UNAVAILABLE);
}

int32_t API_TextRecordGet(const COAP_Message* request, COAP_Message* response, uint32_t id) {
    const API_TextRecord* r = nullptr;
    const uint16_t count = UTIL_PtrArrayCount(g.store);
    for (uint32_t i = 0; i < count && r == nullptr; ++i) {
        const auto* item = static_cast<const API_TextRecord*>(UTIL_PtrArrayGet(g.store, i));
        if (item->id == id) r = item;
    }
    if (r == nullptr) return Answer(response, COAP_CODE_404_NOT_FOUND);
    API_TextMessageView view{};
    view.state = API_TEXT_RECEIVED;
    UTIL_StrCopyBounded(view.text, r->text, sizeof view.text);
    // A received text without a destination was meant for this radio, so it is shown as "self".
    if (r->to[0] == '\0') {
        PartyText(&view.to, r->scheme, "self");
    } else {
        PartyNumber(&view.to, r->scheme, r->to, r->to);
    }
    const uint32_t from_scheme = UnitScheme(r->scheme);
    // Only on a trunked channel does a missing sender become "Out of fleet"; elsewhere an empty
    // sender is shown as number 0 with an empty display text.
    if (r->from[0] == '\0' && r->channel == API_CHANNEL_TRUNKED) {
        PartyText(&view.from, from_scheme, "Out of fleet");
    } else {
        PartyNumber(&view.from, from_scheme, r->from, r->from);
    }
    return AnswerMessage(request, response, view);
}

int32_t API_TextSendStateGet(const COAP_Message* request, COAP_Message* response) {
    uint32_t id = 0;
    bool known = true;
    if (!QueryId(request, &id, &known)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    // Only the latest send can be queried. After a new POST the previous id answers 4.04, as does
    // any id while nothing was ever sent.
    if (!known || id != g.pending.id || g.pending.state == API_TEXT_NONE) {
        return Answer(response, COAP_CODE_404_NOT_FOUND);
    }
    API_TextMessageView view{};
    view.state = g.pending.state;
    UTIL_StrCopyBounded(view.text, g.pending.text, sizeof view.text);
    PartyNumber(&view.to, g.pending.scheme, g.pending.to, g.pending.to);
    PartyText(&view.from, UnitScheme(g.pending.scheme), "self");
    return AnswerMessage(request, response, view);
}

// Rebuilds the store, the newest text and the pending send from the image. It appends to g.store,
// so it expects an empty one, as API_StartTextMessages provides.
void API_LoadTextStore(void) {
    auto* image = static_cast<uint8_t*>(OS_Malloc(API_TEXT_IMAGE_BYTES));
    NV_ReadItem(API_TEXT_ITEM, image, API_TEXT_IMAGE_BYTES);
    // The stored count is capped so that a larger value cannot lead the loop beyond the ten slots.
    const uint32_t count = image[0] < API_TEXT_STORE_MAX ? image[0] : API_TEXT_STORE_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        auto* r = static_cast<API_TextRecord*>(OS_Malloc(sizeof(API_TextRecord)));
        API_DecodeTextRecord(image + kImageSlots + i * API_TEXT_RECORD_BYTES, r);
        UTIL_PtrArrayAdd(g.store, r);
    }
    g.stored_count = static_cast<uint8_t>(count);
    // Records are saved oldest first, so the last one is the newest; OnTextReceived takes the next
    // id from it.
    if (count > 0) g.newest = *static_cast<const API_TextRecord*>(UTIL_PtrArrayGet(g.store, count - 1));
    API_DecodeTextRecord(image + kImagePending, &g.pending);
    // A send interrupted by a restart counts as failed.
    if (g.pending.state == API_TEXT_IN_PROGRESS || g.pending.state == API_TEXT_QUEUED) {
        // An unfinished send can be in the image because a received text saves the pending record
        // too. Left in progress it would block every new send, as its result will not come any
        // more.
        g.pending.state = API_TEXT_FAILED;
    }
    OS_Free(image);
}

void API_SaveTextStore(void) { SaveImage(); }

void API_ReloadTextConfig(void) {
    if (g.mode != kModeAnalogOnly) ReadOwnUnitText();
}

// Only computes the kind; OnTextSchemes stores it. The checks run left to right, so the linked
// kind is read only for a real channel with the database loaded.
uint32_t API_SetTextKindFromChannel(void) {
    const bool dmr = g.channel != API_CHANNEL_TRUNKED && g.channel != 0xFFFF && DB_IsLoaded(1) &&
                     DB_GetLinkedKind(g.channel) == 6;
    return dmr ? 4 : kKindNoTexts;
}

// Defines the stored layout, which API_DecodeTextRecord must mirror offset by offset. Texts sit at
// 8, 23 and 38 with 15, 15 and 129 bytes; the gaps at 167 and 174 keep the numbers aligned and
// stay zero. Moving a field makes images already in storage read wrongly.
void API_EncodeTextRecord(const API_TextRecord* r, uint8_t* out) {
    std::memset(out, 0, API_TEXT_RECORD_BYTES);
    be::Put32(out + 0, r->id);
    be::Put32(out + 4, r->state);
    CopyText(reinterpret_cast<char*>(out + 8), API_TEXT_PARTY_BYTES, r->to, API_TEXT_PARTY_BYTES);
    CopyText(reinterpret_cast<char*>(out + 23), API_TEXT_PARTY_BYTES, r->from, API_TEXT_PARTY_BYTES);
    CopyText(reinterpret_cast<char*>(out + 38), API_TEXT_MAX_LENGTH + 1, r->text, API_TEXT_MAX_LENGTH + 1);
    be::Put32(out + 168, r->encoding);
    be::Put16(out + 172, r->channel);
    be::Put32(out + 176, r->scheme);
    be::Put32(out + 180, r->unit_word);
}

void API_DecodeTextRecord(const uint8_t* in, API_TextRecord* r) {
    *r = {};
    r->id = be::Get32(in + 0);
    r->state = be::Get32(in + 4);
    // CopyText ends each text within its buffer even when the stored bytes hold no terminator.
    CopyText(r->to, sizeof r->to, reinterpret_cast<const char*>(in + 8), API_TEXT_PARTY_BYTES);
    CopyText(r->from, sizeof r->from, reinterpret_cast<const char*>(in + 23), API_TEXT_PARTY_BYTES);
    CopyText(r->text, sizeof r->text, reinterpret_cast<const char*>(in + 38), API_TEXT_MAX_LENGTH + 1);
    r->encoding = be::Get32(in + 168);
    r->channel = be::Get16(in + 172);
    r->scheme = be::Get32(in + 176);
    r->unit_word = be::Get32(in + 180);
}

const API_TextRecord* API_GetPendingText(void) { return &g.pending; }
uint32_t API_GetTextSystemKind(void) { return g.kind; }
uint32_t API_GetTextMaxLength(void) { return g.max_length; }
const char* API_GetOwnUnitText(void) { return g.own_unit; }
uint32_t API_GetStoredTextCount(void) { return g.stored_count; }

void API_TextResetForTest(void) {
    if (g.store != nullptr) {
        UTIL_PtrArrayClear(g.store, true);
        UTIL_PtrArrayDestroy(g.store);
    }
    // Brings back the starting values, such as next_id 1 and channel 0xFFFF. With the resource
    // pointers null again, API_StartTextMessages passes its check for existing resources.
    g = State{};
}
}
