// The simulated air: one medium that carries radio emissions between
// stations, and the clock it runs on.
//
// Stations (scripted ones, and the attachment of a firmware radio) never call
// one another or a firmware model: they talk to the medium only in plain-data
// records. A station announces an emission {station, frequency, start, kind,
// level} at least kAnnounceLeadUs before its first bit; an FFSK emission gets
// its bits appended as they become known and is closed after its last bit; a
// carrier is closed at the time it ends. The medium turns them into
// receptions at every other station tuned to the frequency:
//   - a start and an end record per emission;
//   - FFSK bits in chunks of up to 16 bits (kWordBits), each delivered when
//     its last bit has been on the air (13 333 us a chunk at 1200 bit/s),
//     with the index of its first bit in the emission. The chunks follow the
//     emission's own bit count from its start, not the sender's words: a
//     receiver searching for a sync word finds it at any bit offset.
//   - a DMR burst (AnnounceBurst) on the TDMA grid below: a start record at
//     its first bit, the burst record (its plain data) and the end record
//     kDmrBurstUs later.
// Every reception carries the level at the receiver: the path level of the
// (sender, receiver) pair (default -70 dBm) plus the emission's level in dB
// relative to the station's nominal power (usually 0). A chunk is garbled
// when any emission of another station on the same frequency overlapped it
// in time: its bits are delivered as sent with the garbled mark, and the
// receiver decides what it hears (the radio's attachment hears noise).
//
// Air time is in microseconds. The clock runs scheduled functions in
// (time, station id, sequence) order, so two stations acting at one instant
// act in id order, and the same inputs give the same run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace sim::air {

inline constexpr uint64_t kAnnounceLeadUs = 1000;  // an emission is known this long before its first bit
inline constexpr uint32_t kFfskBitRate = 1200;
inline constexpr unsigned kWordBits = 16;
inline constexpr double kDefaultPathLevelDbm = -70.0;
// Frequencies within this distance are one channel.
inline constexpr uint32_t kChannelToleranceHz = 2500;

// Air time taken by n FFSK bits (the start of bit n after bit 0), us.
inline constexpr uint64_t BitsToUs(uint64_t bits) { return bits * 1000000 / kFfskBitRate; }

// ---- DMR: one TDMA grid for every station, derived from air time. Frames
// of 60 ms hold two 30 ms slots; the slot that starts at air time
// n x kDmrSlotUs has burst number n (= 2 x frame + slot), wrapping at 16
// bits. A burst fills the first kDmrBurstUs of its slot (264 bits at 9600
// bit/s); the rest is guard time.
inline constexpr uint64_t kDmrSlotUs = 30000;
inline constexpr uint64_t kDmrFrameUs = 2 * kDmrSlotUs;
inline constexpr uint64_t kDmrBurstUs = 27500;
inline constexpr size_t kDmrPayloadBytes = 28;

enum class DmrSync : uint8_t { kNone, kVoice, kData };

// One burst as plain data.
struct DmrBurst {
    uint16_t burst_number = 0;
    uint8_t data_type = 0;
    DmrSync sync = DmrSync::kNone;
    uint8_t colour_code = 0;
    std::array<uint8_t, kDmrPayloadBytes> payload{};
};

// The burst number of the slot that holds air time t.
inline constexpr uint16_t DmrBurstNumberAt(uint64_t t) { return static_cast<uint16_t>(t / kDmrSlotUs); }
// The slot (0 or 1) within its frame of a burst number.
inline constexpr unsigned DmrSlotOf(uint16_t burst_number) { return burst_number & 1u; }
// The start of the first slot that starts at or after `earliest`.
inline constexpr uint64_t DmrNextSlotStart(uint64_t earliest) {
    return (earliest + kDmrSlotUs - 1) / kDmrSlotUs * kDmrSlotUs;
}
// The start of the first slot at or after `earliest` in frame slot `slot`
// (0 or 1).
inline constexpr uint64_t DmrNextSlotStart(uint64_t earliest, unsigned slot) {
    const uint64_t n = DmrNextSlotStart(earliest) / kDmrSlotUs;
    return (n + ((slot - n) & 1u)) * kDmrSlotUs;
}
// The start of the first slot at or after `earliest` whose burst number is
// `burst_number`.
inline constexpr uint64_t DmrSlotStartOfBurst(uint64_t earliest, uint16_t burst_number) {
    const uint64_t n = DmrNextSlotStart(earliest) / kDmrSlotUs;
    return (n + ((burst_number - n) & 0xFFFFu)) * kDmrSlotUs;
}

// ---- the clock
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t Now() const = 0;
    // Runs fn at air time `time` (at once in order when it is not later
    // than now), ordered with every other entry by (time, station, sequence).
    virtual void At(uint64_t time, uint32_t station, std::function<void()> fn) = 0;
};

// The ordered queue shared by the clocks below.
class QueuedClock : public Clock {
public:
    void At(uint64_t time, uint32_t station, std::function<void()> fn) override;
    // The earliest entry's time (nullopt when empty).
    std::optional<uint64_t> Next() const;
    size_t pending() const { return queue_.size(); }
    uint64_t executed() const { return executed_; }

protected:
    // Runs the earliest entry when its time is at most `limit`; false when
    // there is none.
    bool RunOne(uint64_t limit);
    virtual void Added(uint64_t) {}

private:
    using Key = std::tuple<uint64_t, uint32_t, uint64_t>;
    std::map<Key, std::function<void()>> queue_;
    uint64_t sequence_ = 0;
    uint64_t executed_ = 0;
};

// A clock driven by hand (tests, tools): time moves only in RunUntil.
class ManualClock final : public QueuedClock {
public:
    explicit ManualClock(uint64_t start = 0) : now_(start) {}
    uint64_t Now() const override { return now_; }
    // Runs every entry up to `time` in order, then stands at `time`.
    void RunUntil(uint64_t time);
    void Advance(uint64_t us) { RunUntil(now_ + us); }

private:
    uint64_t now_;
};

// The clock of a booted radio: air time = offset + the kernel's virtual time.
// Entries run as device-model events of the kernel (one event armed for the
// earliest entry). Only inside a running boot.
class PlatformClock final : public QueuedClock {
public:
    explicit PlatformClock(uint64_t offset_us) : offset_(offset_us) {}
    ~PlatformClock() override;
    uint64_t Now() const override;
    uint64_t offset() const { return offset_; }

private:
    void Added(uint64_t time) override;
    void Fire();
    uint64_t offset_;
    uint64_t armed_event_ = 0;
    std::optional<uint64_t> armed_time_;
};

// ---- records between stations and the medium
enum class EmissionKind : uint8_t { kCarrier, kFfsk, kDmrBurst };

struct Emission {
    uint32_t station = 0;
    uint32_t frequency_hz = 0;
    uint64_t start_us = 0;  // air time of the first bit (FFSK) or of the carrier
    EmissionKind kind = EmissionKind::kCarrier;
    double level_db = 0;  // relative to the station's nominal power
};

enum class ReceptionKind : uint8_t { kStart, kBits, kEnd, kBurst };

struct Reception {
    ReceptionKind kind = ReceptionKind::kBits;
    uint64_t emission = 0;  // the medium's id of the emission
    EmissionKind emission_kind = EmissionKind::kCarrier;
    uint32_t sender = 0;
    uint32_t receiver = 0;
    uint32_t frequency_hz = 0;
    uint64_t time_us = 0;    // start: the first bit; bits: the first bit of the chunk; end: the end
    uint64_t first_bit = 0;  // index of the chunk's first bit in the emission
    uint16_t bits = 0;       // the chunk, first bit most significant, right-aligned
    uint8_t count = 0;       // bits in the chunk, 1..16
    bool garbled = false;
    double level_dbm = 0;
    DmrBurst burst;  // kBurst: the burst as sent
};

class Medium {
public:
    using Receiver = std::function<void(const Reception&)>;

    explicit Medium(Clock& clock) : clock_(clock) {}
    Clock& clock() { return clock_; }

    // A station joins with the function that takes its receptions. Ids are
    // non-zero and unique; joining again replaces the function.
    void Join(uint32_t station, Receiver receiver);
    // The station's receive frequency (0 = hears nothing).
    void Tune(uint32_t station, uint32_t frequency_hz);
    uint32_t TunedTo(uint32_t station) const;
    void SetPathLevel(uint32_t from, uint32_t to, double dbm);
    double PathLevel(uint32_t from, uint32_t to) const;

    // Announces an emission; 0 (refused) when its start is less than
    // kAnnounceLeadUs after now or the station has not joined.
    uint64_t Announce(const Emission& emission);
    // Announces one DMR burst that fills the slot starting at start_us; 0
    // (refused) when start_us is not the start of the slot of the burst's
    // number, is less than kAnnounceLeadUs after now, or the station has
    // not joined. The burst is closed by itself: it is garbled where any
    // emission of another station on the channel overlaps it.
    uint64_t AnnounceBurst(uint32_t station, uint32_t frequency_hz, uint64_t start_us, const DmrBurst& burst,
                           double level_db = 0);
    // Appends `count` (1..16) bits of an FFSK emission, first bit most
    // significant of the right-aligned value. false when the emission is not
    // an open FFSK emission.
    bool AppendBits(uint64_t emission, uint16_t bits, unsigned count);
    // Closes an emission. A carrier ends at max(end_us, now); an FFSK
    // emission after its last appended bit, or, when end_us is given and
    // earlier, at max(end_us, now): chunks not complete by then are not heard.
    void Close(uint64_t emission, uint64_t end_us = 0);
    // Air time just after the last bit appended to an FFSK emission.
    uint64_t BitsEndUs(uint64_t emission) const;
    uint64_t BitCount(uint64_t emission) const;

    // The strongest level at the receiver of the emissions of other stations
    // on its receive frequency that are on the air now (nullopt: none).
    std::optional<double> Strongest(uint32_t receiver) const;

    // Receptions delivered so far (all receivers), for figures.
    uint64_t deliveries() const { return deliveries_; }

private:
    struct Tx {
        Emission e;
        std::vector<uint8_t> pending;  // appended bits not yet scheduled for delivery
        uint64_t bit_count = 0;
        uint64_t delivered_bits = 0;   // bits already scheduled for delivery
        bool closed = false;
        uint64_t end_us = UINT64_MAX;  // known once closed
        DmrBurst burst;                // kDmrBurst
    };
    struct Station {
        Receiver receiver;
        uint32_t frequency_hz = 0;
    };

    static bool SameChannel(uint32_t a, uint32_t b);
    uint64_t TxEnd(const Tx& t) const;  // end of the emission (now while open)
    void ScheduleChunks(uint64_t id, bool flush);
    void DeliverChunk(uint64_t id, uint64_t first_bit, uint16_t bits, unsigned count);
    void DeliverEdge(uint64_t id, ReceptionKind kind);
    void DeliverBurst(uint64_t id);
    bool Overlapped(const Tx& t, uint64_t from, uint64_t to) const;
    void Prune();

    Clock& clock_;
    std::map<uint32_t, Station> stations_;
    std::map<std::pair<uint32_t, uint32_t>, double> paths_;
    std::map<uint64_t, Tx> emissions_;
    uint64_t next_id_ = 1;
    uint64_t deliveries_ = 0;
};

}  // namespace sim::air
