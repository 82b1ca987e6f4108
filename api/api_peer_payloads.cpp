// Payloads of the client requests to network bearers.
#include "api/api_peer_payloads.h"

#include <cstring>

#include <pb_decode.h>
#include <pb_encode.h>

#include "api/api_address.h"
#include "api/proto/bearers.pb.h"
#include "api/proto/peers.pb.h"
#include "api/proto/status.pb.h"
#include "api/proto/voice.pb.h"
#include "system/be_bytes.h"
#include "system/util_text_encoding.h"

namespace {

// A text area: the decoded string is cut to max characters (the rest is
// read and dropped); with first_only a text already there is kept (the
// first of a repeated field).
struct TextArea {
    // The buffer behind text needs max + 1 bytes, because ReadText writes a terminator after the
    // last kept byte.
    char* text;
    uint32_t max;
    bool first_only;
};

// The library calls this once for a string field, with stream limited to that field, so bytes_left
// is the length of the whole string. With max 79, a 90-byte string leaves 79 bytes, a terminator
// at text[79] and 11 bytes dropped. The cut counts bytes.
bool ReadText(pb_istream_t* stream, const pb_field_t*, void** arg) {
    auto* a = static_cast<TextArea*>(*arg);
    const size_t length = stream->bytes_left;
    // An empty first string doesn't count as a text already there, so the next non-empty one of
    // the repeated field is taken.
    if (a->first_only && a->text[0] != '\0') return pb_read(stream, nullptr, length);
    const size_t keep = length < a->max ? length : a->max;
    if (!pb_read(stream, reinterpret_cast<pb_byte_t*>(a->text), keep)) return false;
    a->text[keep] = '\0';
    // The tail has to be consumed. With bytes left over, the library would call this again for the
    // same field and the tail would overwrite the text.
    return pb_read(stream, nullptr, length - keep);
}

// A byte area: longer than capacity fails.
struct ByteArea {
    // data must have room for capacity bytes; no terminator is added, and length tells how many
    // bytes were stored.
    uint8_t* data;
    uint32_t capacity;
    uint32_t length;
    bool present;
};

bool ReadBytes(pb_istream_t* stream, const pb_field_t*, void** arg) {
    auto* a = static_cast<ByteArea*>(*arg);
    const size_t length = stream->bytes_left;
    // Checked before anything is written, so an oversized field leaves the area as it was and
    // fails the whole decode. Content is refused here where ReadText would cut it.
    if (length > a->capacity) return false;
    a->length = static_cast<uint32_t>(length);
    a->present = true;
    return pb_read(stream, a->data, length);
}

// The encode callback for strings, bytes and ready-made inner messages. It changes nothing in its
// argument, which matters because the library may run it twice: once to size a submessage and once
// to write it.
bool WriteSized(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    const auto* s = static_cast<const API_SizedString*>(*arg);
    // A null text succeeds without writing, which leaves the field out of the message. A text of
    // length 0 that isn't null still writes the tag with an empty value.
    if (s == nullptr || s->text == nullptr) return true;
    return pb_encode_tag_for_field(stream, field) &&
           pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(s->text), s->length);
}

// Holds the callback arguments of one party. The decoder has bare pointers to both members, so a
// PartyArea must stay in place until Decode returns.
struct PartyArea {
    TextArea address;
    TextArea display;
};

// Clears out and points the party's text callbacks straight into it, so it has to run before
// Decode, and the texts need no copying afterwards. Scalar fields are copied by the caller once
// Decode succeeds.
void BindParty(VoiceParty* p, PartyArea* a, API_PeerParty* out) {
    *out = API_PeerParty{};
    // The address keeps the first non-empty one of the repeated field; the display takes the last
    // one sent.
    a->address = {out->address, API_PEER_ADDRESS_BYTES - 1, true};
    a->display = {out->display, API_PEER_DISPLAY_BYTES - 1, false};
    p->addresses.funcs.decode = ReadText;
    p->addresses.arg = &a->address;
    p->display.funcs.decode = ReadText;
    p->display.arg = &a->display;
}

// The common entry of the decoders. Null data with length 0 is accepted as an empty message; null
// data with any other length is refused before the stream is built. The callbacks set in message
// before the call are kept by pb_decode.
bool Decode(const uint8_t* data, uint32_t length, const pb_msgdesc_t* fields, void* message) {
    if (data == nullptr && length != 0) return false;
    pb_istream_t s = pb_istream_from_buffer(data, length);
    return pb_decode(&s, fields, message);
}

// Entries of a SubscriptionList or GroupList.
bool ReadEntry(pb_istream_t* stream, const pb_field_t*, void** arg) {
    // Handles one entry per call and appends it to the list, so entries keep their order on the
    // wire.
    auto* list = static_cast<API_PeerIdentityList*>(*arg);
    // One byte larger than an address area, so that address_max may be as high as 80: ReadText
    // then puts the terminator at address[80]. A larger address_max would write past the array.
    char address[API_PEER_ADDRESS_BYTES + 1] = {};
    char name[API_PEER_DISPLAY_BYTES] = {};
    TextArea a{address, list->address_max, false};
    TextArea n{name, API_PEER_DISPLAY_BYTES - 1, false};
    PeerEntry e = PeerEntry_init_zero;
    e.address.funcs.decode = ReadText;
    e.address.arg = &a;
    e.name.funcs.decode = ReadText;
    e.name.arg = &n;
    if (!pb_decode(stream, PeerEntry_fields, &e)) return false;
    // The entry is decoded before the capacity test, so a malformed entry fails the list even when
    // there is no room for it. An entry too many sets overflow and returns true, which lets the
    // rest of the message be read.
    if (list->count >= list->capacity) {
        list->overflow = true;
        return true;
    }
    API_PeerIdentity& out = list->entries[list->count++];
    out = API_PeerIdentity{};
    API_ParseIdentityAddress(address, &out.id, &out.type);
    // The local name starts zeroed, so the whole area can be copied and the bytes after the text
    // are zero. Without names the output name stays empty.
    if (list->names) std::memcpy(out.name, name, sizeof name);
    return true;
}

bool ReadSession(pb_istream_t* stream, const pb_field_t*, void** arg) {
    auto* list = static_cast<API_SessionListValue*>(*arg);
    SessionSummary s = SessionSummary_init_zero;
    if (!pb_decode(stream, SessionSummary_fields, &s)) return false;
    // A sixth session is decoded and dropped, and count stays at 5. Unlike in ReadEntry, no flag
    // tells the caller about it.
    if (list->count >= API_SESSION_LIST_MAX) return true;
    list->sessions[list->count++] = {s.id, s.status, s.revision};
    return true;
}

}  // namespace

extern "C" {

// The texts are written into out while the message is being decoded, the state after it. When
// false is returned, out can therefore hold some texts with a state of 0, and callers should use
// it on true alone.
bool API_DecodePeerMessageState(API_PeerMessageStateValue* out, const uint8_t* data, uint32_t length) {
    *out = API_PeerMessageStateValue{};
    PeerMessageState m = PeerMessageState_init_zero;
    PartyArea to{}, from{};
    BindParty(&m.to, &to, &out->to);
    BindParty(&m.from, &from, &out->from);
    if (!Decode(data, length, PeerMessageState_fields, &m)) return false;
    out->state = m.state;
    return true;
}

// value is written on success only, so the caller's old value survives a failed decode.
bool API_DecodePeerResponse(int32_t* value, const uint8_t* data, uint32_t length) {
    PeerResponse m = PeerResponse_init_zero;
    if (!Decode(data, length, PeerResponse_fields, &m)) return false;
    *value = m.value;
    return true;
}

bool API_DecodePeerDataContent(uint8_t* record, const uint8_t* data, uint32_t length) {
    // Clearing all 192 bytes first leaves zeros behind a short content and in bytes 189 to 191.
    std::memset(record, 0, 192);
    PeerDataContent m = PeerDataContent_init_zero;
    // The content is decoded in place at the start of the record. The capacity of 176 keeps it
    // clear of the fields that begin at offset 176.
    ByteArea area{record, API_PEER_CONTENT_MAX, 0, false};
    m.data.funcs.decode = ReadBytes;
    m.data.arg = &area;
    if (!Decode(data, length, PeerDataContent_fields, &m)) return false;
    // An absent format counts as 8, the highest value accepted.
    const uint32_t format = m.has_format ? m.format : 8;
    // A format above 8 is refused like an undecodable content.
    if (format > 8) return false;
    // The stored kind is the wire kind plus one: 0, 1 and 2 become 1, 2 and 3. An absent kind
    // gives 1, and a wire kind above 2 gives 0, which is stored and not refused.
    const uint32_t kind = !m.has_kind ? 1 : m.kind <= 2 ? m.kind + 1 : 0;
    be::Put32(record + 176, area.length);
    be::Put32(record + 180, format);
    be::Put32(record + 184, kind);
    // An absent flag counts as set.
    record[188] = m.has_flag ? static_cast<uint8_t>(m.flag) : 1;
    return true;
}

bool API_DecodePeerTextContent(uint8_t* record, const uint8_t* data, uint32_t length) {
    std::memset(record, 0, 192);
    PeerTextContent m = PeerTextContent_init_zero;
    // The text arrives as UTF-8, where a character takes up to four bytes, so 176 characters can
    // need 704 bytes. It is decoded here first and the record receives the converted form.
    uint8_t utf8[API_PEER_CONTENT_MAX * 4];
    ByteArea area{utf8, sizeof utf8, 0, false};
    m.text.funcs.decode = ReadBytes;
    m.text.arg = &area;
    if (!Decode(data, length, PeerTextContent_fields, &m)) return false;
    // Indexed by the wire coding. Wire 3 gives 1 (digits), wire 5 gives 3 (ASCII), wires 6 to 8
    // give 4 to 6 (page), and wires 0 and 2 give 7 (UTF-16BE), as does an absent coding.
    constexpr uint32_t kCoding[9] = {7, 0, 7, 1, 2, 3, 4, 5, 6};
    const uint32_t coding = !m.has_coding ? 7 : m.coding <= 8 ? kCoding[m.coding] : 0;
    uint32_t to = 0;
    switch (coding) {
        case 1: to = UTIL_ENCODING_DIGITS; break;
        case 3: to = UTIL_ENCODING_ASCII; break;
        case 4:
        case 5:
        case 6: to = UTIL_ENCODING_PAGE; break;
        case 7: to = UTIL_ENCODING_UTF16BE; break;
        // Codings 0 and 2 have no target encoding and are refused. They come from wire 1, wire 4
        // and any wire value above 8.
        default: return false;
    }
    uint32_t written = 0;
    // An empty text skips the conversion and is valid: the record then has length 0 with its
    // coding and flag set.
    if (area.length > 0 &&
        !UTIL_ConvertText(record, &written, UTIL_ENCODING_UTF8, to, utf8, area.length, API_PEER_CONTENT_MAX)) {
        return false;
    }
    // The length stored is that of the converted text, not of the UTF-8 received. Offset 180, the
    // format of a data content, stays zero for a text.
    be::Put32(record + 176, written);
    be::Put32(record + 184, coding);
    record[188] = m.has_flag ? static_cast<uint8_t>(m.flag) : 1;
    return true;
}

bool API_DecodePeerStatus(API_PeerStatusValue* out, const uint8_t* data, uint32_t length) {
    *out = API_PeerStatusValue{};
    StatusMessage m = StatusMessage_init_zero;
    PartyArea to{}, from{};
    BindParty(&m.to, &to, &out->to);
    BindParty(&m.from, &from, &out->from);
    // The note is bound to out after the reset above, like the parties. The area of 15 bytes takes
    // 14 and the terminator.
    TextArea note{out->note, sizeof out->note - 1, false};
    m.note.funcs.decode = ReadText;
    m.note.arg = &note;
    if (!Decode(data, length, StatusMessage_fields, &m)) return false;
    out->state = m.state;
    out->status = m.status;
    out->reason = m.reason;
    out->individual = m.individual;
    out->option = m.option;
    return true;
}

// A session without a caller or callee address still decodes; the address is then an empty string,
// which the voice client checks for itself.
bool API_DecodePeerSession(API_PeerSessionValue* out, const uint8_t* data, uint32_t length) {
    *out = API_PeerSessionValue{};
    VoiceSession m = VoiceSession_init_zero;
    PartyArea caller{}, callee{};
    BindParty(&m.caller, &caller, &out->caller);
    BindParty(&m.callee, &callee, &out->callee);
    if (!Decode(data, length, VoiceSession_fields, &m)) return false;
    out->status = m.status;
    out->outgoing = m.outgoing;
    out->priority = m.priority;
    out->emergency = m.emergency;
    out->broadcast = m.broadcast;
    out->revision = m.revision;
    out->echo = m.has_local_talking_echo && m.local_talking_echo;
    return true;
}

bool API_DecodePeerTalker(API_PeerTalkerValue* out, const uint8_t* data, uint32_t length) {
    *out = API_PeerTalkerValue{};
    VoiceTalker m = VoiceTalker_init_zero;
    PartyArea party{};
    BindParty(&m.party, &party, &out->party);
    if (!Decode(data, length, VoiceTalker_fields, &m)) return false;
    out->emergency = m.emergency;
    out->remote = m.remote;
    return true;
}

bool API_DecodePeerTalkState(uint32_t* state, const uint8_t* data, uint32_t length) {
    TalkState m = TalkState_init_zero;
    if (!Decode(data, length, TalkState_fields, &m)) return false;
    *state = m.state;
    return true;
}

// ReadSession appends directly to out, so after a failure count can cover the sessions read before
// the malformed part.
bool API_DecodeSessionList(API_SessionListValue* out, const uint8_t* data, uint32_t length) {
    *out = API_SessionListValue{};
    SessionList m = SessionList_init_zero;
    m.sessions.funcs.decode = ReadSession;
    m.sessions.arg = out;
    return Decode(data, length, SessionList_fields, &m);
}

bool API_DecodePeerNetworkInfo(API_PeerNetworkValue* out, const uint8_t* data, uint32_t length) {
    *out = API_PeerNetworkValue{};
    PeerNetworkInfo m = PeerNetworkInfo_init_zero;
    TextArea name{out->name, sizeof out->name - 1, false};
    m.name.funcs.decode = ReadText;
    m.name.arg = &name;
    if (!Decode(data, length, PeerNetworkInfo_fields, &m)) return false;
    out->status = m.status;
    out->call_state = m.call_state;
    out->service_state = m.service_state;
    out->bearer_kind = m.kind;
    // Tells an absent kind from a kind sent as 0.
    out->has_kind = m.has_kind;
    return true;
}

bool API_DecodePeerRadioInfo(API_PeerRadioValue* out, const uint8_t* data, uint32_t length) {
    *out = API_PeerRadioValue{};
    PeerRadioInfo m = PeerRadioInfo_init_zero;
    TextArea text{out->text, sizeof out->text - 1, false};
    m.text.funcs.decode = ReadText;
    m.text.arg = &text;
    if (!Decode(data, length, PeerRadioInfo_fields, &m)) return false;
    // Strength, quality and level are passed on together with their presence flags, since 0 can be
    // a real reading.
    out->receiver_active = m.active;
    out->has_strength = m.has_strength;
    out->strength = m.strength;
    out->has_quality = m.has_quality;
    out->quality = m.quality;
    out->has_level = m.has_level;
    out->level = m.level;
    return true;
}

bool API_DecodePeerIdentityList(API_PeerIdentityList* list, uint32_t* selected, const uint8_t* data,
                                uint32_t length) {
    // The caller sets entries, capacity, address_max and names beforehand; count and overflow are
    // reset here. An overflow is no failure: the function returns true and the caller has to look
    // at the flag.
    list->count = 0;
    list->overflow = false;
    // Both messages carry their entries in the same form, so ReadEntry serves both. A null
    // selected picks the type without a selection.
    if (selected == nullptr) {
        SubscriptionList m = SubscriptionList_init_zero;
        m.entries.funcs.decode = ReadEntry;
        m.entries.arg = list;
        return Decode(data, length, SubscriptionList_fields, &m);
    }
    GroupList m = GroupList_init_zero;
    m.entries.funcs.decode = ReadEntry;
    m.entries.arg = list;
    if (!Decode(data, length, GroupList_fields, &m)) return false;
    *selected = m.selected;
    return true;
}

// Encodes in two stages: the content goes into its own heap buffer, which is then embedded as
// bytes in the send request. kind and format go out as given, so they are wire values: a kind
// stored as 2 by API_DecodePeerDataContent is a 1 here. destination must not be null.
bool API_EncodePeerDataSend(API_EncodedPayload* out, const char* destination, uint32_t kind, const uint8_t* data,
                            uint32_t length, uint32_t format, bool flag) {
    PeerDataContent c = PeerDataContent_init_zero;
    c.has_kind = true;
    c.kind = kind;
    API_SizedString bytes{reinterpret_cast<const char*>(data), length};
    c.data.funcs.encode = WriteSized;
    c.data.arg = &bytes;
    c.has_format = true;
    c.format = format;
    c.has_flag = true;
    c.flag = flag;
    API_EncodedPayload content{};
    if (!API_EncodeToHeap(&content, &c, PeerDataContent_fields)) return false;
    PeerSendRequest r = PeerSendRequest_init_zero;
    API_SizedString d{destination, static_cast<uint32_t>(std::strlen(destination))};
    API_SizedString inner{reinterpret_cast<const char*>(content.data), content.length};
    r.destination.funcs.encode = WriteSized;
    r.destination.arg = &d;
    r.content.funcs.encode = WriteSized;
    r.content.arg = &inner;
    const bool ok = API_EncodeToHeap(out, &r, PeerSendRequest_fields);
    // The inner buffer is read while the request is encoded, so it is freed after that, on success
    // and failure alike. The buffer in out passes to the caller.
    API_FreePayload(&content);
    return ok;
}

// Built in two stages like API_EncodePeerDataSend. coding is the wire value, and the text bytes
// are sent without conversion.
bool API_EncodePeerTextSend(API_EncodedPayload* out, const char* destination, uint32_t coding, const uint8_t* text,
                            uint32_t length, bool flag) {
    PeerTextContent c = PeerTextContent_init_zero;
    c.has_coding = true;
    c.coding = coding;
    API_SizedString t{reinterpret_cast<const char*>(text), length};
    c.text.funcs.encode = WriteSized;
    c.text.arg = &t;
    c.has_flag = true;
    c.flag = flag;
    API_EncodedPayload content{};
    if (!API_EncodeToHeap(&content, &c, PeerTextContent_fields)) return false;
    PeerSendRequest r = PeerSendRequest_init_zero;
    API_SizedString d{destination, static_cast<uint32_t>(std::strlen(destination))};
    API_SizedString inner{reinterpret_cast<const char*>(content.data), content.length};
    r.destination.funcs.encode = WriteSized;
    r.destination.arg = &d;
    r.content.funcs.encode = WriteSized;
    r.content.arg = &inner;
    const bool ok = API_EncodeToHeap(out, &r, PeerSendRequest_fields);
    API_FreePayload(&content);
    return ok;
}

bool API_EncodePeerResponse(API_EncodedPayload* out, int32_t value) {
    PeerResponse m = PeerResponse_init_zero;
    m.has_value = true;
    m.value = value;
    return API_EncodeToHeap(out, &m, PeerResponse_fields);
}

bool API_EncodePeerStatusSend(API_EncodedPayload* out, const char* destination, uint32_t status, bool individual,
                              const char* note, int32_t option) {
    StatusSendRequest m = StatusSendRequest_init_zero;
    API_SizedString d{destination, static_cast<uint32_t>(std::strlen(destination))};
    API_SizedString n{note, static_cast<uint32_t>(std::strlen(note))};
    m.destination.funcs.encode = WriteSized;
    m.destination.arg = &d;
    m.has_status = true;
    m.status = status;
    m.has_individual = true;
    m.individual = individual;
    m.note.funcs.encode = WriteSized;
    m.note.arg = &n;
    // Option 0 leaves the field out. 1 to 4 are sent as they are, and anything else is sent as an
    // explicit 0: 3 goes out as 3, 7 as 0.
    if (option != 0) {
        m.has_option = true;
        m.option = option >= 1 && option <= 4 ? option : 0;
    }
    return API_EncodeToHeap(out, &m, StatusSendRequest_fields);
}

bool API_EncodeStatusResponse(API_EncodedPayload* out, int32_t kind, bool has_value, uint32_t value) {
    StatusResponse m = StatusResponse_init_zero;
    m.has_kind = true;
    m.kind = kind;
    // With has_value false the value is left out of the message, whatever the argument holds.
    m.has_value = has_value;
    m.value = value;
    return API_EncodeToHeap(out, &m, StatusResponse_fields);
}

bool API_EncodeBearerSelection(API_EncodedPayload* out, const char* name, bool selected) {
    BearerSelection m = BearerSelection_init_zero;
    API_SizedString n{name, static_cast<uint32_t>(std::strlen(name))};
    m.name.funcs.encode = WriteSized;
    m.name.arg = &n;
    m.has_selected = true;
    m.selected = selected;
    return API_EncodeToHeap(out, &m, BearerSelection_fields);
}

bool API_EncodeMembershipAnswer(API_EncodedPayload* out, uint32_t status) {
    MembershipAnswer m = MembershipAnswer_init_zero;
    m.has_status = true;
    m.status = status;
    return API_EncodeToHeap(out, &m, MembershipAnswer_fields);
}

bool API_EncodePeerDial(API_EncodedPayload* out, const char* address, uint32_t priority, bool emergency,
                        bool broadcast) {
    DialRequest m = DialRequest_init_zero;
    API_SizedString a{address, static_cast<uint32_t>(std::strlen(address))};
    m.address.funcs.encode = WriteSized;
    m.address.arg = &a;
    // The presence flags are set even for 0 and false, so the peer receives explicit values
    // instead of absent fields.
    m.has_priority = true;
    m.priority = priority;
    m.has_emergency = true;
    m.emergency = emergency;
    m.has_broadcast = true;
    m.broadcast = broadcast;
    return API_EncodeToHeap(out, &m, DialRequest_fields);
}

}  // extern "C"

namespace {

// Borrows the caller's array and texts, which must stay valid until the encoding ends.
struct AddressList {
    const char* const* addresses;
    uint32_t count;
};

// Writes one tagged submessage per address, as a repeated message field requires. A count of 0
// writes nothing and succeeds, which gives an empty list.
bool WriteEntries(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    const auto* list = static_cast<const AddressList*>(*arg);
    for (uint32_t i = 0; i < list->count; ++i) {
        PeerEntry e = PeerEntry_init_zero;
        // Lives for one turn of the loop, which is enough because pb_encode_submessage finishes
        // the entry within that turn.
        API_SizedString a{list->addresses[i], static_cast<uint32_t>(std::strlen(list->addresses[i]))};
        e.address.funcs.encode = WriteSized;
        e.address.arg = &a;
        if (!pb_encode_tag_for_field(stream, field) || !pb_encode_submessage(stream, PeerEntry_fields, &e)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" bool API_EncodeSubscriptionList(API_EncodedPayload* out, const char* const* addresses, uint32_t count) {
    SubscriptionList m = SubscriptionList_init_zero;
    AddressList list{addresses, count};
    m.entries.funcs.encode = WriteEntries;
    m.entries.arg = &list;
    return API_EncodeToHeap(out, &m, SubscriptionList_fields);
}
