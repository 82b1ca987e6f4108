// The computer on a dial-up serial line, in the host's time (microseconds
// the caller gives): the modem dialogue ("ATZ", "ATDT...") or the
// direct-cable handshake ("CLIENT"), then PPP in HDLC-like framing (RFC
// 1662: flag 0x7E, escape 0x7D, the control-character map, FCS-16), LCP
// (RFC 1661) and IPCP (RFC 1332), then IPv4 packets both ways. Written
// independently of the radio's PPP so that each checks the other.
//
// Bytes from the radio go in through OnBytes; Poll returns the bytes due for
// the radio (dialogue lines, frames, retransmissions after the restart
// timer). The computer is the active end: it starts LCP with a
// Configure-Request carrying its magic number, acknowledges the radio's
// options (rejecting those it does not implement), asks IPCP for 0.0.0.0 and
// takes the address the radio offers in its Configure-Nak, and acknowledges
// the radio's own address. Echo-Requests are answered; a Terminate-Request
// ends the link. Every step is logged, one line each; the line "IPCP up
// local=A remote=B" tells that IP packets can pass.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

namespace pppwire {
constexpr uint8_t kFlag = 0x7E, kEscape = 0x7D;
constexpr uint16_t kProtoIp = 0x0021, kProtoIpcp = 0x8021, kProtoLcp = 0xC021;
// FCS-16 of RFC 1662 (reflected 0x1021, preset 0xFFFF): FcsUpdate runs the
// register over bytes (a frame with its check leaves 0xF0B8); Fcs is the
// complemented check sent on the line, 0x906E for "123456789".
uint16_t FcsUpdate(uint16_t fcs, const uint8_t* bytes, size_t length);
uint16_t Fcs(const std::vector<uint8_t>& bytes);
// A whole frame: flag, address 0xFF, control 0x03, the 16-bit protocol,
// the information, the FCS (least significant byte first), flag; every
// byte below 0x20 whose bit is set in accm is escaped, and so are 0x7D and
// 0x7E.
std::vector<uint8_t> Frame(uint16_t protocol, const std::vector<uint8_t>& info, uint32_t accm = 0xFFFFFFFFu);
// A control packet of LCP or IPCP: code, identifier, 16-bit length, data.
std::vector<uint8_t> Packet(uint8_t code, uint8_t id, const std::vector<uint8_t>& data);
// "192.0.2.1" of an address held as a host-order u32.
std::string AddressText(uint32_t address);

// Splits a byte stream into frames: escapes undone, control characters
// that arrive unescaped dropped (the default map), the FCS checked.
class Deframer {
public:
    static constexpr size_t kMaxFrame = 1500 + 8;  // default MRU, header and FCS
    // The frames ended by the bytes (without FCS), in order; frames with a
    // bad FCS, aborted (0x7D 0x7E) or longer than kMaxFrame are counted and
    // dropped.
    std::vector<std::vector<uint8_t>> Feed(const uint8_t* bytes, size_t length);
    uint64_t bad_frames() const { return bad_; }
    void Reset();

private:
    std::vector<uint8_t> frame_;
    bool escape_ = false;
    bool overlong_ = false;
    uint64_t bad_ = 0;
};
}  // namespace pppwire

class PppPeer {
public:
    // How the computer reaches PPP: the modem dialogue (ATZ, then ATDT with
    // the number), the direct-cable handshake ("CLIENT", answered
    // "CLIENTSERVER"), or none (PPP at once).
    enum class Dialogue { kModem, kClient, kNone };
    // RFC 1661 automaton states, numbered as there.
    enum FsmState {
        kInitial, kStarting, kClosed, kStopped, kClosing, kStopping, kReqSent, kAckRcvd, kAckSent, kOpened
    };
    struct Options {
        Dialogue dialogue = Dialogue::kModem;
        std::string number = "1";       // dialled after ATDT
        uint32_t magic = 0x11223344;    // the first magic number (never 0)
        int64_t restart_us = 3000000;   // restart timer
        unsigned max_configure = 10;
        unsigned max_terminate = 2;
        int64_t dialogue_retry_us = 2000000;  // no answer: the dialogue starts over
        unsigned dialogue_tries = 0;          // 0: without end
    };
    enum class Phase { kDialogue, kPpp, kEnded };
    using IpFn = std::function<void(const std::vector<uint8_t>&)>;
    using LogFn = std::function<void(const std::string&)>;

    PppPeer();
    explicit PppPeer(Options options);

    void OnIp(IpFn fn) { on_ip_ = std::move(fn); }
    void OnLog(LogFn fn) { log_ = std::move(fn); }

    // Bytes the radio sent, at now_us.
    void OnBytes(int64_t now_us, const uint8_t* bytes, size_t length);
    // The bytes due for the radio at now_us.
    std::vector<uint8_t> Poll(int64_t now_us);

    // An IPv4 packet for the radio: framed when IPCP is open and the packet
    // fits the radio's MRU (true), else dropped (false).
    bool SendIp(const std::vector<uint8_t>& packet);
    // IPv4 packets from the radio not handed to the OnIp function.
    std::vector<std::vector<uint8_t>> TakeIp();

    // The computer hangs up: LCP Terminate-Request (repeated on the restart
    // timer), the link ends at the Terminate-Ack or when the repeats run
    // out. Before PPP the dialogue just ends.
    void Close(int64_t now_us);
    // A fresh start from the dialogue (a new run of the computer).
    void Restart(int64_t now_us);

    Phase phase() const { return phase_; }
    bool ended() const { return phase_ == Phase::kEnded; }
    FsmState lcp_state() const { return lcp_.state; }
    FsmState ipcp_state() const { return ipcp_.state; }
    bool ip_up() const { return ipcp_.state == kOpened; }
    // Host-order addresses: ours as the radio assigned it, the radio's own.
    uint32_t local_address() const { return local_; }
    uint32_t remote_address() const { return remote_; }
    uint32_t magic() const { return magic_; }
    // The largest packet the radio takes (its MRU).
    unsigned peer_mru() const { return peer_mru_; }
    uint64_t bad_frames() const { return deframer_.bad_frames(); }
    uint64_t frames_received() const { return frames_in_; }
    uint64_t echo_replies_sent() const { return echo_replies_; }

private:
    // One RFC 1661 automaton (LCP or IPCP).
    struct Fsm {
        uint16_t protocol = 0;
        const char* name = "";
        FsmState state = kInitial;
        unsigned restart_count = 0;
        int64_t timer_due = -1;  // -1: stopped
        uint8_t next_id = 1;
        uint8_t req_id = 0;                // identifier of the last Configure-Request
        std::vector<uint8_t> req_options;  // its options
        uint8_t term_id = 0;
    };
    enum Event { kUp, kDown, kOpen, kClose, kToPlus, kToMinus, kRcrPlus, kRcrMinus, kRca, kRcn, kRtr, kRta, kRxjPlus, kRxjMinus };

    void Say(const std::string& text);
    void Send(uint16_t protocol, const std::vector<uint8_t>& info);
    void SendLine(const std::string& line);
    void StartDialogue(int64_t now_us);
    void DialogueByte(int64_t now_us, uint8_t b);
    void DialogueLine(int64_t now_us, const std::string& line);
    void StartPpp(int64_t now_us);
    void Frame(int64_t now_us, const std::vector<uint8_t>& frame);
    void Control(int64_t now_us, Fsm& f, const std::vector<uint8_t>& packet);
    void LcpExtra(int64_t now_us, uint8_t code, uint8_t id, const std::vector<uint8_t>& data,
                  const std::vector<uint8_t>& packet);

    // Automaton.
    void Run(int64_t now_us, Fsm& f, Event e);
    void Irc(Fsm& f, bool terminate);
    void Scr(int64_t now_us, Fsm& f);
    void Str(int64_t now_us, Fsm& f);
    void Sta(Fsm& f, uint8_t id);
    void ThisLayerUp(int64_t now_us, Fsm& f);
    void ThisLayerDown(int64_t now_us, Fsm& f);
    void ThisLayerFinished(int64_t now_us, Fsm& f);

    // Options.
    std::vector<uint8_t> OurOptions(const Fsm& f) const;
    // The radio's Configure-Request: the answer's code (Ack, Nak, Reject)
    // and options; false when malformed (dropped).
    bool CheckRequest(const Fsm& f, const std::vector<uint8_t>& options, uint8_t* code, std::vector<uint8_t>* answer);
    void TakeRequest(const Fsm& f, const std::vector<uint8_t>& options);
    bool TakeNakOrReject(Fsm& f, uint8_t code, const std::vector<uint8_t>& options);

    Options opt_;
    bool started_ = false;
    Phase phase_ = Phase::kDialogue;
    enum class Step { kReset, kDial, kClient } step_ = Step::kReset;
    int64_t dialogue_due_ = 0;
    unsigned dialogue_tries_ = 0;
    std::string line_;
    std::string client_seen_;
    pppwire::Deframer deframer_;
    Fsm lcp_, ipcp_;
    uint32_t magic_;
    uint32_t rng_;
    bool send_magic_ = true;
    bool send_address_ = true;
    uint32_t wanted_local_ = 0;
    // Taken from the radio's acknowledged Configure-Requests; the map and
    // MRU apply to sending once LCP is open.
    uint32_t peer_accm_ = 0xFFFFFFFFu;
    uint16_t peer_mru_ = 1500;
    uint32_t peer_address_ = 0;
    uint32_t local_ = 0, remote_ = 0;
    // The control packet being answered: its identifier, and the answer
    // to a Configure-Request (Ack, Nak or Reject and its options).
    uint8_t rx_id_ = 0;
    uint8_t answer_code_ = 0;
    std::vector<uint8_t> answer_options_;
    std::vector<uint8_t> out_;
    std::deque<std::vector<uint8_t>> ip_in_;
    uint64_t frames_in_ = 0, echo_replies_ = 0;
    IpFn on_ip_;
    LogFn log_;
};

}  // namespace sim
