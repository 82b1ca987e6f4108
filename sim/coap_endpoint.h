// A CoAP peer of the host (CoAP over UDP, RFC 7252, with Observe, RFC
// 7641): a client that sends requests and retransmits confirmable ones, and
// a scripted server that answers requests by path. Its codec is written from
// the RFCs, apart from the radio's CoAP layer, so that each checks the other.
//
// Transport is the caller's: datagrams go out through the send function and
// come in through OnDatagram, both in the caller's time (milliseconds).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

namespace coapwire {
using Bytes = std::vector<uint8_t>;
enum Type : uint8_t { kCon = 0, kNon = 1, kAck = 2, kRst = 3 };
constexpr uint8_t kGet = 1, kPost = 2, kPut = 3, kDelete = 4;
constexpr uint16_t kUriHost = 3, kObserve = 6, kUriPort = 7, kLocationPath = 8, kUriPath = 11,
                   kContentFormat = 12, kUriQuery = 15, kLocationQuery = 20, kBlock2 = 23, kBlock1 = 27;
// Code c.dd as a number: class * 32 + detail.
constexpr uint8_t Code(unsigned cls, unsigned detail) { return static_cast<uint8_t>(cls << 5 | detail); }

struct Option {
    uint16_t number;
    Bytes value;
    bool operator==(const Option&) const = default;
};

struct Message {
    uint8_t type = kCon;
    uint8_t code = 0;
    uint16_t id = 0;
    Bytes token;
    std::vector<Option> options;  // in the order given; Encode sorts them
    Bytes payload;

    // Uri-Path values joined with '/'.
    std::string Path() const;
    std::vector<Bytes> Values(uint16_t number) const;
    bool Has(uint16_t number) const;
    // The first such option as an unsigned big-endian number.
    std::optional<uint32_t> Uint(uint16_t number) const;
    std::string PayloadText() const { return std::string(payload.begin(), payload.end()); }
};

// The fewest big-endian bytes of a value (none for 0).
Bytes UintValue(uint32_t value);
// "2.05" of a code.
std::string CodeText(uint8_t code);
// Options sorted by number (equal numbers keep their order), with the
// delta and length extensions of RFC 7252 section 3.1.
Bytes Encode(const Message& m);
// False for anything RFC 7252 calls a message format error, or a reserved
// delta or length nibble.
bool Decode(const Bytes& datagram, Message* m);
// A request: path "a/b?x=1&y" becomes Uri-Path a, b and Uri-Query x=1, y.
Message Request(uint8_t type, uint8_t code, uint16_t id, const Bytes& token, const std::string& path);
}  // namespace coapwire

class CoapEndpoint {
public:
    using Bytes = coapwire::Bytes;
    using Message = coapwire::Message;
    using SendFn = std::function<void(const Bytes& datagram)>;

    // A scripted answer: code, payload, extra options; separate: an empty ACK
    // at once and the answer as a CON of its own (also when delayed: the
    // answer then goes delay_ms later). silent: no answer at all; reset: an
    // RST instead of an answer.
    struct Reply {
        uint8_t code = coapwire::Code(2, 5);
        Bytes payload;
        std::vector<coapwire::Option> options;
        bool separate = false;
        int64_t delay_ms = 0;
        bool silent = false;
        bool reset = false;
    };
    using Handler = std::function<Reply(const Message& request)>;

    struct RequestOptions {
        bool confirmable = true;
        std::optional<Bytes> token;  // default: two bytes from a counter
        std::vector<coapwire::Option> extra;
    };

    // One request of ours and what came back for it.
    struct Exchange {
        Message request;
        unsigned sends = 0;
        bool acknowledged = false;  // ACK (empty or piggy-backed)
        bool reset = false;
        std::vector<Message> responses;  // piggy-backed, separate, notifications
    };

    explicit CoapEndpoint(SendFn send, uint16_t first_id = 0x2a30);

    // ---- client
    // Sends a request; returns the index of its exchange.
    size_t Request(int64_t now_ms, uint8_t code, const std::string& path, const Bytes& payload,
                   const RequestOptions& options);
    size_t Request(int64_t now_ms, uint8_t code, const std::string& path, const Bytes& payload = {}) {
        return Request(now_ms, code, path, payload, RequestOptions());
    }
    // Sends a datagram as given (nothing tracked).
    void SendRaw(const Bytes& datagram);
    const Exchange& exchange(size_t index) const { return exchanges_.at(index); }
    size_t exchanges() const { return exchanges_.size(); }
    // Confirmable requests not yet acknowledged are sent again after 2 s,
    // then 4, 8, 16 s (RFC 7252 ACK_TIMEOUT, MAX_RETRANSMIT 4, no random
    // factor: the host is deterministic).
    void Poll(int64_t now_ms);

    // ---- server
    void Serve(const std::string& path, Handler handler) { handlers_[path] = std::move(handler); }
    // Answers every path without a handler of its own (null: 4.04).
    void ServeOthers(Handler handler) { fallback_ = std::move(handler); }
    // A GET with Observe 0 registers its token for the path (Observe 1
    // deregisters); Notify sends the reply to each registered observer as
    // a CON notification with the next Observe number. Returns how many.
    size_t Notify(const std::string& path, const Reply& reply);
    size_t observers(const std::string& path) const;
    // Acknowledge confirmable responses and notifications (default on).
    void set_acknowledge(bool on) { acknowledge_ = on; }

    // ---- input and records
    void OnDatagram(int64_t now_ms, const Bytes& datagram);
    const std::vector<Message>& received() const { return received_; }
    const std::vector<Bytes>& sent() const { return sent_; }
    uint64_t undecodable() const { return undecodable_; }
    uint64_t requests_served() const { return served_; }

private:
    struct Pending {
        size_t exchange;
        int64_t due_ms;
        int64_t timeout_ms;
    };
    struct Delayed {
        int64_t due_ms;
        Message answer;
    };
    void Transmit(const Message& m);
    void Serve(int64_t now_ms, const Message& request);
    uint16_t NextId() { return id_++; }

    SendFn send_;
    uint16_t id_;
    uint16_t token_counter_ = 0x0100;
    bool acknowledge_ = true;
    std::vector<Exchange> exchanges_;
    std::vector<Pending> pending_;
    std::map<std::string, Handler> handlers_;
    Handler fallback_;
    std::map<std::string, std::vector<Bytes>> observers_;  // tokens by path
    std::vector<Delayed> delayed_;
    uint32_t observe_number_ = 2;
    std::vector<Message> received_;
    std::vector<Bytes> sent_;
    uint64_t undecodable_ = 0, served_ = 0;
};

}  // namespace sim
