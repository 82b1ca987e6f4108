// The MAP27 far end: see map27_peer.h.
#include "sim/map27_peer.h"

#include <cstdio>

namespace sim {

namespace {
constexpr uint8_t kSyn = 0x16, kDle = 0x10, kStx = 0x02, kEtx = 0x03;
constexpr uint8_t kLr = 1, kLa = 2, kLt = 4;
constexpr size_t kMaxData = 2048;

// At most limit bytes are shown, each as two digits and a space, which with the terminating null
// just fills t.
std::string Hex(const std::vector<uint8_t>& b, size_t limit = 16) {
    std::string s;
    char t[4];
    for (size_t i = 0; i < b.size() && i < limit; ++i) {
        std::snprintf(t, sizeof t, "%02x ", b[i]);
        s += t;
    }
    if (b.size() > limit) s += "...";
    return s;
}
}  // namespace

namespace map27wire {

// Bitwise, low bit first, with polynomial 0xA001: starts at 0xFFFF and returns the complement.
// Frame and Byte must feed it the same bytes, or every frame is rejected.
uint16_t Crc(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return static_cast<uint16_t>(~crc);
}

// Data goes out only with a kLt frame and is ignored for other types. The check covers the four
// header bytes, the data before doubling and the closing DLE ETX, but not SYN DLE STX. A data byte
// 0x10 thus goes out as 10 10 but enters the check once.
std::vector<uint8_t> Frame(uint8_t type, uint8_t f1, uint8_t f2, uint8_t f3, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> checked = {type, f1, f2, f3};
    if (type == kLt) checked.insert(checked.end(), data.begin(), data.end());
    std::vector<uint8_t> out = {kSyn, kDle, kStx};
    for (uint8_t b : checked) {
        out.push_back(b);
        if (b == kDle) out.push_back(b);
    }
    checked.push_back(kDle);
    checked.push_back(kEtx);
    const uint16_t crc = Crc(checked);
    out.push_back(kDle);
    out.push_back(kEtx);
    // Low byte first and never doubled: the receiver takes the two bytes after ETX as they come,
    // even if one is 0x10.
    out.push_back(static_cast<uint8_t>(crc));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    return out;
}

}  // namespace map27wire

Map27Peer::Map27Peer() : Map27Peer(Options{}) {}
Map27Peer::Map27Peer(Options options) : opt_(options) {}

void Map27Peer::Say(const std::string& text) {
    if (log_) log_(text);
}

// Every outgoing frame passes here and waits in out_ until Poll hands it over. A lost frame still
// counts in lts_out_ and leaves spoil_ untouched, since the loss returns first.
void Map27Peer::Build(uint8_t type, uint8_t f1, uint8_t f2, uint8_t f3, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f = map27wire::Frame(type, f1, f2, f3, data);
    if (type == kLt) ++lts_out_;
    if (lose_ != 0) {
        --lose_;
        Say("lost on the line: type " + std::to_string(type));
        return;
    }
    if (spoil_ != 0) {
        --spoil_;
        // XOR with a nonzero value always changes the check's high byte, so the frame cannot pass.
        f.back() ^= 0x5A;
        Say("check spoiled: type " + std::to_string(type));
    }
    out_.insert(out_.end(), f.begin(), f.end());
}

void Map27Peer::SendLr(int64_t now_us) {
    Build(kLr, opt_.n1, opt_.k, opt_.version);
    lr_due_us_ = now_us + opt_.lr_retry_us;
}

void Map27Peer::Reset(int64_t now_us) {
    if (state_ == kConnected) Say("link down");
    state_ = kLrSent;
    Requeue();
    SendLr(now_us);
}

// An LT not acknowledged when the link goes down is sent again, first,
// once the link is back.
void Map27Peer::Requeue() {
    // Put at the front, the block keeps its place before later ones; it gets a new number when
    // Poll sends it again.
    if (outstanding_) queue_.push_front(std::move(lt_));
    outstanding_ = false;
}

void Map27Peer::OnBytes(int64_t now_us, const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) Byte(now_us, bytes[i]);
}

void Map27Peer::Byte(int64_t now_us, uint8_t b) {
    switch (rx_) {
        case kRxSyn:
            if (b == kSyn) rx_ = kRxDle;
            return;
        case kRxDle:
            rx_ = b == kDle ? kRxStx : kRxSyn;
            return;
        case kRxStx:
            if (b == kStx) {
                rx_ = kRxBody;
                dle_ = false;
                body_.clear();
            } else {
                rx_ = kRxSyn;
            }
            return;
        case kRxBody:
            if (dle_) {
                dle_ = false;
                // The header's four bytes must be there before ETX ends the body, as Process reads
                // body_[0] to body_[2] unchecked. An earlier ETX falls through and counts as a bad
                // frame.
                if (b == kEtx && body_.size() >= 4) {
                    rx_ = kRxCheckLow;
                    return;
                }
                if (b != kDle) {
                    rx_ = kRxSyn;
                    ++bad_in_;
                    return;
                }
            } else if (b == kDle) {
                dle_ = true;
                return;
            }
            // Reached by plain bytes and by the second DLE of a pair, which is stored once. The
            // body holds at most 4 + 2048 = 2052 bytes.
            if (body_.size() >= 4 + kMaxData) {
                rx_ = kRxSyn;
                ++bad_in_;
                return;
            }
            body_.push_back(b);
            return;
        case kRxCheckLow:
            check_low_ = b;
            rx_ = kRxCheckHigh;
            return;
        case kRxCheckHigh: {
            rx_ = kRxSyn;
            std::vector<uint8_t> checked = body_;
            checked.push_back(kDle);
            checked.push_back(kEtx);
            const uint16_t crc = map27wire::Crc(checked);
            if (check_low_ != static_cast<uint8_t>(crc) || b != static_cast<uint8_t>(crc >> 8)) {
                ++bad_in_;
                return;
            }
            ++frames_in_;
            Process(now_us);
            return;
        }
    }
}

void Map27Peer::Process(int64_t now_us) {
    const uint8_t type = body_[0], f1 = body_[1], f2 = body_[2];
    started_ = true;
    switch (type) {
        case kLr:
            if (state_ == kLrSent) {
                vs_ = va_ = vr_ = 1;
                // No block may leave until the radio's own LA brings a credit.
                credit_ = 0;
                Requeue();
                Build(kLa, vr_, 1, 0);
                state_ = kConnected;
                Say("link up");
            } else {
                // Idle: answer with our own LR. Connected: the radio starts
                // over, so do we.
                if (state_ == kConnected) Say("link down (radio LR)");
                state_ = kLrSent;
                Requeue();
                SendLr(now_us);
            }
            return;
        case kLa:
            if (state_ == kLrSent) {
                vs_ = va_ = vr_ = 1;
                credit_ = f2;
                Requeue();
                Build(kLa, vr_, 1, 0);
                state_ = kConnected;
                Say("link up");
            } else if (state_ == kConnected) {
                credit_ = f2;
                // f1 is the number the radio expects next. After LT 1 went out, vs_ is 2 and va_
                // is 1: LA 2 acknowledges it, LA 1 asks for it again. That repeat costs neither a
                // credit nor a retry.
                if (outstanding_ && f1 == vs_) {
                    outstanding_ = false;
                    va_ = vs_;
                } else if (outstanding_ && f1 == va_) {
                    Build(kLt, lt_ns_, 1, 0, lt_);  // the radio missed it
                    lt_due_us_ = now_us + opt_.retransmit_us;
                }
            } else {
                SendLr(now_us);
                state_ = kLrSent;
            }
            return;
        case kLt: {
            if (state_ != kConnected) {
                SendLr(now_us);
                state_ = kLrSent;
                return;
            }
            // With vr_ at 1, LT 1 is delivered and answered with LA 2. If that LA is lost and LT 1
            // comes again, it gets LA 2 once more but is not delivered twice. Any other number
            // restarts the link.
            if (f1 == vr_) {
                ++vr_;
                Build(kLa, vr_, 1, 0);
                std::vector<uint8_t> data(body_.begin() + 4, body_.end());
                Say("block in: " + std::to_string(data.size()) + " bytes " + Hex(data));
                if (on_block_) on_block_(data);
            } else if (f1 == static_cast<uint8_t>(vr_ - 1)) {
                Build(kLa, vr_, 1, 0);  // a repeat: acknowledged again
            } else {
                Reset(now_us);
            }
            return;
        }
        default:
            return;
    }
}

// Timeouts are noticed only here, so it must be called regularly, also to fetch the answers
// OnBytes has built.
std::vector<uint8_t> Map27Peer::Poll(int64_t now_us) {
    if (state_ != kConnected && now_us >= lr_due_us_) {
        if (state_ == kIdle) state_ = kLrSent;
        SendLr(now_us);
    }
    if (state_ == kConnected && outstanding_ && now_us >= lt_due_us_) {
        // Retries counts all timed sends, the first included: with 3, the block goes out, is
        // repeated at two timeouts, and the third resets the link.
        if (--retries_left_ == 0) {
            Reset(now_us);
        } else {
            Build(kLt, lt_ns_, 1, 0, lt_);
            lt_due_us_ = now_us + opt_.retransmit_us;
        }
    }
    // One block is under way at a time, and each new one uses up a credit. After a reset just
    // above, state_ is no longer kConnected, so nothing is sent here.
    if (state_ == kConnected && !outstanding_ && credit_ != 0 && !queue_.empty()) {
        lt_ = std::move(queue_.front());
        queue_.pop_front();
        // lt_ns_ keeps the number for repeats, while vs_ moves on to the one the acknowledging LA
        // will carry.
        lt_ns_ = vs_++;
        outstanding_ = true;
        --credit_;
        retries_left_ = opt_.retries;
        Build(kLt, lt_ns_, 1, 0, lt_);
        lt_due_us_ = now_us + opt_.retransmit_us;
    }
    std::vector<uint8_t> out;
    out.swap(out_);
    return out;
}

}  // namespace sim
