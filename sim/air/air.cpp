// The simulated air: clocks and the medium.
#include "sim/air/air.h"

#include <algorithm>

#include "plat/kernel.h"

namespace sim::air {

// ---- clocks

void QueuedClock::At(uint64_t time, uint32_t station, std::function<void()> fn) {
    // Entries are ordered by time, then station, then order of adding. Two entries for time 500
    // from stations 2 and 1 run station 1 first, and one station's entries for the same time run
    // as they were added.
    queue_.emplace(Key{time, station, sequence_++}, std::move(fn));
    Added(time);
}

std::optional<uint64_t> QueuedClock::Next() const {
    if (queue_.empty()) return std::nullopt;
    return std::get<0>(queue_.begin()->first);
}

bool QueuedClock::RunOne(uint64_t limit) {
    if (queue_.empty() || std::get<0>(queue_.begin()->first) > limit) return false;
    // Taken out of the queue before it is called, so the function can add entries of its own and
    // is not found again.
    auto node = queue_.extract(queue_.begin());
    ++executed_;
    node.mapped()();
    return true;
}

// Moves the clock to each entry's time before running it, and asks for the next one afresh, so
// entries added on the way also run if due. An overdue entry never turns the clock back: one for
// 80 added at 100 runs at 100.
void ManualClock::RunUntil(uint64_t time) {
    while (true) {
        const auto next = Next();
        if (!next || *next > time) break;
        now_ = std::max(now_, *next);
        RunOne(*next);
    }
    now_ = std::max(now_, time);
}

PlatformClock::~PlatformClock() {
    if (armed_time_) plat::CancelEvent(armed_event_);
}

uint64_t PlatformClock::Now() const { return offset_ + plat::CountsToUs(plat::Now()); }

// Only one platform event is armed, for the earliest entry. A later entry needs nothing now, since
// Fire arms the next one from the queue.
void PlatformClock::Added(uint64_t time) {
    if (armed_time_ && *armed_time_ <= time) return;
    if (armed_time_) plat::CancelEvent(armed_event_);
    // The first count whose time is not earlier than the entry's.
    const uint64_t local = time > offset_ ? time - offset_ : 0;
    // Rounds up: at 32 counts per ms, 100 us is 3.2 counts and becomes 4. Rounding down would fire
    // before the entry is due.
    const uint64_t counts = (local * plat::kCountsPerMs + 999) / 1000;
    armed_time_ = time;
    armed_event_ = plat::ScheduleEvent(std::max(counts, plat::Now()), [this] { Fire(); });
}

void PlatformClock::Fire() {
    // The armed event is spent, so it is forgotten before any entry runs; otherwise an entry added
    // by a callback would be measured against it and might not be armed.
    armed_time_.reset();
    const uint64_t now = Now();
    while (RunOne(now)) {
    }
    if (const auto next = Next()) Added(*next);
}

// ---- medium

bool Medium::SameChannel(uint32_t a, uint32_t b) {
    // Frequency 0 matches nothing, not even another 0. The smaller value is subtracted from the
    // larger because the unsigned difference would wrap.
    return a != 0 && b != 0 && (a > b ? a - b : b - a) <= kChannelToleranceHz;
}

// Joining again replaces the receiver but keeps the tuned frequency. Tune has no effect on a
// station that has not joined.
void Medium::Join(uint32_t station, Receiver receiver) {
    if (station == 0) return;
    stations_[station].receiver = std::move(receiver);
}

void Medium::Tune(uint32_t station, uint32_t frequency_hz) {
    if (auto it = stations_.find(station); it != stations_.end()) it->second.frequency_hz = frequency_hz;
}

uint32_t Medium::TunedTo(uint32_t station) const {
    const auto it = stations_.find(station);
    return it == stations_.end() ? 0 : it->second.frequency_hz;
}

void Medium::SetPathLevel(uint32_t from, uint32_t to, double dbm) { paths_[{from, to}] = dbm; }

double Medium::PathLevel(uint32_t from, uint32_t to) const {
    const auto it = paths_.find({from, to});
    return it == paths_.end() ? kDefaultPathLevelDbm : it->second;
}

// Returns 0 when the station has not joined, the frequency is 0 or the start is closer than the
// lead time. The scheduled calls hold the id and look it up again, so they do nothing once the
// emission is pruned.
uint64_t Medium::Announce(const Emission& emission) {
    if (stations_.count(emission.station) == 0 || emission.frequency_hz == 0) return 0;
    if (emission.start_us < clock_.Now() + kAnnounceLeadUs) return 0;
    Prune();
    const uint64_t id = next_id_++;
    Tx& t = emissions_[id];
    t.e = emission;
    clock_.At(emission.start_us, emission.station, [this, id] { DeliverEdge(id, ReceptionKind::kStart); });
    return id;
}

uint64_t Medium::AnnounceBurst(uint32_t station, uint32_t frequency_hz, uint64_t start_us, const DmrBurst& burst,
                               double level_db) {
    if (start_us % kDmrSlotUs != 0 || DmrBurstNumberAt(start_us) != burst.burst_number) return 0;
    const uint64_t id = Announce(Emission{station, frequency_hz, start_us, EmissionKind::kDmrBurst, level_db});
    if (id == 0) return 0;
    Tx& t = emissions_.at(id);
    t.burst = burst;
    // The end is known from the start, so the burst is closed at once, and AppendBits and Close
    // leave it alone.
    t.closed = true;
    t.end_us = start_us + kDmrBurstUs;
    // The burst record, then the end record, once its last bit is on the air.
    clock_.At(t.end_us, station, [this, id] { DeliverBurst(id); });
    // Same time and station as the burst record, so only the order of adding puts the end after
    // it.
    clock_.At(t.end_us, station, [this, id] { DeliverEdge(id, ReceptionKind::kEnd); });
    return id;
}

bool Medium::AppendBits(uint64_t emission, uint16_t bits, unsigned count) {
    const auto it = emissions_.find(emission);
    if (it == emissions_.end() || it->second.closed || it->second.e.kind != EmissionKind::kFfsk) return false;
    if (count == 0 || count > kWordBits) return false;
    Tx& t = it->second;
    for (unsigned i = count; i-- > 0;) t.pending.push_back(static_cast<uint8_t>((bits >> i) & 1u));
    t.bit_count += count;
    ScheduleChunks(emission, false);
    return true;
}

void Medium::Close(uint64_t emission, uint64_t end_us) {
    const auto it = emissions_.find(emission);
    if (it == emissions_.end() || it->second.closed) return;
    Tx& t = it->second;
    if (t.e.kind == EmissionKind::kFfsk) {
        ScheduleChunks(emission, true);
        // The flushed bits set the natural end; end_us can only shorten it, and 0 leaves it. A cut
        // end is never earlier than now or the start.
        t.end_us = t.e.start_us + BitsToUs(t.bit_count);
        // Cut short: the chunks not complete by the end are not heard.
        if (end_us != 0 && end_us < t.end_us) t.end_us = std::max({end_us, clock_.Now(), t.e.start_us});
    } else {
        t.end_us = std::max({end_us, clock_.Now(), t.e.start_us});
    }
    t.closed = true;
    clock_.At(t.end_us, t.e.station, [this, emission] { DeliverEdge(emission, ReceptionKind::kEnd); });
}

uint64_t Medium::BitsEndUs(uint64_t emission) const {
    const auto it = emissions_.find(emission);
    return it == emissions_.end() ? 0 : it->second.e.start_us + BitsToUs(it->second.bit_count);
}

uint64_t Medium::BitCount(uint64_t emission) const {
    const auto it = emissions_.find(emission);
    return it == emissions_.end() ? 0 : it->second.bit_count;
}

uint64_t Medium::TxEnd(const Tx& t) const {
    // An open emission counts as lasting at least until now, or until its last appended bit if
    // that is later.
    if (t.closed) return t.end_us;
    const uint64_t bits_end = t.e.start_us + BitsToUs(t.bit_count);
    return std::max(clock_.Now(), bits_end);
}

// Whole chunks of 16 bits go out as they fill; the remainder at the close.
void Medium::ScheduleChunks(uint64_t id, bool flush) {
    Tx& t = emissions_.at(id);
    // With 20 bits pending, 16 go out as one chunk and 4 wait for more bits or the flush. Each
    // chunk is due when its last bit has been sent; a short one has its bits at the low end.
    while (t.pending.size() >= kWordBits || (flush && !t.pending.empty())) {
        const unsigned count = static_cast<unsigned>(std::min<size_t>(kWordBits, t.pending.size()));
        uint16_t bits = 0;
        for (unsigned i = 0; i < count; ++i) bits = static_cast<uint16_t>(bits << 1 | t.pending[i]);
        t.pending.erase(t.pending.begin(), t.pending.begin() + count);
        const uint64_t first = t.delivered_bits;
        t.delivered_bits += count;
        const uint64_t at = t.e.start_us + BitsToUs(first + count);
        clock_.At(at, t.e.station, [this, id, first, bits, count] { DeliverChunk(id, first, bits, count); });
    }
}

bool Medium::Overlapped(const Tx& t, uint64_t from, uint64_t to) const {
    for (const auto& [id, o] : emissions_) {
        if (&o == &t || o.e.station == t.e.station || !SameChannel(o.e.frequency_hz, t.e.frequency_hz)) continue;
        // Touching is no overlap: an emission that ends exactly at `from` garbles nothing. Path
        // levels play no part.
        if (o.e.start_us < to && TxEnd(o) > from) return true;
    }
    return false;
}

void Medium::DeliverChunk(uint64_t id, uint64_t first_bit, uint16_t bits, unsigned count) {
    const auto it = emissions_.find(id);
    if (it == emissions_.end()) return;
    const Tx& t = it->second;
    if (t.closed && t.e.start_us + BitsToUs(first_bit + count) > t.end_us) return;  // cut short
    Reception r;
    r.kind = ReceptionKind::kBits;
    r.emission = id;
    r.emission_kind = t.e.kind;
    r.sender = t.e.station;
    r.frequency_hz = t.e.frequency_hz;
    // The record carries the time of the chunk's first bit, although it is delivered at the end of
    // its last.
    r.time_us = t.e.start_us + BitsToUs(first_bit);
    r.first_bit = first_bit;
    r.bits = bits;
    r.count = static_cast<uint8_t>(count);
    r.garbled = Overlapped(t, r.time_us, t.e.start_us + BitsToUs(first_bit + count));
    for (auto& [sid, s] : stations_) {
        if (sid == t.e.station || !SameChannel(s.frequency_hz, t.e.frequency_hz) || !s.receiver) continue;
        r.receiver = sid;
        r.level_dbm = PathLevel(t.e.station, sid) + t.e.level_db;
        ++deliveries_;
        s.receiver(r);
    }
}

void Medium::DeliverEdge(uint64_t id, ReceptionKind kind) {
    const auto it = emissions_.find(id);
    if (it == emissions_.end()) return;
    const Tx& t = it->second;
    Reception r;
    r.kind = kind;
    r.emission = id;
    r.emission_kind = t.e.kind;
    r.sender = t.e.station;
    r.frequency_hz = t.e.frequency_hz;
    r.time_us = kind == ReceptionKind::kStart ? t.e.start_us : t.end_us;
    r.first_bit = kind == ReceptionKind::kStart ? 0 : t.bit_count;
    for (auto& [sid, s] : stations_) {
        if (sid == t.e.station || !SameChannel(s.frequency_hz, t.e.frequency_hz) || !s.receiver) continue;
        r.receiver = sid;
        r.level_dbm = PathLevel(t.e.station, sid) + t.e.level_db;
        ++deliveries_;
        s.receiver(r);
    }
}

void Medium::DeliverBurst(uint64_t id) {
    const auto it = emissions_.find(id);
    if (it == emissions_.end()) return;
    const Tx& t = it->second;
    Reception r;
    r.kind = ReceptionKind::kBurst;
    r.emission = id;
    r.emission_kind = t.e.kind;
    r.sender = t.e.station;
    r.frequency_hz = t.e.frequency_hz;
    r.time_us = t.e.start_us;
    r.garbled = Overlapped(t, t.e.start_us, t.end_us);
    r.burst = t.burst;
    for (auto& [sid, s] : stations_) {
        if (sid == t.e.station || !SameChannel(s.frequency_hz, t.e.frequency_hz) || !s.receiver) continue;
        r.receiver = sid;
        r.level_dbm = PathLevel(t.e.station, sid) + t.e.level_db;
        ++deliveries_;
        s.receiver(r);
    }
}

std::optional<double> Medium::Strongest(uint32_t receiver) const {
    const uint32_t f = TunedTo(receiver);
    const uint64_t now = clock_.Now();
    std::optional<double> best;
    for (const auto& [id, t] : emissions_) {
        if (t.e.station == receiver || !SameChannel(t.e.frequency_hz, f)) continue;
        // Counts only what is on the air now; an emission ending at this very moment is already
        // over.
        if (t.e.start_us > now || (t.closed && t.end_us <= now)) continue;
        const double level = PathLevel(t.e.station, receiver) + t.e.level_db;
        if (!best || level > *best) best = level;
    }
    return best;
}

// Emissions that ended more than a second ago can no longer overlap
// anything still to be delivered.
void Medium::Prune() {
    const uint64_t now = clock_.Now();
    for (auto it = emissions_.begin(); it != emissions_.end();) {
        const Tx& t = it->second;
        // Open emissions are kept however old they are. The second is added to the end and not
        // taken from now, which would wrap in the first second of the clock.
        if (t.closed && t.pending.empty() && t.end_us + 1000000 < now) {
            it = emissions_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace sim::air
