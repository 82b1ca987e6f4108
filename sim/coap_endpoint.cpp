// The host's CoAP peer: codec, client exchanges and scripted server.
#include "sim/coap_endpoint.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace coapwire {

// Gives "a/b" for the segments a and b, without a leading slash, and an empty string when there is
// no Uri-Path. Serve uses this text as the key for handlers and observers, so their paths must be
// written the same way.
std::string Message::Path() const {
    std::string p;
    for (const Option& o : options) {
        if (o.number != kUriPath) continue;
        if (!p.empty()) p += '/';
        p.append(o.value.begin(), o.value.end());
    }
    return p;
}

std::vector<Bytes> Message::Values(uint16_t number) const {
    std::vector<Bytes> v;
    for (const Option& o : options)
        if (o.number == number) v.push_back(o.value);
    return v;
}

bool Message::Has(uint16_t number) const {
    return std::any_of(options.begin(), options.end(), [&](const Option& o) { return o.number == number; });
}

// An option that is present but empty yields 0, not nullopt; this is how Observe 0 arrives. The
// bytes 01 00 give 256, and of a value longer than four bytes only the last four remain.
std::optional<uint32_t> Message::Uint(uint16_t number) const {
    for (const Option& o : options) {
        if (o.number != number) continue;
        uint32_t v = 0;
        for (uint8_t b : o.value) v = v << 8 | b;
        return v;
    }
    return std::nullopt;
}

Bytes UintValue(uint32_t value) {
    Bytes b;
    // Leading zero bytes are skipped until the first one that counts: 256 gives 01 00, and 0 gives
    // no bytes.
    for (int shift = 24; shift >= 0; shift -= 8)
        if (value >> shift || !b.empty()) b.push_back(static_cast<uint8_t>(value >> shift));
    return b;
}

std::string CodeText(uint8_t code) {
    char text[8];
    // The top three bits are the class and the low five the detail: 69 is 2 * 32 + 5 and prints as
    // 2.05. The longest result, 7.31, fits the buffer.
    std::snprintf(text, sizeof text, "%u.%02u", code >> 5, code & 31);
    return text;
}

namespace {
// The nibble and extension bytes of a delta or length (RFC 7252 3.1).
uint8_t Nibble(uint32_t v, Bytes* ext) {
    if (v < 13) return static_cast<uint8_t>(v);
    // One extension byte covers 13 to 268: 100 becomes nibble 13 and the byte 87.
    if (v < 269) {
        ext->push_back(static_cast<uint8_t>(v - 13));
        return 13;
    }
    // Two extension bytes hold the value less 269, high byte first: 300 becomes nibble 14 and the
    // bytes 00 1F.
    ext->push_back(static_cast<uint8_t>((v - 269) >> 8));
    ext->push_back(static_cast<uint8_t>(v - 269));
    return 14;
}

// Reads the extension of a nibble; false for 15 or a short datagram.
bool Extended(uint8_t nibble, const Bytes& d, size_t* pos, uint32_t* out) {
    if (nibble < 13) {
        *out = nibble;
    } else if (nibble == 13) {
        // The bounds are checked before each read, and pos moves only past bytes that exist, so it
        // never exceeds the datagram's size.
        if (*pos + 1 > d.size()) return false;
        *out = 13u + d[*pos];
        *pos += 1;
    } else if (nibble == 14) {
        if (*pos + 2 > d.size()) return false;
        *out = 269u + (static_cast<uint32_t>(d[*pos]) << 8 | d[*pos + 1]);
        *pos += 2;
    } else {
        return false;
    }
    return true;
}
}  // namespace

Bytes Encode(const Message& m) {
    // The first byte packs version 1 (0x40), the type and the token length: a CON with a two-byte
    // token starts with 0x42.
    Bytes d = {static_cast<uint8_t>(0x40 | (m.type & 3) << 4 | (m.token.size() & 0x0F)), m.code,
               static_cast<uint8_t>(m.id >> 8), static_cast<uint8_t>(m.id)};
    d.insert(d.end(), m.token.begin(), m.token.end());
    std::vector<Option> sorted = m.options;
    // Deltas cannot be negative, so the numbers must rise. The sort has to be stable, or the
    // segments of a path could change places.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Option& a, const Option& b) { return a.number < b.number; });
    uint32_t previous = 0;
    for (const Option& o : sorted) {
        // The delta's extension comes before the length's.
        Bytes dext, lext;
        // Each number is sent as the distance from the one before: 11, 11, 15 go out as 11, 0, 4.
        const uint8_t delta = Nibble(o.number - previous, &dext);
        const uint8_t length = Nibble(static_cast<uint32_t>(o.value.size()), &lext);
        d.push_back(static_cast<uint8_t>(delta << 4 | length));
        d.insert(d.end(), dext.begin(), dext.end());
        d.insert(d.end(), lext.begin(), lext.end());
        d.insert(d.end(), o.value.begin(), o.value.end());
        previous = o.number;
    }
    // The marker is written only before a payload, since Decode refuses a marker with nothing
    // after it.
    if (!m.payload.empty()) {
        d.push_back(0xFF);
        d.insert(d.end(), m.payload.begin(), m.payload.end());
    }
    return d;
}

// Builds the result in a local message and moves it out at the end, so a failed call leaves *m as
// it was.
bool Decode(const Bytes& d, Message* m) {
    if (d.size() < 4 || (d[0] >> 6) != 1) return false;
    const size_t tkl = d[0] & 0x0F;
    // Token lengths 9 to 15 are reserved. The size check must come before the token is copied, as
    // the copy trusts the length.
    if (tkl > 8 || d.size() < 4 + tkl) return false;
    Message out;
    out.type = static_cast<uint8_t>((d[0] >> 4) & 3);
    out.code = d[1];
    out.id = static_cast<uint16_t>(d[2] << 8 | d[3]);
    out.token.assign(d.begin() + 4, d.begin() + 4 + static_cast<long>(tkl));
    // An empty message is exactly four bytes (RFC 7252 4.1).
    if (out.code == 0 && (d.size() != 4 || tkl != 0)) return false;
    size_t pos = 4 + tkl;
    uint32_t number = 0;
    while (pos < d.size()) {
        const uint8_t head = d[pos++];
        if (head == 0xFF) {
            if (pos == d.size()) return false;
            out.payload.assign(d.begin() + static_cast<long>(pos), d.end());
            break;
        }
        uint32_t delta = 0, length = 0;
        if (!Extended(head >> 4, d, &pos, &delta) || !Extended(head & 0x0F, d, &pos, &length)) return false;
        // Compares with the bytes that remain; pos is at most d.size() here, so the subtraction
        // cannot wrap.
        if (length > d.size() - pos) return false;
        number += delta;
        // The sum is checked at 32 bits before it is narrowed to the 16-bit option number;
        // otherwise a large delta would wrap round to a small, valid-looking one.
        if (number > 0xFFFF) return false;
        out.options.push_back({static_cast<uint16_t>(number),
                               Bytes(d.begin() + static_cast<long>(pos), d.begin() + static_cast<long>(pos + length))});
        pos += length;
    }
    *m = std::move(out);
    return true;
}

// Empty segments and empty query items are dropped, so "/a//b" gives the same options as "a/b".
// Text is copied byte for byte, without percent decoding.
Message Request(uint8_t type, uint8_t code, uint16_t id, const Bytes& token, const std::string& path) {
    Message m;
    m.type = type;
    m.code = code;
    m.id = id;
    m.token = token;
    const size_t q = path.find('?');
    const std::string p = path.substr(0, q);
    size_t start = 0;
    // start may equal the size after a trailing slash; that last segment is empty and adds no
    // option.
    while (start <= p.size()) {
        const size_t slash = p.find('/', start);
        const std::string seg = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!seg.empty()) m.options.push_back({kUriPath, Bytes(seg.begin(), seg.end())});
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (q != std::string::npos) {
        const std::string query = path.substr(q + 1);
        size_t s = 0;
        while (s <= query.size()) {
            const size_t amp = query.find('&', s);
            const std::string item = query.substr(s, amp == std::string::npos ? std::string::npos : amp - s);
            if (!item.empty()) m.options.push_back({kUriQuery, Bytes(item.begin(), item.end())});
            if (amp == std::string::npos) break;
            s = amp + 1;
        }
    }
    return m;
}

}  // namespace coapwire

using namespace coapwire;

CoapEndpoint::CoapEndpoint(SendFn send, uint16_t first_id) : send_(std::move(send)), id_(first_id) {}

void CoapEndpoint::SendRaw(const Bytes& datagram) {
    // Every outgoing datagram passes here, so the record also holds retransmissions, and it is
    // kept even without a send function.
    sent_.push_back(datagram);
    if (send_) send_(datagram);
}

void CoapEndpoint::Transmit(const Message& m) { SendRaw(Encode(m)); }

// Exchanges are never removed, so the returned index stays valid for the endpoint's lifetime.
size_t CoapEndpoint::Request(int64_t now_ms, uint8_t code, const std::string& path, const Bytes& payload,
                             const RequestOptions& options) {
    Bytes token;
    if (options.token) {
        token = *options.token;
    } else {
        // The counter starts at 0x0100, so the first tokens are 01 00 and 01 01.
        token = {static_cast<uint8_t>(token_counter_ >> 8), static_cast<uint8_t>(token_counter_)};
        ++token_counter_;
    }
    Exchange e;
    e.request = coapwire::Request(options.confirmable ? kCon : kNon, code, NextId(), token, path);
    for (const Option& o : options.extra) e.request.options.push_back(o);
    e.request.payload = payload;
    e.sends = 1;
    // Stored before it is sent, so that an answer delivered from within the send function already
    // finds its exchange.
    exchanges_.push_back(e);
    Transmit(exchanges_.back().request);
    // Keeps an index rather than a pointer, because exchanges_ may move its elements as it grows.
    if (options.confirmable) pending_.push_back({exchanges_.size() - 1, now_ms + 2000, 2000});
    return exchanges_.size() - 1;
}

// Nothing is timed by itself: delayed answers and retransmissions go out only when the caller
// polls.
void CoapEndpoint::Poll(int64_t now_ms) {
    for (auto d = delayed_.begin(); d != delayed_.end();) {
        if (now_ms < d->due_ms) {
            ++d;
            continue;
        }
        const Message answer = d->answer;
        d = delayed_.erase(d);
        Transmit(answer);
    }
    for (auto it = pending_.begin(); it != pending_.end();) {
        Exchange& e = exchanges_[it->exchange];
        // sends counts the first transmission, so the entry goes after five in all. Polled on
        // time, a request made at 0 s is repeated at 2, 6, 14 and 30 s. The exchange itself stays
        // and can still take a late answer.
        if (e.acknowledged || e.reset || e.sends > 4) {
            it = pending_.erase(it);
            continue;
        }
        if (now_ms >= it->due_ms) {
            ++e.sends;
            Transmit(e.request);
            it->timeout_ms *= 2;
            // The next due time counts from this poll, not from the old due time, so a late poll
            // sends one copy rather than a burst.
            it->due_ms = now_ms + it->timeout_ms;
        }
        ++it;
    }
}

// Asks the handler for the exact path, then the fallback, and otherwise answers 4.04. The reply
// then decides whether, how and when a message goes out.
void CoapEndpoint::Serve(int64_t now_ms, const Message& request) {
    ++served_;
    Message answer;
    answer.token = request.token;
    const std::string path = request.Path();
    auto h = handlers_.find(path);
    Reply reply;
    if (h != handlers_.end()) {
        reply = h->second(request);
    } else if (fallback_) {
        reply = fallback_(request);
    } else {
        reply.code = Code(4, 4);
    }
    // Reset takes precedence over silent, and both return before an observer could be registered
    // or removed.
    if (reply.reset) {
        Message rst;
        rst.type = kRst;
        rst.id = request.id;
        Transmit(rst);
        return;
    }
    if (reply.silent) return;
    answer.code = reply.code;
    answer.options = reply.options;
    answer.payload = reply.payload;
    // Observe registration of a GET answered with success.
    const std::optional<uint32_t> observe = request.Uint(kObserve);
    if (request.code == kGet && observe && answer.code >> 5 == 2) {
        auto& tokens = observers_[path];
        // The old entry is removed first, so a repeated registration does not make the token
        // receive each notification twice. With a nonzero Observe value the removal is all that
        // happens.
        std::erase(tokens, request.token);
        if (*observe == 0) {
            tokens.push_back(request.token);
            // The counter is shared by all paths and notifications, so the numbers one observer
            // sees rise but may have gaps.
            answer.options.push_back({kObserve, UintValue(observe_number_++)});
        }
    }
    const bool separate = reply.separate || reply.delay_ms > 0;
    // The empty ACK carries the request's id and stops the client's retransmission; the answer
    // follows under a new id, and the client matches it by token.
    if (request.type == kCon && separate) {
        Message ack;
        ack.type = kAck;
        ack.id = request.id;
        Transmit(ack);
        answer.type = kCon;
        answer.id = NextId();
    } else if (request.type == kCon) {
        // A piggy-backed answer must repeat the request's id, as an ACK is matched by id.
        answer.type = kAck;
        answer.id = request.id;
    } else {
        // A request that is not confirmable gets no ACK, so separate changes nothing here; a delay
        // still applies.
        answer.type = kNon;
        answer.id = NextId();
    }
    // The answer is finished, id included, before it is queued; Poll only has to send it.
    if (reply.delay_ms > 0) {
        delayed_.push_back({now_ms + reply.delay_ms, answer});
        return;
    }
    Transmit(answer);
}

// Each observer gets its own message id and Observe number along with its own token. Notifications
// do not enter pending_, so each is sent once.
size_t CoapEndpoint::Notify(const std::string& path, const Reply& reply) {
    auto it = observers_.find(path);
    if (it == observers_.end()) return 0;
    for (const Bytes& token : it->second) {
        Message n;
        n.type = kCon;
        n.id = NextId();
        n.code = reply.code;
        n.token = token;
        n.options = reply.options;
        n.options.push_back({kObserve, UintValue(observe_number_++)});
        n.payload = reply.payload;
        Transmit(n);
    }
    return it->second.size();
}

size_t CoapEndpoint::observers(const std::string& path) const {
    auto it = observers_.find(path);
    return it == observers_.end() ? 0 : it->second.size();
}

// Sorts a datagram by its code and type: an empty CON is answered at once, ACK and RST are matched
// by id, requests go to Serve, and what remains is matched by token.
void CoapEndpoint::OnDatagram(int64_t now_ms, const Bytes& datagram) {
    Message m;
    if (!Decode(datagram, &m)) {
        // A malformed datagram is only counted; it gets no reply and does not appear in
        // received().
        ++undecodable_;
        return;
    }
    received_.push_back(m);
    // Class 0 without the empty code 0.00 holds the requests.
    const bool request = m.code >= 1 && m.code <= 31;
    if (m.code == 0 && m.type == kCon) {  // a ping
        Message rst;
        rst.type = kRst;
        rst.id = m.id;
        Transmit(rst);
        return;
    }
    if (m.type == kAck || m.type == kRst) {
        for (Exchange& e : exchanges_) {
            if (e.request.id != m.id) continue;
            if (m.type == kRst) {
                e.reset = true;
            } else {
                e.acknowledged = true;
                // An empty ACK only stops the retransmission, its answer coming later by token. An
                // ACK with a foreign token also acknowledges, but its response is not recorded.
                if (m.code != 0 && m.token == e.request.token) e.responses.push_back(m);
            }
            break;
        }
        return;
    }
    if (request) {
        Serve(now_ms, m);
        return;
    }
    // A separate response or a notification: matched by token.
    for (auto e = exchanges_.rbegin(); e != exchanges_.rend(); ++e) {
        // The search runs from the newest exchange back, so a reused token belongs to the latest
        // request that carried it.
        if (e->request.token != m.token) continue;
        e->responses.push_back(m);
        // A response proves that the request arrived, so Poll stops repeating it even if the ACK
        // was lost.
        e->acknowledged = true;
        if (m.type == kCon && acknowledge_) {
            Message ack;
            ack.type = kAck;
            ack.id = m.id;
            Transmit(ack);
        }
        return;
    }
    // No exchange has this token, so the sender is told with an RST that its message is not
    // wanted.
    Message rst;
    rst.type = kRst;
    rst.id = m.id;
    Transmit(rst);
}

}  // namespace sim
