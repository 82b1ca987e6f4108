// The scripted MPT1327 control channel on the simulated air.
#include "sim/air/mpt_cc_station.h"

#include <utility>

namespace sim {

MptCcStation::MptCcStation(air::Medium& medium, MptControlChannelConfig config, LogFn log, uint64_t noise_seed)
    : medium_(medium),
      channel_(std::move(config)),
      log_(std::move(log)),
      noise_(noise_seed),
      token_(std::make_shared<bool>(true)) {
    const uint32_t id = station();
    medium_.Join(id, [this](const air::Reception& r) { OnReception(r); });
    medium_.Tune(id, channel_.config().uplink_hz != 0 ? channel_.config().uplink_hz : channel_.config().freq_hz);
    for (const MptCcTrafficChannel& t : channel_.config().traffic) {
        const uint32_t listener = kTrafficListenerBase + 1024 * id + t.chan;
        medium_.Join(listener, [this](const air::Reception& r) { OnReception(r); });
        medium_.Tune(listener, t.uplink_hz);
        listeners_.push_back(listener);
    }
    // What would have gone on the air before now (an earlier boot's air
    // time) is passed over.
    const int64_t first = static_cast<int64_t>(medium_.clock().Now() + air::kAnnounceLeadUs);
    channel_.ProduceDownlink(first, &words_);
    words_.clear();
    channel_.TakeLog();
    Step();
}

MptCcStation::~MptCcStation() {
    *token_ = false;
    for (auto& [freq, open] : open_) medium_.Close(open.id, medium_.clock().Now());
    medium_.Join(station(), nullptr);
    medium_.Tune(station(), 0);
    for (const uint32_t listener : listeners_) {
        medium_.Join(listener, nullptr);
        medium_.Tune(listener, 0);
    }
}

void MptCcStation::Step() {
    air::Clock& clock = medium_.clock();
    const uint64_t now = clock.Now();
    words_.clear();
    channel_.ProduceDownlink(static_cast<int64_t>(now + air::kAnnounceLeadUs + kTickUs), &words_);
    for (auto& [freq, open] : open_) open.appended = false;
    for (const MptCcWord& w : words_) {
        Open& open = open_[w.freq_hz];
        const uint64_t at = w.time_us < 0 ? 0 : static_cast<uint64_t>(w.time_us);
        // A word that does not follow the open emission's last bit starts a
        // new emission (a new burst, or the first word).
        if (open.id != 0) {
            const uint64_t end = medium_.BitsEndUs(open.id);
            if (at + 2 < end || at > end + 2) {
                medium_.Close(open.id);
                open.id = 0;
            }
        }
        if (open.id == 0) {
            open.id = medium_.Announce(air::Emission{station(), w.freq_hz, at, air::EmissionKind::kFfsk,
                                                     static_cast<double>(channel_.config().level_dbm) -
                                                         air::kDefaultPathLevelDbm});
            if (open.id == 0) continue;  // too late to announce: the word is lost
        }
        medium_.AppendBits(open.id, w.bits, 16);
        open.appended = true;
        ++words_sent_;
    }
    // A traffic burst that got no word in this step has ended.
    for (auto it = open_.begin(); it != open_.end();) {
        if (!it->second.appended && it->first != channel_.config().freq_hz) {
            if (it->second.id != 0) medium_.Close(it->second.id);
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
    Drain();
    std::weak_ptr<bool> token = token_;
    clock.At(now + kTickUs, station(), [this, token] {
        if (const auto alive = token.lock(); alive && *alive) Step();
    });
}

void MptCcStation::Drain() {
    for (const MptCcLogEntry& e : channel_.TakeLog()) {
        if (e.periodic() || !log_) continue;
        log_("mpt-cc " + std::to_string(station()) + ": " + FormatMptCcLogEntry(e));
        if (const std::string read = FormatMptCcReadLine(e); !read.empty())
            log_("mpt-cc " + std::to_string(station()) + ": " + read);
    }
}

void MptCcStation::OnReception(const air::Reception& r) {
    if (r.kind != air::ReceptionKind::kBits || r.emission_kind != air::EmissionKind::kFfsk || r.count == 0) return;
    uint16_t bits = r.garbled ? static_cast<uint16_t>(noise_()) : r.bits;
    bits = static_cast<uint16_t>(bits << (16 - r.count));
    // The uplink by the receiver that heard it (the radio's frequency may
    // be off by its synthesiser's error).
    uint32_t uplink = 0;
    for (size_t i = 0; i < listeners_.size(); ++i) {
        if (r.receiver == listeners_[i]) uplink = channel_.config().traffic[i].uplink_hz;
    }
    channel_.HearBits(static_cast<int64_t>(r.time_us), bits, r.count, uplink);
    Drain();
}

}  // namespace sim
