// The far end of a MAP27 link, as a data terminal speaks it, in the host's
// time (microseconds the caller gives): the LR/LA handshake, LT transfer
// with window 1 and retransmission, CRC-16/USB frame checks and DLE
// stuffing, written independently of the radio's link so that each checks
// the other.
//
// Bytes from the radio go in through OnBytes; Poll returns the bytes due
// for the radio. Blocks to send are queued with Send; received blocks go to
// the block function. A script can lose the next frames it sends or spoil
// their check, to exercise the radio's retransmission and CRC checks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

namespace map27wire {
// CRC-16/USB of bytes (reflected 0x8005, preset 0xFFFF, complemented).
uint16_t Crc(const std::vector<uint8_t>& bytes);
// A whole stuffed frame: SYN DLE STX, header, LT data, DLE ETX, check low,
// check high.
std::vector<uint8_t> Frame(uint8_t type, uint8_t f1, uint8_t f2, uint8_t f3, const std::vector<uint8_t>& data = {});
}  // namespace map27wire

class Map27Peer {
public:
    struct Options {
        int64_t lr_retry_us = 1000000;
        int64_t retransmit_us = 1000000;
        unsigned retries = 10;
        uint8_t n1 = 127, k = 1, version = 1;
    };
    using BlockFn = std::function<void(const std::vector<uint8_t>&)>;
    using LogFn = std::function<void(const std::string&)>;

    Map27Peer();
    explicit Map27Peer(Options options);

    void OnBlock(BlockFn fn) { on_block_ = std::move(fn); }
    void OnLog(LogFn fn) { log_ = std::move(fn); }

    // Bytes the radio sent, at now_us.
    void OnBytes(int64_t now_us, const uint8_t* bytes, size_t length);
    // The bytes due for the radio at now_us (handshake, acknowledgements,
    // LTs, retries).
    std::vector<uint8_t> Poll(int64_t now_us);
    // A block to send as an LT once the link is up.
    void Send(std::vector<uint8_t> block) { queue_.push_back(std::move(block)); }

    // The far end starts over: an LT not yet acknowledged goes back to the
    // head of the queue and an LR goes out (the radio's link resets).
    void Restart(int64_t now_us) { Reset(now_us); }
    // Blocks not yet sent are forgotten (the one being sent stays).
    void DropQueued() { queue_.clear(); }

    // Script: the next n frames built are not sent (lost on the line).
    void LoseNext(unsigned n) { lose_ += n; }
    // Script: the next n frames built go out with a spoiled check.
    void SpoilNext(unsigned n) { spoil_ += n; }

    bool connected() const { return state_ == kConnected; }
    size_t queued() const { return queue_.size(); }
    bool idle() const { return queue_.empty() && !outstanding_; }
    uint64_t frames_received() const { return frames_in_; }
    uint64_t bad_frames() const { return bad_in_; }
    uint64_t lts_sent() const { return lts_out_; }

private:
    enum State { kIdle, kLrSent, kConnected };
    void Build(uint8_t type, uint8_t f1, uint8_t f2, uint8_t f3, const std::vector<uint8_t>& data = {});
    void SendLr(int64_t now_us);
    void Reset(int64_t now_us);
    void Requeue();
    void Byte(int64_t now_us, uint8_t b);
    void Process(int64_t now_us);
    void Say(const std::string& text);

    Options opt_;
    State state_ = kIdle;
    bool started_ = false;
    uint8_t vs_ = 1, va_ = 1, vr_ = 1, credit_ = 0;
    bool outstanding_ = false;
    std::vector<uint8_t> lt_;
    uint8_t lt_ns_ = 0;
    unsigned retries_left_ = 0;
    int64_t lr_due_us_ = 0;
    int64_t lt_due_us_ = 0;
    std::deque<std::vector<uint8_t>> queue_;
    std::vector<uint8_t> out_;
    unsigned lose_ = 0, spoil_ = 0;
    // Receive machine.
    enum Rx { kRxSyn, kRxDle, kRxStx, kRxBody, kRxCheckLow, kRxCheckHigh };
    Rx rx_ = kRxSyn;
    bool dle_ = false;
    std::vector<uint8_t> body_;  // header and data, unstuffed
    uint8_t check_low_ = 0;
    uint64_t frames_in_ = 0, bad_in_ = 0, lts_out_ = 0;
    BlockFn on_block_;
    LogFn log_;
};

}  // namespace sim
