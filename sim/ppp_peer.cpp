// The computer on a dial-up line: see ppp_peer.h.
#include "sim/ppp_peer.h"

#include <cstdio>

namespace sim {

namespace {
// Control packet codes shared by LCP and IPCP, and LCP's own.
constexpr uint8_t kConfReq = 1, kConfAck = 2, kConfNak = 3, kConfRej = 4, kTermReq = 5, kTermAck = 6,
                  kCodeRej = 7, kProtoRej = 8, kEchoReq = 9, kEchoRep = 10, kDiscardReq = 11;
// LCP options.
constexpr uint8_t kOptMru = 1, kOptAccm = 2, kOptMagic = 5, kOptPfc = 7, kOptAcfc = 8;
// IPCP option.
constexpr uint8_t kOptAddress = 3;
constexpr uint16_t kDefaultMru = 1500;
constexpr uint16_t kSmallestMru = 64;  // below this not even our control packets would fit
constexpr uint16_t kGoodFcs = 0xF0B8;

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v >> 16));
    Put16(b, static_cast<uint16_t>(v));
}
void PutOption32(std::vector<uint8_t>& b, uint8_t type, uint32_t v) {
    b.push_back(type);
    b.push_back(6);
    Put32(b, v);
}

// One option of a Configure packet: type, whole length, value bytes.
struct Option {
    uint8_t type;
    uint8_t length;
    size_t at;  // of the type byte
};
// The options in order; false when one is malformed (length below 2 or
// past the end).
bool SplitOptions(const std::vector<uint8_t>& options, std::vector<Option>* out) {
    out->clear();
    for (size_t i = 0; i < options.size();) {
        if (i + 2 > options.size()) return false;
        const uint8_t length = options[i + 1];
        if (length < 2 || i + length > options.size()) return false;
        out->push_back({options[i], length, i});
        i += length;
    }
    return true;
}
void Append(std::vector<uint8_t>& b, const std::vector<uint8_t>& options, const Option& o) {
    b.insert(b.end(), options.begin() + static_cast<std::ptrdiff_t>(o.at),
             options.begin() + static_cast<std::ptrdiff_t>(o.at + o.length));
}

const char* StateName(PppPeer::FsmState s) {
    static const char* const kNames[] = {"Initial", "Starting", "Closed",  "Stopped", "Closing",
                                         "Stopping", "Req-Sent", "Ack-Rcvd", "Ack-Sent", "Opened"};
    return kNames[s];
}

// A printable form of a modem line (control characters as \xNN).
std::string Printable(const std::string& s) {
    std::string t;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            t += static_cast<char>(c);
        } else {
            char x[8];
            std::snprintf(x, sizeof x, "\\x%02x", c);
            t += x;
        }
    }
    return t;
}
}  // namespace

namespace pppwire {

uint16_t FcsUpdate(uint16_t fcs, const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        fcs ^= bytes[i];
        for (int k = 0; k < 8; ++k) fcs = (fcs & 1) ? static_cast<uint16_t>((fcs >> 1) ^ 0x8408) : fcs >> 1;
    }
    return fcs;
}

uint16_t Fcs(const std::vector<uint8_t>& bytes) {
    return static_cast<uint16_t>(~FcsUpdate(0xFFFF, bytes.data(), bytes.size()));
}

std::vector<uint8_t> Frame(uint16_t protocol, const std::vector<uint8_t>& info, uint32_t accm) {
    std::vector<uint8_t> body = {0xFF, 0x03};
    Put16(body, protocol);
    body.insert(body.end(), info.begin(), info.end());
    const uint16_t fcs = Fcs(body);
    body.push_back(static_cast<uint8_t>(fcs));
    body.push_back(static_cast<uint8_t>(fcs >> 8));
    std::vector<uint8_t> out;
    out.reserve(body.size() * 2 + 2);
    out.push_back(kFlag);
    for (uint8_t b : body) {
        if (b == kFlag || b == kEscape || (b < 0x20 && ((accm >> b) & 1) != 0)) {
            out.push_back(kEscape);
            out.push_back(static_cast<uint8_t>(b ^ 0x20));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(kFlag);
    return out;
}

std::vector<uint8_t> Packet(uint8_t code, uint8_t id, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> p = {code, id};
    Put16(p, static_cast<uint16_t>(data.size() + 4));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

std::string AddressText(uint32_t a) {
    char t[20];
    std::snprintf(t, sizeof t, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return t;
}

void Deframer::Reset() {
    frame_.clear();
    escape_ = false;
    overlong_ = false;
}

std::vector<std::vector<uint8_t>> Deframer::Feed(const uint8_t* bytes, size_t length) {
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        if (b == kFlag) {
            if (escape_ || overlong_) {
                ++bad_;  // aborted or too long
            } else if (frame_.size() >= 4) {
                if (FcsUpdate(0xFFFF, frame_.data(), frame_.size()) == kGoodFcs) {
                    frame_.resize(frame_.size() - 2);
                    frames.push_back(std::move(frame_));
                } else {
                    ++bad_;
                }
            }
            // Shorter frames (and the empty one between two flags) are
            // dropped without a count.
            Reset();
        } else if (b == kEscape) {
            escape_ = true;
        } else if (b < 0x20) {
            // Control characters are all in our receive map: one arriving
            // unescaped was put there by the line, not by the radio.
        } else {
            const uint8_t v = escape_ ? static_cast<uint8_t>(b ^ 0x20) : b;
            escape_ = false;
            if (frame_.size() >= kMaxFrame) {
                overlong_ = true;
            } else {
                frame_.push_back(v);
            }
        }
    }
    return frames;
}

}  // namespace pppwire

PppPeer::PppPeer() : PppPeer(Options{}) {}

PppPeer::PppPeer(Options options) : opt_(std::move(options)) {
    magic_ = opt_.magic != 0 ? opt_.magic : 0x5EED1234u;
    rng_ = magic_;
    lcp_.protocol = pppwire::kProtoLcp;
    lcp_.name = "LCP";
    ipcp_.protocol = pppwire::kProtoIpcp;
    ipcp_.name = "IPCP";
}

void PppPeer::Say(const std::string& text) {
    if (log_) log_(text);
}

void PppPeer::Send(uint16_t protocol, const std::vector<uint8_t>& info) {
    // LCP packets always go with the default map; the rest with the one the
    // radio asked for once LCP is open.
    const uint32_t accm = (lcp_.state == kOpened && protocol != pppwire::kProtoLcp) ? peer_accm_ : 0xFFFFFFFFu;
    const std::vector<uint8_t> f = pppwire::Frame(protocol, info, accm);
    out_.insert(out_.end(), f.begin(), f.end());
}

void PppPeer::SendLine(const std::string& line) {
    Say("dialogue > " + Printable(line));
    out_.insert(out_.end(), line.begin(), line.end());
}

// ---- dialogue

void PppPeer::StartDialogue(int64_t now_us) {
    phase_ = Phase::kDialogue;
    line_.clear();
    client_seen_.clear();
    dialogue_due_ = now_us + opt_.dialogue_retry_us;
    switch (opt_.dialogue) {
        case Dialogue::kNone:
            StartPpp(now_us);
            return;
        case Dialogue::kModem:
            step_ = Step::kReset;
            SendLine("ATZ\r");
            return;
        case Dialogue::kClient:
            step_ = Step::kClient;
            SendLine("CLIENT");
            return;
    }
}

void PppPeer::DialogueByte(int64_t now_us, uint8_t b) {
    if (step_ == Step::kClient) {
        client_seen_ += static_cast<char>(b);
        static const std::string kAnswer = "CLIENTSERVER";
        if (client_seen_.size() > kAnswer.size()) client_seen_.erase(0, client_seen_.size() - kAnswer.size());
        if (client_seen_ == kAnswer) {
            Say("dialogue < CLIENTSERVER");
            StartPpp(now_us);
        }
        return;
    }
    if (b == '\r' || b == '\n') {
        if (!line_.empty()) DialogueLine(now_us, line_);
        line_.clear();
    } else if (line_.size() < 80) {
        line_ += static_cast<char>(b);
    }
}

void PppPeer::DialogueLine(int64_t now_us, const std::string& line) {
    Say("dialogue < " + Printable(line));
    if (step_ == Step::kReset && line == "OK") {
        step_ = Step::kDial;
        SendLine("ATDT" + opt_.number + "\r");
        dialogue_due_ = now_us + opt_.dialogue_retry_us;
    } else if (step_ == Step::kDial && line.rfind("CONNECT", 0) == 0) {
        StartPpp(now_us);
    }
    // Anything else (an echo, "ERROR", "NO CARRIER") waits for the retry.
}

void PppPeer::StartPpp(int64_t now_us) {
    phase_ = Phase::kPpp;
    deframer_.Reset();
    Say("PPP: LCP starts");
    Run(now_us, lcp_, kOpen);
    Run(now_us, lcp_, kUp);
}

// ---- input

void PppPeer::OnBytes(int64_t now_us, const uint8_t* bytes, size_t length) {
    if (!started_) {
        started_ = true;
        StartDialogue(now_us);
    }
    size_t i = 0;
    while (i < length && phase_ == Phase::kDialogue) DialogueByte(now_us, bytes[i++]);
    if (phase_ != Phase::kPpp || i == length) return;
    for (const std::vector<uint8_t>& f : deframer_.Feed(bytes + i, length - i)) {
        if (phase_ != Phase::kPpp) break;
        Frame(now_us, f);
    }
}

void PppPeer::Frame(int64_t now_us, const std::vector<uint8_t>& frame) {
    ++frames_in_;
    size_t at = 0;
    // Address and control fields may be left out (the radio may compress
    // them once allowed; accepting both forms is always right), and so may
    // the protocol's first byte (odd second byte alone).
    if (frame.size() >= 2 && frame[0] == 0xFF && frame[1] == 0x03) at = 2;
    if (at >= frame.size()) return;
    uint16_t protocol;
    if ((frame[at] & 1) != 0) {
        protocol = frame[at];
        at += 1;
    } else {
        if (at + 2 > frame.size()) return;
        protocol = static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
        at += 2;
    }
    const std::vector<uint8_t> info(frame.begin() + static_cast<std::ptrdiff_t>(at), frame.end());
    if (protocol == pppwire::kProtoLcp) {
        Control(now_us, lcp_, info);
        return;
    }
    if (lcp_.state != kOpened) return;  // only LCP before the link is open
    if (protocol == pppwire::kProtoIpcp) {
        Control(now_us, ipcp_, info);
    } else if (protocol == pppwire::kProtoIp) {
        if (ipcp_.state != kOpened) return;
        if (on_ip_) {
            on_ip_(info);
        } else {
            ip_in_.push_back(info);
        }
    } else {
        std::vector<uint8_t> data;
        Put16(data, protocol);
        data.insert(data.end(), info.begin(), info.end());
        if (data.size() > static_cast<size_t>(peer_mru_ - 4)) data.resize(peer_mru_ - 4);
        char t[64];
        std::snprintf(t, sizeof t, "LCP: protocol 0x%04x rejected", protocol);
        Say(t);
        Send(pppwire::kProtoLcp, pppwire::Packet(kProtoRej, lcp_.next_id++, data));
    }
}

void PppPeer::Control(int64_t now_us, Fsm& f, const std::vector<uint8_t>& packet) {
    if (packet.size() < 4) return;
    const uint8_t code = packet[0], id = packet[1];
    const size_t length = static_cast<size_t>(packet[2] << 8 | packet[3]);
    if (length < 4 || length > packet.size()) return;  // bytes past the length are padding
    const std::vector<uint8_t> data(packet.begin() + 4, packet.begin() + static_cast<std::ptrdiff_t>(length));
    if (f.state == kInitial || f.state == kStarting) return;  // the layer below is not up
    rx_id_ = id;
    switch (code) {
        case kConfReq:
            if (!CheckRequest(f, data, &answer_code_, &answer_options_)) return;
            Run(now_us, f, answer_code_ == kConfAck ? kRcrPlus : kRcrMinus);
            return;
        case kConfAck:
            if (id != f.req_id || data != f.req_options) return;
            Run(now_us, f, kRca);
            return;
        case kConfNak:
        case kConfRej:
            if (id != f.req_id || !TakeNakOrReject(f, code, data)) return;
            Run(now_us, f, kRcn);
            return;
        case kTermReq:
            Say(std::string(f.name) + ": Terminate-Request from the radio");
            Run(now_us, f, kRtr);
            return;
        case kTermAck:
            Run(now_us, f, kRta);
            return;
        case kCodeRej:
            // The radio rejects one of our codes: one the automaton needs is
            // fatal for the layer.
            Run(now_us, f, (!data.empty() && data[0] >= kConfReq && data[0] <= kTermAck) ? kRxjMinus : kRxjPlus);
            return;
        default:
            if (&f == &lcp_ && code >= kProtoRej && code <= kDiscardReq) {
                LcpExtra(now_us, code, id, data, packet);
                return;
            }
            break;
    }
    // An unknown code: Code-Reject with the packet.
    std::vector<uint8_t> rejected(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(length));
    if (rejected.size() > static_cast<size_t>(peer_mru_ - 4)) rejected.resize(peer_mru_ - 4);
    Send(f.protocol, pppwire::Packet(kCodeRej, f.next_id++, rejected));
}

void PppPeer::LcpExtra(int64_t now_us, uint8_t code, uint8_t id, const std::vector<uint8_t>& data,
                       const std::vector<uint8_t>&) {
    switch (code) {
        case kProtoRej:
            if (data.size() >= 2 && (data[0] << 8 | data[1]) == pppwire::kProtoIpcp) {
                Say("LCP: the radio rejects IPCP");
                Run(now_us, ipcp_, kRxjMinus);
            }
            return;
        case kEchoReq: {
            if (lcp_.state != kOpened || data.size() < 4) return;
            std::vector<uint8_t> reply;
            Put32(reply, send_magic_ ? magic_ : 0);
            reply.insert(reply.end(), data.begin() + 4, data.end());
            Send(pppwire::kProtoLcp, pppwire::Packet(kEchoRep, id, reply));
            ++echo_replies_;
            return;
        }
        case kEchoRep:
        case kDiscardReq:
        default:
            return;
    }
}

// ---- options

std::vector<uint8_t> PppPeer::OurOptions(const Fsm& f) const {
    std::vector<uint8_t> o;
    if (&f == &lcp_) {
        if (send_magic_) PutOption32(o, kOptMagic, magic_);
    } else if (send_address_) {
        PutOption32(o, kOptAddress, wanted_local_);
    }
    return o;
}

bool PppPeer::CheckRequest(const Fsm& f, const std::vector<uint8_t>& options, uint8_t* code,
                           std::vector<uint8_t>* answer) {
    std::vector<Option> list;
    if (!SplitOptions(options, &list)) return false;
    std::vector<uint8_t> nak, rej;
    for (const Option& o : list) {
        const bool lcp = &f == &lcp_;
        if (lcp && o.type == kOptMru && o.length == 4) {
            const uint16_t mru = static_cast<uint16_t>(options[o.at + 2] << 8 | options[o.at + 3]);
            if (mru < kSmallestMru) {
                nak.push_back(kOptMru);
                nak.push_back(4);
                Put16(nak, kDefaultMru);
            }
        } else if (lcp && o.type == kOptAccm && o.length == 6) {
            // Any map: we may escape more than asked, never less.
        } else if (lcp && o.type == kOptMagic && o.length == 6) {
            const uint32_t m = Get32(options, o.at + 2);
            if (m == 0 || (send_magic_ && m == magic_)) {
                // Zero is not a magic number; our own means the line may be
                // looped back: suggest another.
                rng_ = rng_ * 1664525u + 1013904223u;
                PutOption32(nak, kOptMagic, rng_ | 1);
            }
        } else if (lcp && (o.type == kOptPfc || o.type == kOptAcfc) && o.length == 2) {
            // The radio takes compressed fields; we send them whole anyway.
        } else if (!lcp && o.type == kOptAddress && o.length == 6 && Get32(options, o.at + 2) != 0) {
            // The radio's own address.
        } else {
            // Authentication, quality reports, header compression, name
            // servers, an IPCP address we would have to invent, anything
            // unknown or of a wrong length: not implemented here.
            Append(rej, options, o);
        }
    }
    if (!rej.empty()) {
        *code = kConfRej;
        *answer = std::move(rej);
    } else if (!nak.empty()) {
        *code = kConfNak;
        *answer = std::move(nak);
    } else {
        *code = kConfAck;
        *answer = options;
    }
    return true;
}

void PppPeer::TakeRequest(const Fsm& f, const std::vector<uint8_t>& options) {
    std::vector<Option> list;
    SplitOptions(options, &list);
    if (&f == &lcp_) {
        peer_mru_ = kDefaultMru;
        peer_accm_ = 0xFFFFFFFFu;
        for (const Option& o : list) {
            if (o.type == kOptMru) peer_mru_ = static_cast<uint16_t>(options[o.at + 2] << 8 | options[o.at + 3]);
            if (o.type == kOptAccm) peer_accm_ = Get32(options, o.at + 2);
        }
    } else {
        peer_address_ = 0;
        for (const Option& o : list) {
            if (o.type == kOptAddress) peer_address_ = Get32(options, o.at + 2);
        }
    }
}

bool PppPeer::TakeNakOrReject(Fsm& f, uint8_t code, const std::vector<uint8_t>& options) {
    std::vector<Option> list;
    if (!SplitOptions(options, &list)) return false;
    const bool lcp = &f == &lcp_;
    if (code == kConfRej) {
        // A Reject names only options we sent.
        for (const Option& o : list) {
            if (lcp ? !(o.type == kOptMagic && send_magic_) : !(o.type == kOptAddress && send_address_)) return false;
        }
        for (const Option& o : list) {
            if (lcp) {
                send_magic_ = false;
                Say("LCP: the radio rejects the magic number");
            } else {
                send_address_ = false;
                Say("IPCP: the radio rejects the address option");
            }
            (void)o;
        }
        return true;
    }
    for (const Option& o : list) {
        if (lcp && o.type == kOptMagic && o.length == 6 && send_magic_) {
            rng_ = rng_ * 1664525u + 1013904223u;
            magic_ = rng_ | 1;
            Say("LCP: magic number refused, another chosen");
        } else if (!lcp && o.type == kOptAddress && o.length == 6) {
            wanted_local_ = Get32(options, o.at + 2);
            send_address_ = true;
            Say("IPCP: the radio offers " + pppwire::AddressText(wanted_local_));
        }
        // Other suggestions (options we did not ask for) are not taken.
    }
    return true;
}

// ---- automaton (the state table of RFC 1661 section 4.1)

void PppPeer::Irc(Fsm& f, bool terminate) { f.restart_count = terminate ? opt_.max_terminate : opt_.max_configure; }

void PppPeer::Scr(int64_t now_us, Fsm& f) {
    f.req_options = OurOptions(f);
    f.req_id = f.next_id++;
    Send(f.protocol, pppwire::Packet(kConfReq, f.req_id, f.req_options));
    if (f.restart_count > 0) --f.restart_count;
    f.timer_due = now_us + opt_.restart_us;
}

void PppPeer::Str(int64_t now_us, Fsm& f) {
    f.term_id = f.next_id++;
    Send(f.protocol, pppwire::Packet(kTermReq, f.term_id, {}));
    if (f.restart_count > 0) --f.restart_count;
    f.timer_due = now_us + opt_.restart_us;
}

void PppPeer::Sta(Fsm& f, uint8_t id) { Send(f.protocol, pppwire::Packet(kTermAck, id, {})); }

void PppPeer::Run(int64_t now_us, Fsm& f, Event e) {
    const FsmState s = f.state;
    auto sca = [&] {
        TakeRequest(f, answer_options_);
        Send(f.protocol, pppwire::Packet(kConfAck, rx_id_, answer_options_));
    };
    auto scn = [&] { Send(f.protocol, pppwire::Packet(answer_code_, rx_id_, answer_options_)); };
    auto to = [&](FsmState n) {
        if (n != f.state) Say(std::string(f.name) + ": " + StateName(f.state) + " -> " + StateName(n));
        f.state = n;
    };
    switch (e) {
        case kUp:
            if (s == kInitial) to(kClosed);
            else if (s == kStarting) { Irc(f, false); Scr(now_us, f); to(kReqSent); }
            break;
        case kDown:
            if (s == kClosed || s == kClosing) to(kInitial);
            else if (s == kStopped) to(kStarting);
            else if (s == kStopping || s == kReqSent || s == kAckRcvd || s == kAckSent) to(kStarting);
            else if (s == kOpened) { to(kStarting); ThisLayerDown(now_us, f); }
            break;
        case kOpen:
            if (s == kInitial) to(kStarting);
            else if (s == kClosed) { Irc(f, false); Scr(now_us, f); to(kReqSent); }
            else if (s == kClosing) to(kStopping);
            break;
        case kClose:
            if (s == kStarting) { to(kInitial); ThisLayerFinished(now_us, f); }
            else if (s == kStopped) to(kClosed);
            else if (s == kStopping) to(kClosing);
            else if (s == kReqSent || s == kAckRcvd || s == kAckSent) { Irc(f, true); Str(now_us, f); to(kClosing); }
            else if (s == kOpened) { to(kClosing); ThisLayerDown(now_us, f); Irc(f, true); Str(now_us, f); }
            break;
        case kToPlus:
            if (s == kClosing || s == kStopping) Str(now_us, f);
            else if (s == kReqSent || s == kAckRcvd) { Scr(now_us, f); to(kReqSent); }
            else if (s == kAckSent) Scr(now_us, f);
            break;
        case kToMinus:
            if (s == kClosing) { to(kClosed); ThisLayerFinished(now_us, f); }
            else if (s == kStopping || s == kReqSent || s == kAckRcvd || s == kAckSent) {
                to(kStopped);
                ThisLayerFinished(now_us, f);
            }
            break;
        case kRcrPlus:
        case kRcrMinus: {
            const bool good = e == kRcrPlus;
            if (s == kClosed) Sta(f, rx_id_);
            else if (s == kStopped) {
                Irc(f, false); Scr(now_us, f);
                if (good) { sca(); to(kAckSent); } else { scn(); to(kReqSent); }
            } else if (s == kReqSent || s == kAckSent) {
                if (good) { sca(); to(kAckSent); } else { scn(); to(kReqSent); }
            } else if (s == kAckRcvd) {
                if (good) { sca(); to(kOpened); ThisLayerUp(now_us, f); } else scn();
            } else if (s == kOpened) {
                to(good ? kAckSent : kReqSent);
                ThisLayerDown(now_us, f);
                Scr(now_us, f);
                if (good) sca(); else scn();
            }
            break;
        }
        case kRca:
            if (s == kClosed || s == kStopped) Sta(f, rx_id_);
            else if (s == kReqSent) { Irc(f, false); to(kAckRcvd); }
            else if (s == kAckRcvd) { Scr(now_us, f); to(kReqSent); }
            else if (s == kAckSent) { Irc(f, false); to(kOpened); ThisLayerUp(now_us, f); }
            else if (s == kOpened) { to(kReqSent); ThisLayerDown(now_us, f); Scr(now_us, f); }
            break;
        case kRcn:
            if (s == kClosed || s == kStopped) Sta(f, rx_id_);
            else if (s == kReqSent) { Irc(f, false); Scr(now_us, f); }
            else if (s == kAckRcvd) { Scr(now_us, f); to(kReqSent); }
            else if (s == kAckSent) { Irc(f, false); Scr(now_us, f); }
            else if (s == kOpened) { to(kReqSent); ThisLayerDown(now_us, f); Scr(now_us, f); }
            break;
        case kRtr:
            if (s == kClosed || s == kStopped || s == kClosing || s == kStopping) Sta(f, rx_id_);
            else if (s == kReqSent || s == kAckRcvd || s == kAckSent) { Sta(f, rx_id_); to(kReqSent); }
            else if (s == kOpened) {
                to(kStopping);
                ThisLayerDown(now_us, f);
                f.restart_count = 0;  // wait one restart period, then finish
                f.timer_due = now_us + opt_.restart_us;
                Sta(f, rx_id_);
            }
            break;
        case kRta:
            if (s == kClosing) { to(kClosed); ThisLayerFinished(now_us, f); }
            else if (s == kStopping) { to(kStopped); ThisLayerFinished(now_us, f); }
            else if (s == kAckRcvd) to(kReqSent);
            else if (s == kOpened) { to(kReqSent); ThisLayerDown(now_us, f); Scr(now_us, f); }
            break;
        case kRxjPlus:
            if (s == kAckRcvd) to(kReqSent);
            break;
        case kRxjMinus:
            if (s == kClosed || s == kStopped) ThisLayerFinished(now_us, f);
            else if (s == kClosing) { to(kClosed); ThisLayerFinished(now_us, f); }
            else if (s == kStopping || s == kReqSent || s == kAckRcvd || s == kAckSent) {
                to(kStopped);
                ThisLayerFinished(now_us, f);
            } else if (s == kOpened) {
                to(kStopping);
                ThisLayerDown(now_us, f);
                Irc(f, true);
                Str(now_us, f);
            }
            break;
    }
    if (f.state == kInitial || f.state == kStarting || f.state == kClosed || f.state == kStopped ||
        f.state == kOpened) {
        f.timer_due = -1;
    }
}

void PppPeer::ThisLayerUp(int64_t now_us, Fsm& f) {
    if (&f == &lcp_) {
        Say("LCP up");
        Run(now_us, ipcp_, kOpen);
        Run(now_us, ipcp_, kUp);
        return;
    }
    local_ = wanted_local_;
    remote_ = peer_address_;
    Say("IPCP up local=" + pppwire::AddressText(local_) + " remote=" + pppwire::AddressText(remote_));
}

void PppPeer::ThisLayerDown(int64_t now_us, Fsm& f) {
    if (&f == &lcp_) {
        Say("LCP down");
        Run(now_us, ipcp_, kDown);
        return;
    }
    Say("IPCP down");
    local_ = remote_ = 0;
}

void PppPeer::ThisLayerFinished(int64_t now_us, Fsm& f) {
    if (&f == &lcp_) {
        if (phase_ == Phase::kPpp) Say("link ended");
        phase_ = Phase::kEnded;
        return;
    }
    // Without IP the link has nothing to carry: hang up.
    Say("IPCP finished");
    Run(now_us, lcp_, kClose);
}

// ---- host side

std::vector<uint8_t> PppPeer::Poll(int64_t now_us) {
    if (!started_) {
        started_ = true;
        StartDialogue(now_us);
    }
    if (phase_ == Phase::kDialogue && now_us >= dialogue_due_) {
        if (opt_.dialogue_tries != 0 && ++dialogue_tries_ >= opt_.dialogue_tries) {
            Say("dialogue: no answer");
            phase_ = Phase::kEnded;
        } else {
            StartDialogue(now_us);
        }
    }
    if (phase_ == Phase::kPpp) {
        for (Fsm* f : {&lcp_, &ipcp_}) {
            if (f->timer_due >= 0 && now_us >= f->timer_due) {
                f->timer_due = -1;
                Run(now_us, *f, f->restart_count > 0 ? kToPlus : kToMinus);
            }
        }
    }
    std::vector<uint8_t> out;
    out.swap(out_);
    return out;
}

bool PppPeer::SendIp(const std::vector<uint8_t>& packet) {
    if (phase_ != Phase::kPpp || ipcp_.state != kOpened || packet.size() > peer_mru_) return false;
    Send(pppwire::kProtoIp, packet);
    return true;
}

std::vector<std::vector<uint8_t>> PppPeer::TakeIp() {
    std::vector<std::vector<uint8_t>> v(std::make_move_iterator(ip_in_.begin()), std::make_move_iterator(ip_in_.end()));
    ip_in_.clear();
    return v;
}

void PppPeer::Close(int64_t now_us) {
    if (!started_) started_ = true;
    if (phase_ == Phase::kDialogue) {
        Say("dialogue: given up");
        phase_ = Phase::kEnded;
        return;
    }
    if (phase_ == Phase::kPpp) Run(now_us, lcp_, kClose);
}

void PppPeer::Restart(int64_t now_us) {
    const uint32_t seed = rng_;
    const LogFn log = log_;
    const IpFn on_ip = on_ip_;
    *this = PppPeer(opt_);
    log_ = log;
    on_ip_ = on_ip;
    rng_ = seed * 1664525u + 1013904223u;
    magic_ = rng_ | 1;
    started_ = true;
    Say("a fresh start");
    StartDialogue(now_us);
}

}  // namespace sim
