// The scripted control channel as a peer of the MAP27 codeword interface
// (see the header).
#include "sim/air/map27_codeword_peer.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace sim {

namespace {

constexpr uint8_t kStreamType = 2;
constexpr uint8_t kSegmentType = 3;
constexpr uint8_t kFlagData = 0x08;
constexpr uint8_t kFlagInsert = 0x20;
constexpr uint8_t kFlagCarrier = 0x80;
constexpr size_t kHeader3 = 12;
constexpr size_t kItemsPerInsert = 12;
constexpr int64_t kTickUs = 50000;

// The channel a GTC codeword (an address codeword with bit 26 clear)
// assigns; -1 for any other codeword.
int GtcChannel(uint64_t field) {
    if (((field >> 47) & 1) == 0 || ((field >> 26) & 1) != 0) return -1;
    return static_cast<int>((field >> 15) & 0x3FF);
}

void PutItem(std::vector<uint8_t>* block, uint64_t field) {
    const uint64_t cw = MptEncode(field);
    for (int i = 7; i >= 0; --i) block->push_back(static_cast<uint8_t>(cw >> (8 * i)));
}

}  // namespace

uint8_t Map27LevelByte(int level_dbm) { return static_cast<uint8_t>(std::clamp(level_dbm + 120, 0, 63)); }

int64_t Map27BlockAirUs(const std::vector<uint8_t>& block) {
    if (block.size() < kHeader3) return 0;
    const int64_t count = block[4] & 0x0F;
    if (count == 0) return 0;
    if ((block[4] & 0x30) != 0) return 50000 * count;
    const int64_t trailing = block[9] != 0 ? 14 * block[9] : 1;
    return 1000 * (block[7] + 14 * block[8] + trailing + 50 * (count - 1) + 14);
}

Map27CodewordPeer::Map27CodewordPeer(MptControlChannelConfig config) : config_(std::move(config)) {
    for (const MptCcTimed& t : config_.timed) {
        pending_.push_back(
            Pending{t.at_us, seq_++, t.message.Build(nullptr), MptCcLogEntry::Kind::kTimed, t.message.traffic_chan});
    }
}

std::vector<uint8_t> Map27CodewordPeer::Header3(int chan, uint8_t flags, size_t items) const {
    std::vector<uint8_t> b(kHeader3, 0);
    b[0] = kSegmentType;
    b[1] = static_cast<uint8_t>(((chan >> 8) & 3) | flags);
    b[2] = static_cast<uint8_t>(chan & 0xFF);
    b[3] = Map27LevelByte(config_.level_dbm);
    b[4] = static_cast<uint8_t>(items);  // segment 0 of 0
    b[5] = 0;                            // inserts: mark 2, stands in for stream items
    return b;
}

std::vector<Map27CodewordPeer::Pending>::iterator Map27CodewordPeer::Due(int64_t now_us, bool traffic) {
    auto due = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->not_before_us > now_us || (it->traffic_chan >= 0) != traffic) continue;
        if (due == pending_.end() || std::tie(it->not_before_us, it->seq) < std::tie(due->not_before_us, due->seq))
            due = it;
    }
    return due;
}

void Map27CodewordPeer::Log(MptCcLogEntry::Kind kind, int64_t time_us, uint32_t freq, uint64_t field) {
    MptCcLogEntry e;
    e.kind = kind;
    e.time_us = time_us;
    e.slot = -1;  // the link has no slots
    e.freq_hz = freq;
    e.field = field;
    log_.push_back(e);
}

std::vector<MptCcLogEntry> Map27CodewordPeer::TakeLog() { return std::exchange(log_, {}); }

std::vector<std::vector<uint8_t>> Map27CodewordPeer::Poll(int64_t now_us) {
    std::vector<std::vector<uint8_t>> out;
    if (now_us < config_.start_us) return out;
    if (!started_) {
        started_ = true;
        // The control channel's stream: the CCSC before every address
        // codeword, an ALOHA cycling.
        const uint64_t ccsc = MptCcscField(config_.sys, config_.sync);
        const uint64_t alh = MptFreeSlotAloha(config_);
        std::vector<uint8_t> stream = {kStreamType, static_cast<uint8_t>((config_.chan >> 8) & 3),
                                       static_cast<uint8_t>(config_.chan & 0xFF), 2};
        PutItem(&stream, ccsc);
        PutItem(&stream, alh);
        out.push_back(std::move(stream));
        out.push_back(Header3(config_.chan, kFlagCarrier | kFlagInsert | kFlagData, 0));
        Log(MptCcLogEntry::Kind::kCcsc, now_us, config_.freq_hz, ccsc);
        Log(MptCcLogEntry::Kind::kAloha, now_us, config_.freq_hz, alh);
    }
    for (const bool traffic : {false, true}) {
        int64_t& next = traffic ? next_traffic_us_ : next_insert_us_;
        if (now_us < next) continue;
        const auto due = Due(now_us, traffic);
        if (due == pending_.end()) continue;
        const size_t n = std::min(due->codewords.size(), kItemsPerInsert);
        const int chan = traffic ? due->traffic_chan : config_.chan;
        std::vector<uint8_t> block = Header3(chan, kFlagCarrier | kFlagData | (traffic ? 0 : kFlagInsert), n);
        if (traffic) {
            const uint16_t sync = config_.TrafficSync(due->codewords.front());
            block[10] = static_cast<uint8_t>(sync >> 8);
            block[11] = static_cast<uint8_t>(sync);
        }
        const uint32_t freq = traffic ? config_.TrafficFreq(chan) : config_.freq_hz;
        for (size_t i = 0; i < n; ++i) {
            PutItem(&block, due->codewords[i]);
            Log(i == 0 ? due->kind : MptCcLogEntry::Kind::kData, now_us, freq, due->codewords[i]);
        }
        out.push_back(std::move(block));
        // A traffic block plays an item a tick; an insert's item takes at
        // most two (an address codeword waits for the cycling position).
        // One tick spare.
        next = now_us + (traffic ? 1 : 2) * kTickUs * static_cast<int64_t>(n) + kTickUs;
        // The traffic channel keeps its carrier: at once when a GTC assigns
        // it, after the block has played when a block went out on it (the
        // radio's interface drops a traffic block's carrier once it has
        // played).
        for (size_t i = 0; i < n && !traffic; ++i) {
            const int assigned = GtcChannel(due->codewords[i]);
            if (assigned >= 0 && config_.TrafficFreq(assigned) != 0) {
                carrier_chan_ = assigned;
                carrier_at_us_ = now_us;
            }
        }
        if (traffic) {
            carrier_chan_ = chan;
            carrier_at_us_ = next;
        }
        pending_.erase(due);
    }
    if (carrier_chan_ >= 0 && now_us >= carrier_at_us_) {
        out.push_back(Header3(carrier_chan_, kFlagCarrier, 0));
        carrier_chan_ = -1;
    }
    return out;
}

void Map27CodewordPeer::OnRadioBlock(int64_t now_us, const std::vector<uint8_t>& block) {
    if (block.size() < kHeader3 || block[0] != kSegmentType) return;  // transmitter state or foreign
    const size_t items = std::min<size_t>(block[4] & 0x0F, (block.size() - kHeader3) / 8);
    const int64_t answer_us = now_us + Map27BlockAirUs(block) + config_.turn_us;
    // A block on a declared traffic channel is heard (and answered) there.
    const int chan = ((block[1] & 3) << 8) | block[2];
    const int traffic = chan != config_.chan && config_.TrafficFreq(chan) != 0 ? chan : -1;
    uint32_t heard_hz = config_.uplink_hz;
    for (const MptCcTrafficChannel& t : config_.traffic) {
        if (t.chan == traffic) heard_hz = t.uplink_hz;
    }
    answer_seen_.resize(config_.answers.size(), 0);
    for (size_t i = 0; i < items; ++i) {
        uint64_t cw = 0;
        for (size_t k = 0; k < 8; ++k) cw = (cw << 8) | block[kHeader3 + 8 * i + k];
        const uint64_t field = cw >> 16;
        if (!MptCodewordValid(cw)) {
            Log(MptCcLogEntry::Kind::kHeardBad, now_us, heard_hz, field);
            continue;
        }
        Log(MptCcLogEntry::Kind::kHeard, now_us, heard_hz, field);
        for (size_t k = 0; k < config_.answers.size(); ++k) {
            const MptCcAnswer& a = config_.answers[k];
            if (a.Answers(field, &answer_seen_[k])) {
                pending_.push_back(Pending{answer_us + a.delay_us, seq_++, a.message.Build(&field), MptCcLogEntry::Kind::kAnswer,
                                           a.message.traffic_chan >= 0 ? a.message.traffic_chan : traffic});
            }
        }
    }
}

}  // namespace sim
