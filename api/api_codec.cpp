// The messaging payload codec.
#include "api/api_codec.h"

#include <cstdio>
#include <cstring>

#include <pb_decode.h>
#include <pb_encode.h>

#include "api/api_address.h"
#include "api/proto/messaging.pb.h"
#include "api/proto/party.pb.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Translates between plain records and protobuf bytes with nanopb. An encoder fills a message
// struct whose variable-length fields hold a callback and a pointer to its argument, then passes
// it to API_EncodeToHeap, which runs the callbacks once to measure and again to write. A decoder
// does the reverse: DecodeFrom walks the input and the callbacks store into the caller's record.
// The arguments are bare pointers to locals or caller data, so these must stay alive until the
// encode or decode call returns. Misuse such as a null output ends in Fatal, while malformed
// protobuf input gives false.
constexpr uint32_t kDestinationCapacity = 27;
constexpr uint32_t kEncodingCapacity = 10;
constexpr uint32_t kPartyUnit = 1;
constexpr uint32_t kPartyGroup = 2;
constexpr uint32_t kPartyAll = 3;

[[noreturn]] void Fatal(uint32_t code) { SYSERR_Fatal(code, 0, SYSERR_CALLER()); }

void EncodeTag(pb_ostream_t* stream, const pb_field_t* field) {
    // Sizes are computed before the buffer is written, so a tag never runs short.
    if (!pb_encode_tag_for_field(stream, field)) Fatal(0);
}

bool DecodeFrom(const uint8_t* data, uint32_t length, const pb_msgdesc_t* fields, void* message) {
    pb_istream_t stream = pb_istream_from_buffer(data, length);
    return pb_decode(&stream, fields, message);
}

// Folds the kinds of the two party tables into three general ones. The same number means different
// things per table: kind 3 is kPartyAll in the identity table but kPartyUnit in the other branch,
// which serves any table that is not the identity one. Unknown kinds give 0.
uint32_t PartyKind(const API_MessageParty& p) {
    if (p.table == API_PARTY_TABLE_IDENTITY) {
        switch (p.kind) {
            case 2: case 7: case 10: return kPartyGroup;
            case 1: case 6: case 9: return kPartyUnit;
            case 3: case 4: case 5: case 8: return kPartyAll;
            default: return 0;
        }
    }
    switch (p.kind) {
        case 1: case 3: case 5: case 8: case 9: case 10: case 11: return kPartyUnit;
        case 4: case 7: return kPartyAll;
        case 2: case 6: return kPartyGroup;
        default: return 0;
    }
}

// True for exactly those kinds that PartyKind maps to a unit or a group; the "all" kinds are
// addressed by their scheme name alone. A kind added to one function needs its counterpart in the
// other.
bool KindCarriesValue(uint32_t table, uint32_t kind) {
    if (table == API_PARTY_TABLE_IDENTITY) {
        return kind == 1 || kind == 2 || kind == 6 || kind == 7 || kind == 9 || kind == 10;
    }
    return kind != 0 && kind != 4 && kind != 7 && kind <= 11;
}

// The party encoder's arguments live beside the message record while it is
// encoded.
struct PartyEncoder {
    API_SizedString display;
};

// Leaves pointers in out to both enc and party, so neither may move or go out of scope before the
// message is encoded. The display text is measured with strlen and must therefore be terminated.
void BuildPartyEncoder(VoiceParty* out, PartyEncoder* enc, const API_MessageParty* party) {
    *out = VoiceParty_init_zero;
    if (party->table != API_PARTY_TABLE_NONE) {
        out->has_kind = true;
        out->kind = static_cast<int32_t>(PartyKind(*party));
    }
    enc->display = {party->display, static_cast<uint32_t>(std::strlen(party->display))};
    out->display.funcs.encode = API_EncodeOptionalString;
    out->display.arg = &enc->display;
    out->addresses.funcs.encode = API_EncodeMessageAddress;
    // The cast only satisfies nanopb's untyped argument; API_EncodeMessageAddress reads the party
    // and does not change it.
    out->addresses.arg = const_cast<API_MessageParty*>(party);
}

}  // namespace

extern "C" {

// Callbacks run in both passes, so each must produce the same bytes every time it is called. On
// failure out stays empty; on success it owns the buffer until API_FreePayload.
bool API_EncodeToHeap(API_EncodedPayload* out, const void* message, const pb_msgdesc_t* fields) {
    if (out == nullptr || message == nullptr || fields == nullptr) Fatal(0);
    out->data = nullptr;
    out->length = 0;
    size_t size = 0;
    // Fails when a callback refuses its data, for instance a scheme kind without a name, before
    // any memory is taken.
    if (!pb_get_encoded_size(&size, fields, message)) return false;
    // An empty message still gets a buffer of its own (one byte, length 0).
    auto* buffer = static_cast<uint8_t*>(OS_Malloc(size == 0 ? 1 : static_cast<uint32_t>(size)));
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
    // The second pass has to fill the buffer exactly; a different size means the passes disagreed,
    // and the buffer is given back.
    if (!pb_encode(&stream, fields, message) || stream.bytes_written != size) {
        OS_Free(buffer);
        return false;
    }
    out->data = buffer;
    out->length = static_cast<uint32_t>(size);
    return true;
}

void API_FreePayload(API_EncodedPayload* payload) {
    if (payload == nullptr) return;
    OS_Free(payload->data);
    // Cleared so that the record no longer points to the released block.
    payload->data = nullptr;
    payload->length = 0;
}

bool API_EncodeId(API_EncodedPayload* out, uint32_t id) {
    Id msg = Id_init_zero;
    // Marks the field as present, so an id of 0 is written too instead of being left out.
    msg.has_id = true;
    msg.id = id;
    return API_EncodeToHeap(out, &msg, Id_fields);
}

bool API_DecodeId(uint8_t* out, const uint8_t* data, uint32_t length) {
    Id msg = Id_init_zero;
    const bool ok = DecodeFrom(data, length, Id_fields, &msg);
    // When the field is missing the function still returns true and leaves out untouched, so the
    // caller has to preset it. Larger ids are cut: 261 is stored as 5.
    if (ok && msg.has_id) *out = static_cast<uint8_t>(msg.id);
    return ok;
}

bool API_EncodeIdList(API_EncodedPayload* out, const API_IdListValue* value) {
    IdList msg = IdList_init_zero;
    msg.ids.funcs.encode = API_EncodeIdsField;
    msg.ids.arg = const_cast<API_IdListValue*>(value);
    return API_EncodeToHeap(out, &msg, IdList_fields);
}

bool API_DecodeIdList(API_IdListValue* out, const uint8_t* data, uint32_t length) {
    *out = {};
    if (data == nullptr || length == 0) return false;
    IdList msg = IdList_init_zero;
    msg.ids.funcs.decode = API_DecodeIdsField;
    // The callback appends at out->count, which is why out is cleared before decoding starts.
    msg.ids.arg = out;
    return DecodeFrom(data, length, IdList_fields, &msg);
}

bool API_EncodeTextSchemes(API_EncodedPayload* out, const API_TextSchemeList* list) {
    TextSchemes msg = TextSchemes_init_zero;
    msg.schemes.funcs.encode = API_EncodeTextSchemesField;
    msg.schemes.arg = const_cast<API_TextSchemeList*>(list);
    return API_EncodeToHeap(out, &msg, TextSchemes_fields);
}

bool API_EncodeTextEncodings(API_EncodedPayload* out, const API_TextEncodingList* list) {
    TextEncodings msg = TextEncodings_init_zero;
    msg.encodings.funcs.encode = API_EncodeTextEncodingsField;
    msg.encodings.arg = const_cast<API_TextEncodingList*>(list);
    return API_EncodeToHeap(out, &msg, TextEncodings_fields);
}

// Splits the destination into scheme and value, checks both and copies the value. The scheme is
// stored only after all checks have passed, whereas out->text may already be filled when the
// result is false.
bool API_DecodeTextSendRequest(API_TextSendDecoded* out, const uint8_t* data, uint32_t length) {
    *out = {};
    if (data == nullptr || length == 0) return true;
    // One byte longer than the capacity, as API_DecodeBytes clears capacity + 1 bytes. An absent
    // field never reaches its callback and leaves the zeroed array: a missing destination then
    // fails for want of a colon, and a missing encoding counts as not ASCII.
    char destination[kDestinationCapacity + 1] = {};
    char encoding[kEncodingCapacity + 1] = {};
    API_ByteArea dest_area{destination, kDestinationCapacity};
    API_ByteArea text_area{out->text, API_SEND_TEXT_BYTES - 1};
    API_ByteArea enc_area{encoding, kEncodingCapacity};
    TextSendRequest msg = TextSendRequest_init_zero;
    msg.destination.funcs.decode = API_DecodeBytes;
    msg.destination.arg = &dest_area;
    msg.text.funcs.decode = API_DecodeBytes;
    msg.text.arg = &text_area;
    msg.encoding.funcs.decode = API_DecodeBytes;
    msg.encoding.arg = &enc_area;
    if (!DecodeFrom(data, length, TextSendRequest_fields, &msg)) return false;
    // Only the first colon separates: "name:12:3" gives the scheme "name" and the value "12:3".
    char* colon = std::strchr(destination, ':');
    if (colon == nullptr) return false;
    *colon = '\0';
    const char* value = colon + 1;
    const uint32_t kind = API_TextSchemeFromName(destination);
    if (kind == 0) return false;
    // Kind 3 takes a dial string, the other kinds digits only; a value the copy function refuses
    // fails the whole request.
    const bool copied = kind == 3 ? UTIL_CopyDialString(out->value, value, API_PARTY_VALUE_BYTES)
                                  : UTIL_CopyDigitsOnly(out->value, value, API_PARTY_VALUE_BYTES);
    if (!copied) return false;
    out->scheme = kind;
    out->ascii = API_IsAsciiEncoding(encoding);
    return true;
}

// An empty text is refused with false, but a state above 5 is a caller error and fatal.
bool API_EncodeTextMessage(API_EncodedPayload* out, const API_TextMessageView* view) {
    if (view == nullptr) Fatal(0);
    if (view->state > API_TEXT_STATE_MAX) Fatal(view->state);
    if (view->text[0] == '\0') return false;
    TextMessage msg = TextMessage_init_zero;
    msg.has_state = true;
    msg.state = static_cast<int32_t>(view->state);
    // Bounded by the array size, so a text that fills all 132 bytes needs no terminator.
    API_SizedString text{view->text, static_cast<uint32_t>(strnlen(view->text, API_TEXT_MESSAGE_BYTES))};
    msg.text.funcs.encode = API_EncodeSizedString;
    msg.text.arg = &text;
    // Both stay in this frame because msg points into them until API_EncodeToHeap returns.
    PartyEncoder to_enc{};
    PartyEncoder from_enc{};
    msg.has_to = true;
    BuildPartyEncoder(&msg.to, &to_enc, &view->to);
    msg.has_from = true;
    BuildPartyEncoder(&msg.from, &from_enc, &view->from);
    return API_EncodeToHeap(out, &msg, TextMessage_fields);
}

uint32_t API_IsAsciiEncoding(const char* name) {
    if (name == nullptr) Fatal(0);
    // The comparison is case-sensitive, so "ascii" gives 0.
    return std::strcmp(name, "ASCII") == 0 ? 1 : 0;
}

// Nanopb calls an encode callback once for the whole repeated field, so the loop writes a tag and
// a varint for each id itself. A count above 10 is cut to the array size.
bool API_EncodeIdsField(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    if (arg == nullptr || *arg == nullptr) Fatal(0);
    const auto* value = static_cast<const API_IdListValue*>(*arg);
    const uint32_t count = value->count < API_ID_LIST_MAX ? value->count : API_ID_LIST_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        EncodeTag(stream, field);
        if (!pb_encode_varint(stream, value->ids[i])) return false;
    }
    return true;
}

bool API_DecodeIdsField(pb_istream_t* stream, const pb_field_t* field, void** arg) {
    (void)field;
    if (arg == nullptr || *arg == nullptr) Fatal(0);
    auto* value = static_cast<API_IdListValue*>(*arg);
    uint32_t id = 0;
    if (!pb_decode_varint32(stream, &id)) return false;
    // Ids that no longer fit are still read off the stream and then dropped: an input of 12 ids
    // decodes successfully with count 10.
    if (value->count < API_ID_LIST_MAX) value->ids[value->count++] = id;
    return true;
}

// Writes the field even when the length is 0, unlike API_EncodeOptionalString, which then leaves
// it out.
bool API_EncodeSizedString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    if (arg == nullptr || *arg == nullptr) Fatal(0);
    const auto* s = static_cast<const API_SizedString*>(*arg);
    if (s->text == nullptr) Fatal(0);
    EncodeTag(stream, field);
    return pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(s->text), s->length);
}

bool API_EncodeOptionalString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    if (arg == nullptr || *arg == nullptr) return true;
    const auto* s = static_cast<const API_SizedString*>(*arg);
    // Returning true without writing anything is how a callback omits its field.
    if (s->text == nullptr || s->length == 0) return true;
    EncodeTag(stream, field);
    return pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(s->text), s->length);
}

bool API_DecodeBytes(pb_istream_t* stream, const pb_field_t* field, void** arg) {
    (void)field;
    if (arg == nullptr || *arg == nullptr) Fatal(0);
    auto* a = static_cast<API_ByteArea*>(*arg);
    // Clearing first terminates the text and removes what an earlier occurrence of the field left.
    // With capacity 10, "ASCII" fills 5 of the 11 bytes and 6 stay zero.
    std::memset(a->area, 0, a->capacity + 1);
    // Nanopb limits the stream to this one field, so the bytes left are the field's length. A
    // longer field fails the decoding instead of being cut.
    const size_t length = stream->bytes_left;
    if (length > a->capacity) return false;
    return pb_read(stream, reinterpret_cast<pb_byte_t*>(a->area), length);
}

bool API_EncodeTextSchemesField(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    if (arg == nullptr || *arg == nullptr) Fatal(0);
    const auto* list = static_cast<const API_TextSchemeList*>(*arg);
    const uint32_t count = list->count < API_TEXT_SCHEMES_MAX ? list->count : API_TEXT_SCHEMES_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = API_TextSchemeName(list->kinds[i]);
        // One unknown kind fails the whole list, while an empty list succeeds and writes nothing.
        if (name == nullptr) return false;
        EncodeTag(stream, field);
        if (!pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(name), std::strlen(name))) return false;
    }
    return true;
}

bool API_EncodeTextEncodingsField(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    if (arg == nullptr || *arg == nullptr) Fatal(0);
    const auto* list = static_cast<const API_TextEncodingList*>(*arg);
    if (list->count == 0 || list->encoding != API_TEXT_ENCODING_ASCII) return false;
    static const char kAscii[] = "ASCII";
    // The size without the terminator, 5.
    API_SizedString name{kAscii, sizeof kAscii - 1};
    TextEncoding entry = TextEncoding_init_zero;
    entry.name.funcs.encode = API_EncodeSizedString;
    entry.name.arg = &name;
    entry.has_max_length = true;
    entry.max_length = list->max_length;
    EncodeTag(stream, field);
    // Measures the entry, writes its length and then its content before returning, so entry and
    // name can be locals.
    return pb_encode_submessage(stream, TextEncoding_fields, &entry);
}

// Writes the party as "scheme" or "scheme:value", with the scheme name taken from the party's own
// table. With scheme "s" and number 1234 the text is "s:1234".
bool API_EncodeMessageAddress(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    if (arg == nullptr || *arg == nullptr) Fatal(0);
    const auto* p = static_cast<const API_MessageParty*>(*arg);
    const char* scheme = nullptr;
    if (p->table == API_PARTY_TABLE_IDENTITY) {
        scheme = API_IdentityKindName(p->kind);
    } else if (p->table == API_PARTY_TABLE_TEXT) {
        scheme = API_TextSchemeName(p->kind);
    } else {
        Fatal(p->table);
    }
    if (scheme == nullptr) return false;
    char text[API_PARTY_ADDRESS_BYTES];
    int n = 0;
    if (!KindCarriesValue(p->table, p->kind)) {
        n = std::snprintf(text, sizeof text, "%s", scheme);
    } else if (p->value_type == API_PARTY_VALUE_NUMBER) {
        n = std::snprintf(text, sizeof text, "%s:%u", scheme, static_cast<unsigned>(p->number));
    } else if (p->value_type == API_PARTY_VALUE_TEXT) {
        // The precision stops the read after 14 characters even if the value has no terminator.
        n = std::snprintf(text, sizeof text, "%s:%.*s", scheme, static_cast<int>(API_PARTY_VALUE_BYTES - 1),
                          p->text);
    } else {
        return false;
    }
    // snprintf returns the length it would have needed, so 28 or more means the text was cut. Such
    // an address is refused rather than sent shortened.
    if (n < 0 || static_cast<uint32_t>(n) > API_PARTY_ADDRESS_BYTES - 1) return false;
    EncodeTag(stream, field);
    return pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(text), static_cast<size_t>(n));
}
}
