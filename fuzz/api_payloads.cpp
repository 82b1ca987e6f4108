// The application API's decoders on any bytes: the protobuf payloads a
// connected computer sends (Id, IdList, TextSendRequest, StatusSendRequest,
// DateTime, the string fields of a Version, API_LauncherName,
// API_NotificationRequest, DialRequest, Bearer with the peer URIs it
// carries, BearerPreference) and the texts it names parties and paths with
// (identity addresses, Location paths, dial digits); and every answer a
// peer (a network bearer) sends the radio's client requests: PeerMessageState,
// PeerResponse, the two contents, StatusMessage, PeerNetworkInfo,
// PeerRadioInfo, VoiceSession, VoiceTalker, SessionList, SubscriptionList,
// GroupList, TalkState (a second byte selects which).
//
// Input: a byte selecting the decoder, then its bytes.
// Findings: a fatal stop, a read or write outside the input or the
// decoder's areas (AddressSanitizer), an id list above ten, a decoded send
// request whose value is not what its scheme allows, a status destination
// above 30 characters or not ASCII, a launcher name or notification text
// over its limit, unterminated or not ASCII, a dial address above 137
// characters or not ASCII, an identity address
// that does not survive formatting and parsing again, dial digits copied
// though not all digits, a peer answer decoded beyond its areas or limits
// (a content above 176 bytes, a format above 8, a text unterminated within
// its area, more than 5 sessions, 50 subscriptions or 16 group entries), a
// bearer name or URI over its limit or unterminated, a peer endpoint whose
// path is over 100 characters or that has no host.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <pb_decode.h>

#include "api/api_address.h"
#include "api/api_bearers.h"
#include "api/api_codec.h"
#include "api/api_launchers.h"
#include "api/api_notify.h"
#include "api/api_peer_payloads.h"
#include "api/api_status.h"
#include "api/proto/system.pb.h"
#include "api/proto/time.pb.h"
#include "api/proto/voice.pb.h"
#include "api/api_talk.h"
#include "fuzz_support.h"
#include "system/be_bytes.h"

namespace {

bool AllOf(const char* text, bool (*ok)(char)) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (!ok(*p)) return false;
    }
    return true;
}
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool DialChar(char c) { return Digit(c) || c == '*' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void Identity(const std::string& text) {
    std::string copy = text;
    uint32_t id = 0, type = 0;
    API_ParseIdentityAddress(copy.data(), &id, &type);
    if (type > 10) fuzz::Finding("identity type out of range");
    if (type == 0) {
        if (id != 0) fuzz::Finding("no identity but an id");
        return;
    }
    char formatted[32];
    API_FormatIdentityAddress(formatted, sizeof formatted, id, type);
    uint32_t id2 = 0, type2 = 0;
    API_ParseIdentityAddress(formatted, &id2, &type2);
    if (type2 != type || id2 != id) fuzz::Finding("identity address does not survive formatting");
}

void DecodeVersion(const uint8_t* data, size_t size) {
    ::Version v = Version_init_zero;
    char areas[9][12];
    API_StringBuffer buffers[9];
    pb_callback_t* fields[9] = {&v.node_first, &v.flash_text, &v.node_second, &v.region_text, &v.serial,
                                &v.db1_version, &v.db0_version, &v.db3_version, &v.db1_text};
    for (int i = 0; i < 9; ++i) {
        buffers[i] = {areas[i], sizeof areas[i] - 1};
        fields[i]->funcs.decode = API_DecodeString;
        fields[i]->arg = &buffers[i];
    }
    pb_istream_t s = pb_istream_from_buffer(data, size);
    if (!pb_decode(&s, Version_fields, &v)) return;
    for (int i = 0; i < 9; ++i) {
        if (fields[i]->arg != &buffers[i]) fuzz::Finding("decoder replaced a callback argument");
    }
}

// A text field of n characters at most: terminated within them or its
// length byte says how many, and ASCII.
void CheckText(const char* text, uint32_t length, uint32_t chars, const char* what) {
    if (length > chars) fuzz::Finding(what);
    for (uint32_t i = 0; i < length; ++i) {
        if (static_cast<uint8_t>(text[i]) >= 0x80) fuzz::Finding(what);
    }
}

void BearerRequest(const uint8_t* p, uint32_t n) {
    auto* r = new API_BearerRequest;
    if (API_DecodeBearerRequest(p, n, r)) {
        CheckText(r->name, static_cast<uint32_t>(strnlen(r->name, sizeof r->name)), API_BEARER_NAME_CHARS, "bearer name");
        if (strnlen(r->name, sizeof r->name) == sizeof r->name) fuzz::Finding("bearer name unterminated");
        for (const auto& uri : r->uris) {
            if (strnlen(uri, sizeof uri) == sizeof uri) fuzz::Finding("bearer URI unterminated");
            API_PeerEndpoint e;
            if (!API_ParsePeerUri(uri, &e)) continue;
            if (strnlen(e.path, sizeof e.path) > API_PEER_PATH_CHARS) fuzz::Finding("peer path above 100");
            if (e.address == 0 && e.port == 0) fuzz::Finding("peer endpoint without a host");
        }
    }
    delete r;
}

void Notification(const uint8_t* p, uint32_t n) {
    uint8_t m[API_NOTIFY_SHOW_BYTES] = {};
    if (!API_DecodeNotificationRequest(p, n, m)) return;
    if (be::Get32(m + API_NOTIFY_AT_PRIORITY) > 5) fuzz::Finding("display priority above 5");
    struct Field {
        uint32_t at, chars;
    };
    for (const Field f : {Field{API_NOTIFY_AT_HEADING, 14}, Field{API_NOTIFY_AT_TEXT, 44}, Field{API_NOTIFY_AT_FIRST, 14},
                          Field{API_NOTIFY_AT_SECOND, 14}}) {
        CheckText(reinterpret_cast<const char*>(m + f.at), m[f.at + f.chars + 1], f.chars, "notification text");
    }
    for (uint32_t i = 0; i < 3; ++i) {
        if (m[API_NOTIFY_AT_FLAGS + i] > 1) fuzz::Finding("notification flag not 0 or 1");
    }
}

void Terminated(const char* text, size_t area, const char* what) {
    if (strnlen(text, area) >= area) fuzz::Finding(what);
}

void Party(const API_PeerParty& p) {
    Terminated(p.address, sizeof p.address, "party address unterminated");
    Terminated(p.display, sizeof p.display, "party display unterminated");
}

// Every answer of a peer, selected by its first byte.
void PeerAnswer(const uint8_t* data, uint32_t size) {
    if (size < 1) return;
    const uint8_t which = data[0] % 13;
    const std::vector<uint8_t> body(data + 1, data + size);
    const uint8_t* p = body.empty() ? nullptr : body.data();
    const auto n = static_cast<uint32_t>(body.size());
    switch (which) {
        case 0: {
            API_PeerMessageStateValue v{};
            if (!API_DecodePeerMessageState(&v, p, n)) break;
            Party(v.to);
            Party(v.from);
            break;
        }
        case 1: {
            int32_t value = 0;
            (void)API_DecodePeerResponse(&value, p, n);
            break;
        }
        case 2:
        case 3: {
            uint8_t record[192];
            const bool ok = which == 2 ? API_DecodePeerDataContent(record, p, n) : API_DecodePeerTextContent(record, p, n);
            if (!ok) break;
            if (be::Get32(record + 176) > API_PEER_CONTENT_MAX) fuzz::Finding("content above 176 bytes");
            if (which == 2 && be::Get32(record + 180) > 8) fuzz::Finding("data format above 8");
            if (be::Get32(record + 184) > 7) fuzz::Finding("content kind or coding out of range");
            break;
        }
        case 4: {
            API_PeerStatusValue v{};
            if (!API_DecodePeerStatus(&v, p, n)) break;
            Party(v.to);
            Party(v.from);
            Terminated(v.note, sizeof v.note, "status note unterminated");
            break;
        }
        case 5: {
            API_PeerNetworkValue v{};
            if (API_DecodePeerNetworkInfo(&v, p, n)) Terminated(v.name, sizeof v.name, "network name unterminated");
            break;
        }
        case 6: {
            API_PeerRadioValue v{};
            if (API_DecodePeerRadioInfo(&v, p, n)) Terminated(v.text, sizeof v.text, "radio text unterminated");
            break;
        }
        case 7: {
            API_PeerSessionValue v{};
            if (!API_DecodePeerSession(&v, p, n)) break;
            Party(v.caller);
            Party(v.callee);
            break;
        }
        case 8: {
            API_PeerTalkerValue v{};
            if (API_DecodePeerTalker(&v, p, n)) Party(v.party);
            break;
        }
        case 9: {
            API_SessionListValue v{};
            if (API_DecodeSessionList(&v, p, n) && v.count > API_SESSION_LIST_MAX) fuzz::Finding("more than 5 sessions");
            break;
        }
        case 10:
        case 11: {
            const bool group = which == 11;
            API_PeerIdentity entries[API_SUBSCRIPTIONS_MAX];
            const uint32_t capacity = group ? API_GROUP_LIST_MAX : API_SUBSCRIPTIONS_MAX;
            API_PeerIdentityList list{entries, capacity, 0, false, API_PEER_ADDRESS_BYTES - 1, group};
            uint32_t selected = 0;
            if (!API_DecodePeerIdentityList(&list, group ? &selected : nullptr, p, n)) break;
            if (list.count > capacity) fuzz::Finding("identity list above its capacity");
            for (uint32_t i = 0; i < list.count; ++i) {
                Terminated(entries[i].name, sizeof entries[i].name, "entry name unterminated");
                if (entries[i].type > 10) fuzz::Finding("identity type out of range");
            }
            break;
        }
        case 12: {
            uint32_t state = 0;
            (void)API_DecodePeerTalkState(&state, p, n);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return -1;
    const uint8_t which = data[0] % 15;
    // The payload in a block of exactly its size.
    const std::vector<uint8_t> body(data + 1, data + size);
    const uint8_t* p = body.empty() ? nullptr : body.data();
    const auto n = static_cast<uint32_t>(body.size());
    const std::string text(body.begin(), body.end());
    switch (which) {
        case 0: {
            uint8_t id = 0;
            (void)API_DecodeId(&id, p, n);
            break;
        }
        case 1: {
            API_IdListValue v{};
            if (API_DecodeIdList(&v, p, n) && v.count > API_ID_LIST_MAX) fuzz::Finding("id list above ten");
            break;
        }
        case 2: {
            API_TextSendDecoded d{};
            if (!API_DecodeTextSendRequest(&d, p, n)) break;
            if (d.value[sizeof d.value - 1] != '\0' || d.text[sizeof d.text - 1] != '\0') {
                fuzz::Finding("unterminated decoded text");
            }
            if (d.scheme > 11) fuzz::Finding("scheme out of range");
            if (d.scheme == 3 ? !AllOf(d.value, DialChar) : !AllOf(d.value, Digit)) {
                fuzz::Finding("value the scheme does not allow");
            }
            break;
        }
        case 3: {
            DateTime dt = DateTime_init_zero;
            pb_istream_t s = pb_istream_from_buffer(p, n);
            (void)pb_decode(&s, DateTime_fields, &dt);
            break;
        }
        case 4: DecodeVersion(p, n); break;
        case 5: Identity(text.c_str()); break;  // up to the first NUL
        case 6: {
            uint32_t number = 0;
            (void)API_ParseLastPathNumber(text.c_str(), &number);
            break;
        }
        case 7: {
            char out[API_DIAL_DIGITS_BYTES];
            if (API_CopyDialDigits(text.c_str(), out) && !AllOf(out, Digit)) fuzz::Finding("copied a non-digit");
            break;
        }
        case 8: {
            char destination[API_STATUS_DESTINATION_MAX + 1];
            uint32_t status = 0;
            if (!API_DecodeStatusSendRequest(p, n, destination, &status)) break;
            if (strnlen(destination, sizeof destination) > API_STATUS_DESTINATION_MAX) {
                fuzz::Finding("status destination above 30 characters");
            }
            for (const char* c = destination; *c != '\0'; ++c) {
                if (static_cast<uint8_t>(*c) >= 0x80) fuzz::Finding("status destination not ASCII");
            }
            break;
        }
        case 9: {
            char name[API_LAUNCHER_NAME_CHARS + 1];
            std::memset(name, 'x', sizeof name);
            if (!API_DecodeLauncherName(p, n, name)) break;
            const uint32_t length = static_cast<uint32_t>(strnlen(name, sizeof name));
            if (length == sizeof name) fuzz::Finding("launcher name unterminated");
            CheckText(name, length, API_LAUNCHER_NAME_CHARS, "launcher name");
            break;
        }
        case 10: Notification(p, n); break;
        case 11: {
            // As the dialler decodes a POST.
            char address[API_DIAL_ADDRESS_MAX + 1] = {};
            API_StringBuffer buffer{address, API_DIAL_ADDRESS_MAX};
            DialRequest r = DialRequest_init_zero;
            r.address.funcs.decode = API_DecodeString;
            r.address.arg = &buffer;
            pb_istream_t s = pb_istream_from_buffer(p, n);
            if (!pb_decode(&s, DialRequest_fields, &r) || r.address.arg != &buffer) break;
            if (strnlen(address, sizeof address) > API_DIAL_ADDRESS_MAX) fuzz::Finding("dial address above 137");
            for (const char* c = address; *c != '\0'; ++c) {
                if (static_cast<uint8_t>(*c) >= 0x80) fuzz::Finding("dial address not ASCII");
            }
            break;
        }
        case 12: PeerAnswer(p, n); break;
        case 13: BearerRequest(p, n); break;
        case 14: {
            API_PreferenceRequest r;
            if (!API_DecodePreferenceRequest(p, n, &r)) break;
            const uint32_t length = static_cast<uint32_t>(strnlen(r.name, sizeof r.name));
            if (length == sizeof r.name) fuzz::Finding("preference name unterminated");
            CheckText(r.name, length, API_BEARER_NAME_CHARS, "preference name");
            break;
        }
    }
    return 0;
}
