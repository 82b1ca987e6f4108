// A scripted DMR repeater on the simulated air.
#include "sim/air/dmr_repeater.h"

#include <utility>

#include "sim/air/air_text.h"
#include "sim/air/dmr_coding.h"
#include "sim/air/dmr_peer.h"

namespace sim {
using namespace airtext;

// Parses the repeater's script and runs it as a chain of downlink slot ticks. OnReception stores
// each accepted uplink burst in repeats_ under the burst number it is to go out in; Tick takes it
// out when that slot comes, or fills the repeater's own timeslot with activity or idle bursts.
// Wake starts the chain, and Tick ends it once the hang time since last_uplink_us_ has run out and
// no repeat is waiting. Callbacks on the clock go through Later, so they do nothing after the
// station is destroyed.
bool ParseDmrRepeater(const std::vector<AirFileLine>& lines, DmrRepeaterConfig* out, std::string* error) {
    DmrRepeaterConfig c;
    bool have_up = false, have_down = false;
    // A value that fails its range check falls through the whole chain to the last branch, where
    // the key alone decides between a bad value and an unknown key.
    const auto take = [&](const std::string& key, const std::string& value) {
        uint64_t v = 0;
        int64_t s = 0;
        auto number = [&](uint64_t max) { return ParseUnsigned(value, &v) && v <= max; };
        if (key == "id" && number(UINT32_MAX) && v > 0) {
            c.id = static_cast<unsigned>(v);
        } else if (key == "freq" && number(UINT32_MAX) && v > 0) {
            c.uplink_hz = static_cast<uint32_t>(v);
            have_up = true;
        } else if (key == "downlink" && number(UINT32_MAX) && v > 0) {
            c.downlink_hz = static_cast<uint32_t>(v);
            have_down = true;
        } else if (key == "cc" && number(15)) {
            c.colour_code = static_cast<uint8_t>(v);
        } else if (key == "slot" && number(2) && v >= 1) {
            c.timeslot = static_cast<unsigned>(v);
        } else if (key == "address" && number(0xFFFFFF) && v > 0) {
            c.address = static_cast<uint32_t>(v);
        } else if (key == "hang" && ParseSeconds(value, &s) && s > 0) {
            c.hang_us = static_cast<uint64_t>(s);
        } else if (key == "level" && ParseSigned(value, &s) && s >= -200 && s <= 60) {
            c.level_dbm = static_cast<int>(s);
        } else {
            const bool known = key == "id" || key == "freq" || key == "downlink" || key == "cc" || key == "slot" ||
                               key == "address" || key == "hang" || key == "level";
            return known ? Setting::kBadValue : Setting::kUnknownKey;
        }
        return Setting::kTaken;
    };
    const auto finish = [&]() -> std::string {
        if (!have_up) return "freq= is missing";
        if (!have_down) return "downlink= is missing";
        return "";
    };
    const auto script = [&](const std::vector<std::string>& t, const AirFileLine&) -> std::string {
        int64_t at_us = 0;
        if (t.size() != 3 || t[0] != "at" || t[2] != "wake") return "expected 'at SECONDS wake'";
        if (!ParseSeconds(t[1], &at_us)) return "bad time '" + t[1] + "'";
        c.wake_at_us.push_back(static_cast<uint64_t>(at_us));
        return "";
    };
    if (!ParseStationLines(lines, "dmr-repeater", "a", take, finish, script, error)) return false;
    *out = std::move(c);
    return true;
}

DmrRepeater::DmrRepeater(air::Medium& medium, DmrRepeaterConfig config, LogFn log)
    : medium_(medium), config_(std::move(config)), log_(std::move(log)), token_(std::make_shared<bool>(true)) {
    // OnReception compares the whole byte with the burst's colour code, so a config built without
    // the parser is cut to four bits here.
    config_.colour_code &= 0xF;
    medium_.Join(station(), [this](const air::Reception& r) { OnReception(r); });
    medium_.Tune(station(), config_.uplink_hz);
    // Script times are absolute air times; a wake due earlier than this is skipped, not run late.
    const uint64_t first = medium_.clock().Now() + air::kAnnounceLeadUs;
    for (uint64_t at : config_.wake_at_us) {
        if (at >= first) Later(at, [this] { Wake(); });
    }
}

DmrRepeater::~DmrRepeater() {
    *token_ = false;
    medium_.Join(station(), nullptr);
    medium_.Tune(station(), 0);
}

// The queued closure may outlive the station. It holds the token weakly, and fn, which captures
// this, runs while the token still exists and is true.
void DmrRepeater::Later(uint64_t time, std::function<void()> fn) {
    std::weak_ptr<bool> token = token_;
    medium_.clock().At(time, station(), [token, fn = std::move(fn)] {
        if (const auto alive = token.lock(); alive && *alive) fn();
    });
}

void DmrRepeater::Log(uint64_t t, const std::string& what) {
    if (log_) log_("dmr-repeater " + std::to_string(station()) + ": air " + AirSeconds(t) + " " + what);
}

void DmrRepeater::Wake() {
    const uint64_t now = medium_.clock().Now();
    // Set before the awake test, so waking an awake repeater restarts its hang time.
    last_uplink_us_ = now;
    if (awake_) return;
    awake_ = true;
    ++wakes_;
    Log(now, "awake");
    // A second chain of ticks would handle the same slots twice.
    if (ticking_) return;
    ticking_ = true;
    // The slot is chosen far enough ahead that its tick, kLeadUs earlier, still lies
    // kAnnounceLeadUs or more after now.
    const uint64_t slot = air::DmrNextSlotStart(now + kLeadUs + air::kAnnounceLeadUs);
    Later(slot - kLeadUs, [this, slot] { Tick(slot); });
}

void DmrRepeater::OnReception(const air::Reception& r) {
    if (r.kind != air::ReceptionKind::kBurst || r.garbled || r.burst.colour_code != config_.colour_code) return;
    const air::DmrBurst& b = r.burst;
    Log(r.time_us, "decoded slot " + std::to_string(air::DmrSlotOf(b.burst_number) + 1) + " from " +
                       std::to_string(r.sender) + " " + dmr::DescribeBurst(b.data_type, b.payload.data()));
    // The CRC is tested before the opcode, so a damaged CSBK cannot wake the repeater. The mask
    // keeps the six opcode bits of the first byte.
    const bool activation = b.data_type == dmr::kCsbk && dmr::CrcOk(b.payload.data(), dmr::kMaskCsbk) &&
                            (b.payload[0] & 0x3F) == dmr::kOpcodeBsActivation;
    if (!awake_ && !activation) return;
    if (activation) Wake();
    last_uplink_us_ = r.time_us;
    // Burst numbers alternate between the timeslots, so two further on is the same timeslot one
    // frame later. The cast wraps the number: 65535 becomes 1, still odd and so still slot 2.
    repeats_[static_cast<uint16_t>(b.burst_number + 2)] = b;
}

// One downlink slot: a repeat, else in its own timeslot the activity update
// or an idle burst; asleep after the hang time.
void DmrRepeater::Tick(uint64_t slot_us) {
    const uint16_t number = air::DmrBurstNumberAt(slot_us);
    // A waiting repeat keeps the repeater awake past the hang time, so it is not lost.
    if (awake_ && slot_us >= last_uplink_us_ + config_.hang_us && repeats_.empty()) {
        awake_ = false;
        Log(slot_us, "asleep");
    }
    if (!awake_) {
        // Cleared as the chain ends; otherwise the next Wake would return without starting a new
        // one.
        ticking_ = false;
        return;
    }
    const unsigned own = config_.timeslot == 2 ? 1 : 0;
    air::DmrBurst out;
    bool send = false;
    // Repeats are looked up first and for either timeslot. Without one, the other timeslot stays
    // empty.
    if (const auto it = repeats_.find(number); it != repeats_.end()) {
        out = it->second;
        repeats_.erase(it);
        ++repeated_;
        send = true;
    } else if (air::DmrSlotOf(number) == own) {
        const bool busy = slot_us < last_uplink_us_ + 4 * air::kDmrFrameUs;
        if (busy) {
            // Activity update: the timeslot's activity as individual traffic.
            const uint32_t act = own == 0 ? 0x9u << 20 : 0x9u << 16;
            // The activity nibble sits in bits 20 to 23 for slot 1 and 16 to 19 for slot 2, giving
            // 0x2900000 or 0x2090000.
            const auto lc = dmr::ShortLc(0x2u << 24 | act);
            out.data_type = dmr::kShortLc;
            std::copy(lc.begin(), lc.end(), out.payload.begin());
        } else {
            out.data_type = dmr::kIdle;
            std::copy(dmr::IdlePattern().begin(), dmr::IdlePattern().end(), out.payload.begin());
        }
        out.sync = air::DmrSync::kData;
        send = true;
    }
    // Repeats whose slot has passed (none are expected) are dropped.
    std::erase_if(repeats_, [number](const auto& e) {
        // The distance is taken modulo 65536 so that it survives the wrap. At number 1, key 65535
        // is 2 behind and is dropped, while key 3 gives 65534 and is kept as still to come.
        const uint16_t behind = static_cast<uint16_t>(number - e.first);
        return behind != 0 && behind < 0x8000;
    });
    if (send) {
        // A repeat is a copy of the uplink burst and still carries the uplink number, two too low
        // for this slot.
        out.burst_number = number;
        out.colour_code = config_.colour_code;
        if (medium_.AnnounceBurst(station(), config_.downlink_hz, slot_us, out,
                                  static_cast<double>(config_.level_dbm) - air::kDefaultPathLevelDbm) != 0) {
            ++sent_by_type_[out.data_type];
        }
    }
    // Counted from the slot, not from the clock, so a late tick does not shift the grid.
    const uint64_t next = slot_us + air::kDmrSlotUs;
    Later(next - kLeadUs, [this, next] { Tick(next); });
}

}  // namespace sim
