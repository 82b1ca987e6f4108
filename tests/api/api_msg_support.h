// Shared set-up of the message resource tests: a boot with the settings
// store, the socket layer, the CoAP layer and the API started on a test
// network interface; CoAP exchanges from a peer; indications offered to the
// API's listeners; and the requests the resources post to the "PERS task".
#pragma once

#include <gtest/gtest.h>

#include <pb_decode.h>
#include <pb_encode.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/api_frame.h"
#include "api/api_kinds.h"
#include "api/api_text.h"
#include "api/proto/messaging.pb.h"
#include "api/proto/party.pb.h"
#include "drivers/rtc.h"
#include "net/coap_message.h"
#include "net/coap_server.h"
#include "net/ipsock.h"
#include "sim/coap_endpoint.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/net/ip_test_interface.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/nv_support.h"

namespace msgtest {

using Bytes = std::vector<uint8_t>;
namespace cw = sim::coapwire;
using nettest::Ip;

constexpr uint32_t kRadio = Ip(192, 0, 2, 1);
constexpr uint32_t kPeer = Ip(192, 0, 2, 7);
constexpr uint16_t kPeerPort = 40001;

constexpr uint8_t k201 = cw::Code(2, 1), k205 = cw::Code(2, 5), k400 = cw::Code(4, 0), k404 = cw::Code(4, 4),
                  k500 = cw::Code(5, 0), k503 = cw::Code(5, 3);

// One side of the test network. A datagram goes in through wire, Pump runs both task queues until
// they are idle, and what the radio sent is read back with Answers, what it posted with Posted.
struct Net {
    nettest::TestInterface wire;
    // Each entry is a full copy of the message, header included, so it stays readable after the
    // queue has let go of the original.
    std::vector<Bytes> posted;  // messages other than calls queued for the "PERS task"
    // Serves as the message id and, cut to its low byte, as the token of the request; tokens
    // therefore repeat after 256 exchanges (id 257 has token 1 again).
    uint16_t next_id = 1;

    // Work on one queue may put work on the other, so both are drained again until a round finds
    // nothing. The bound of 1000 rounds ends a test whose tasks keep feeding each other instead of
    // hanging it.
    void Pump() {
        for (int n = 0; n < 1000; ++n) {
            // As the "PERS task" does, every message it takes is offered to
            // the API after its handling (here: kept for the test).
            const unsigned ran = drvtest::RunCalls(OS_TASK_CP) + drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
                                     // The copy is taken before the API sees the message, since
                                     // the API gets a writable pointer.
                                     const auto* p = reinterpret_cast<const uint8_t*>(m);
                                     posted.emplace_back(p, p + m->length);
                                     API_OfferMessage(m);
                                 });
            if (ran == 0) return;
        }
    }
    // The posted messages of a number since the last call (others kept).
    std::vector<Bytes> Posted(uint16_t number) {
        // Splits posted in one pass: matches go to the caller, the rest stay for a later call, and
        // both keep the order of posting. A second call for the same number returns only newer
        // messages.
        std::vector<Bytes> out, rest;
        for (Bytes& m : posted) (reinterpret_cast<const OS_Message*>(m.data())->number == number ? out : rest).push_back(m);
        posted.swap(rest);
        return out;
    }
    // Decodes the CoAP messages sent since the last call, in the order sent.
    std::vector<cw::Message> Answers() {
        std::vector<cw::Message> out;
        for (const auto& p : wire.sent) {
            // Byte 9 of an IPv4 header is the protocol; other traffic on the wire is no answer and
            // is skipped.
            if (p.at(9) != nettest::kProtoUdp) continue;
            // The UDP header is 8 bytes, so behind a 20-byte IP header the CoAP message starts at
            // 28.
            const size_t at = nettest::HeaderLength(p) + 8;
            cw::Message m;
            // A datagram that does not decode fails the test but is still appended, so the number
            // of answers keeps matching the number of datagrams.
            EXPECT_TRUE(cw::Decode(Bytes(p.begin() + static_cast<long>(at), p.end()), &m));
            out.push_back(m);
        }
        // Everything is dropped, the skipped packets too, so the next call starts from an empty
        // wire.
        wire.sent.clear();
        return out;
    }
    // Sends one confirmable request and expects exactly one datagram in return. Answers left
    // unread from before count too, so a test that provokes further messages has to drain them
    // first. Without an answer the test fails and a blank message is returned, which spares
    // callers a check for null.
    cw::Message Exchange(uint8_t code, const std::string& path, const Bytes& body = {}) {
        cw::Message m = cw::Request(cw::kCon, code, next_id, {static_cast<uint8_t>(next_id)}, path);
        ++next_id;
        m.payload = body;
        wire.Inject(nettest::Udp(kPeer, kPeerPort, kRadio, API_PORT, cw::Encode(m)));
        Pump();
        auto answers = Answers();
        EXPECT_EQ(answers.size(), 1u) << path;
        return answers.empty() ? cw::Message{} : answers[0];
    }
    cw::Message Get(const std::string& path) { return Exchange(cw::kGet, path); }
    cw::Message Post(const std::string& path, const Bytes& body) { return Exchange(cw::kPost, path, body); }
    // An indication as the "PERS task" offers it to the API.
    void Offer(Bytes m) {
        // The message goes straight to the listeners and not through the queue, so it does not
        // show up in posted. The parameter is taken by value because the API needs a writable
        // buffer.
        API_OfferMessage(reinterpret_cast<OS_Message*>(m.data()));
        Pump();
    }
};

// An indication of size bytes: header, address block {node, sub, node, sub}.
inline Bytes Indication(uint16_t number, uint32_t size, uint8_t sub = API_SUB_ADDRESS) {
    // Header fields are written through the struct in host order, while the builders below write
    // their payload big-endian from byte 12 on. All other bytes are zero, the two node bytes
    // included. The size must be at least 12 to hold the address block and must fit the 16-bit
    // length.
    Bytes m(size, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = static_cast<uint16_t>(size);
    h->number = number;
    h->kind = OS_MSG_KIND_QUEUED;
    m[9] = sub;
    m[11] = sub;
    return m;
}

// The string starts at byte 25 and gets its terminator from the zero fill, so own_trunked may have
// at most 154 characters in the 180 bytes.
inline Bytes Limits(uint16_t max_length, const char* own_trunked = "") {
    Bytes m = Indication(API_MSG_TEXT_LIMITS, 180);
    be::Put16(m.data() + 20, max_length);
    std::memcpy(m.data() + 25, own_trunked, std::strlen(own_trunked));
    return m;
}
// The channel is a halfword at 12; bytes 14 and 15 stay zero so that the mode falls on a word
// boundary at 16.
inline Bytes Channel(uint16_t channel, uint32_t mode) {
    Bytes m = Indication(API_MSG_TEXT_CHANNEL, 32);
    be::Put16(m.data() + 12, channel);
    be::Put32(m.data() + 16, mode);
    return m;
}
// Entries {value, type}.
inline Bytes Schemes(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    // The count is a single byte at 12 and the pairs of 8 bytes start at 16. The 104 bytes have
    // room for 11 entries, the last at 96 to 103; a caller must not pass more.
    Bytes m = Indication(API_MSG_TEXT_SCHEMES, 104);
    m[12] = static_cast<uint8_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        be::Put32(m.data() + 16 + i * 8, entries[i].first);
        be::Put32(m.data() + 20 + i * 8, entries[i].second);
    }
    return m;
}
// Only the two words at 12 and 16 are filled; the rest of the 116 bytes stays zero.
inline Bytes SendResult(uint32_t kind, uint32_t result, uint8_t sub = API_SUB_ADDRESS) {
    Bytes m = Indication(API_MSG_SEND_RESULT, 116, sub);
    be::Put32(m.data() + 12, kind);
    be::Put32(m.data() + 16, result);
    return m;
}
// The id takes one byte at 12, and the result word at 16 ends the 20-byte message exactly.
inline Bytes DialAnswer(uint8_t send_id, uint32_t result, uint8_t sub = API_SUB_ADDRESS) {
    Bytes m = Indication(API_MSG_DIAL_ANSWER, 20, sub);
    m[12] = send_id;
    be::Put32(m.data() + 16, result);
    return m;
}
// A received text as the radio data services post it.
inline Bytes ReceivedText(const std::string& text, const char* from, const char* to, uint16_t channel,
                          uint32_t unit_word = 1) {
    // The address block carries sub-address 2 here, not the default of the other builders.
    Bytes m = Indication(API_MSG_TEXT_RECEIVED, 172, 2);
    be::Put32(m.data() + 12, unit_word);
    // The length field holds the full size although at most 128 bytes are copied: a text of 140
    // characters announces 140 and carries 128, which lets a test offer a length beyond the field.
    be::Put16(m.data() + 16, static_cast<uint16_t>(text.size()));
    std::memcpy(m.data() + 22, text.data(), std::min<size_t>(text.size(), 128));
    // Eight characters at 151 to 158 leave byte 159 as the terminator; the second address at 160
    // likewise ends with the zero at 168.
    std::memcpy(m.data() + 151, from, std::min<size_t>(std::strlen(from), 8));
    std::memcpy(m.data() + 160, to, std::min<size_t>(std::strlen(to), 8));
    be::Put16(m.data() + 170, channel);
    return m;
}

// ---- payloads

inline bool WriteString(pb_ostream_t* s, const pb_field_t* f, void* const* arg) {
    // nanopb hands the callback a pointer to the field's arg, hence the extra indirection. The
    // string must live until pb_encode returns.
    const auto* text = static_cast<const std::string*>(*arg);
    return pb_encode_tag_for_field(s, f) &&
           pb_encode_string(s, reinterpret_cast<const pb_byte_t*>(text->data()), text->size());
}

inline Bytes TextSendBody(const std::string& destination, const std::string& text,
                          const std::string& encoding = "ASCII") {
    TextSendRequest r = TextSendRequest_init_zero;
    // The message holds only pointers to the caller's strings. The const_cast is harmless because
    // WriteString only reads, and a default or temporary argument lives until the call is over.
    r.destination.funcs.encode = WriteString;
    r.destination.arg = const_cast<std::string*>(&destination);
    r.text.funcs.encode = WriteString;
    r.text.arg = const_cast<std::string*>(&text);
    r.encoding.funcs.encode = WriteString;
    r.encoding.arg = const_cast<std::string*>(&encoding);
    // A request longer than 512 bytes makes pb_encode fail and the test with it; otherwise the
    // buffer is cut to the bytes written.
    Bytes out(512);
    pb_ostream_t s = pb_ostream_from_buffer(out.data(), out.size());
    EXPECT_TRUE(pb_encode(&s, TextSendRequest_fields, &r));
    out.resize(s.bytes_written);
    return out;
}

// Takes a single varint per call. nanopb calls it again while a packed field has bytes left, and
// once per element for an unpacked one, so both forms of the list decode.
inline bool ReadIds(pb_istream_t* s, const pb_field_t*, void** arg) {
    uint32_t v = 0;
    if (!pb_decode_varint32(s, &v)) return false;
    static_cast<std::vector<uint32_t>*>(*arg)->push_back(v);
    return true;
}
inline std::vector<uint32_t> Ids(const Bytes& payload) {
    std::vector<uint32_t> ids;
    IdList l = IdList_init_zero;
    l.ids.funcs.decode = ReadIds;
    l.ids.arg = &ids;
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, IdList_fields, &l));
    return ids;
}

inline bool ReadText(pb_istream_t* s, const pb_field_t*, void** arg) {
    std::string* out = static_cast<std::string*>(*arg);
    // nanopb limits the stream to the field, so bytes_left is the length of this string.
    std::string v(s->bytes_left, '\0');
    if (!pb_read(s, reinterpret_cast<pb_byte_t*>(v.data()), v.size())) return false;
    // A repeated field calls this once per element, and the elements are joined: "a" and "b"
    // become "a|b". The target must start out empty.
    if (!out->empty()) *out += "|";
    *out += v;
    return true;
}

struct PartyView {
    int32_t kind = 0;
    std::string display, addresses;
};
struct MessageView {
    int32_t state = -1;
    std::string text;
    PartyView to, from;
};
// Must run before pb_decode, and v must stay in place until decoding is done, as the callbacks
// write straight into it.
inline void BindParty(VoiceParty* p, PartyView* v) {
    p->display.funcs.decode = ReadText;
    p->display.arg = &v->display;
    p->addresses.funcs.decode = ReadText;
    p->addresses.arg = &v->addresses;
}
inline MessageView DecodeTextMessage(const Bytes& payload) {
    MessageView v;
    TextMessage m = TextMessage_init_zero;
    m.text.funcs.decode = ReadText;
    m.text.arg = &v.text;
    BindParty(&m.to, &v.to);
    BindParty(&m.from, &v.from);
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, TextMessage_fields, &m));
    // Strings have reached v through the callbacks by now; the scalars sit in the nanopb struct
    // and are copied by hand. A state missing from the payload reads as 0, not -1.
    v.state = m.state;
    v.to.kind = m.to.kind;
    v.from.kind = m.from.kind;
    return v;
}

inline std::string Location(const cw::Message& m) {
    std::string out;
    // Path segments are joined without a leading slash. Each query option gets its own "?", so two
    // of them give "?a=1?b=2".
    for (const Bytes& v : m.Values(cw::kLocationPath)) out += (out.empty() ? "" : "/") + std::string(v.begin(), v.end());
    for (const Bytes& v : m.Values(cw::kLocationQuery)) out += "?" + std::string(v.begin(), v.end());
    return out;
}

// A boot with the settings store kept across restarts of the API (restart
// forgets the API and the CoAP layer and starts them again on the stored
// settings).
struct Api {
    // Points at the Net on OnApi's stack and is valid only while the test body runs.
    Net* net;
    void Restart() {
        // All layers forget their state before the settings are read again, and the interface is
        // added only after the socket layer has started anew, ahead of API_Start. The Net object
        // lives on: message ids continue, and messages posted before the restart can still be
        // fetched.
        COAP_ResetForTest();
        API_ResetForTest();
        API_KindsResetForTest();
        nvtest::Reload();
        net->wire.Remove();
        IPSOCK_Init(0, 1);
        IPSOCK_InitSettings();
        net->wire.Add(kRadio, Ip(255, 255, 255, 0), true);
        API_Start();
        net->Pump();
    }
};

// With `fatal` the body must end in a fatal stop.
inline void OnApi(const std::function<void(Net&, Api&)>& body, bool fatal = false) {
    // The function passed to Boot captures nothing, so the body reaches it through this static.
    // Calls of OnApi must not be nested, since the inner one would replace it.
    static std::function<void(Net&, Api&)> b;
    b = body;
    nvtest::FreshDevice();
    const plat::RunEnd end = nvtest::Boot([] {
        nvtest::StartStore();
        while (NV_GetNesting() > 0) NV_Commit(nullptr);
        perstest::InitQueue(OS_TASK_PERS);
        perstest::InitQueue(OS_TASK_CP);
        IPSOCK_Init(0, 1);
        IPSOCK_InitSettings();
        COAP_ResetForTest();
        API_ResetForTest();
        API_KindsResetForTest();
        Net net;
        net.wire.Add(kRadio, Ip(255, 255, 255, 0), true);
        API_Start();
        net.Pump();
        Api api{&net};
        b(net, api);
        // The layers are reset while net still exists; it is destroyed when this function returns.
        COAP_ResetForTest();
        API_ResetForTest();
    });
    const SYSERR_CrashRecord& crash = spine::Crash();
    // A body that simply returns ends the boot with kStopped. A fatal case therefore fails when
    // its stop does not come, also when an ASSERT leaves the body early.
    if (fatal) {
        EXPECT_EQ(end, plat::RunEnd::kResetEntry) << "no fatal stop";
        return;
    }
    EXPECT_EQ(end, plat::RunEnd::kStopped) << "fatal stop " << crash.code << " " << crash.info << " at 0x"
                                           << std::hex << crash.pc;
}

}  // namespace msgtest
