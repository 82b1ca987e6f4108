// The DSP model's DMR side: timeslot activation, bursts and voice
// superframes placed on the TDMA grid, and the indications of what is heard.
#include <algorithm>

#include "board/dsp_model.h"
#include "plat/kernel.h"

namespace plat {
namespace {

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] << 8 | b[at + 1]) : 0;
}

// How long before its slot a burst of a voice superframe is handed on (the
// LC asked for with the superframe's first burst has come by its second).
constexpr uint64_t kDmrPrepareUs = 10000;

}  // namespace

uint64_t DspModel::DmrAirNow() const { return CountsToUs(Now()) + dmr_offset_us_; }

void DspModel::AtAirUs(uint64_t air_us, std::function<void()> fn) {
    AtUs(air_us > dmr_offset_us_ ? air_us - dmr_offset_us_ : 0, std::move(fn));
}

void DspModel::DmrSend(uint16_t id, std::initializer_list<uint16_t> words, uint64_t at_air_us) {
    std::vector<uint8_t> p;
    for (uint16_t w : words) {
        p.push_back(static_cast<uint8_t>(w >> 8));
        p.push_back(static_cast<uint8_t>(w));
    }
    const uint64_t now = DmrAirNow();
    SendMessage(id, p, at_air_us > now ? at_air_us - now : 0);
}

// The first free slot of the timeslot that starts at least the air's lead
// after now (or, given a burst number, the first slot with that number).
uint64_t DspModel::DmrPlace(unsigned slot, std::optional<uint16_t> number) {
    DmrSlot& d = dmr_[slot];
    const uint64_t earliest = std::max(DmrAirNow() + kDmrLeadUs, d.busy_until_us);
    uint64_t n = (earliest + kDmrSlotUs - 1) / kDmrSlotUs;
    if (number) {
        n += (*number - n) & 0xFFFFu;
    } else {
        n += (slot - n) & 1u;
    }
    d.busy_until_us = n * kDmrSlotUs + 1;
    return n * kDmrSlotUs;
}

void DspModel::DmrEmit(unsigned slot, uint64_t air_start, uint8_t type, DmrSync sync, const uint8_t* payload28) {
    DmrBurst b;
    b.time_us = air_start > dmr_offset_us_ ? air_start - dmr_offset_us_ : 0;
    b.burst_number = static_cast<uint16_t>(air_start / kDmrSlotUs);
    b.data_type = type;
    b.sync = sync;
    b.colour_code = dmr_[slot].colour_code;
    std::copy(payload28, payload28 + 28, b.payload.begin());
    dmr_sent_.push_back(b);
    Trim(dmr_sent_);
    if (dmr_sink_) dmr_sink_(b);
}

void DspModel::DmrTake(const Request& r) {
    if (r.id < 104 || r.id > 111) return;
    const auto word = [&r](size_t item) -> uint16_t {
        return item < r.items.size() ? Get16(r.items[item].bytes, 0) : 0;
    };
    const uint16_t code = word(0);
    const unsigned slot = code == 1 ? 1 : 0;
    switch (r.id) {
        case 105:
            // A stopped channel reports nothing more: not even the idle
            // state of a timeslot whose silence timer is still running.
            for (DmrSlot& d : dmr_) {
                d.active = d.voice = d.voice_stop = false;
                d.state = -1;
                ++d.voice_token;
            }
            SendMessage(65, {0, 0}, kDmrStopAnswerUs);
            break;
        case 106:
        case 107:
            for (unsigned s = 0; s < 2; ++s) {
                if (code != 2 && s != slot) continue;
                dmr_[s].active = r.id == 106;
                if (r.id == 106) {
                    dmr_[s].colour_code = static_cast<uint8_t>(word(2) & 0xF);
                    // The activation's values: slot code, "mode is not 2", colour
                    // code, link type, "mode is 3" (direct), missing flag. A
                    // repeater channel is one of the modes that are neither.
                    dmr_[s].repeater = word(1) != 0 && word(4) == 0;
                }
                dmr_[s].state = -1;
                if (r.id != 106) continue;
                // Nothing heard for the idle time after the activation: the
                // timeslot reports its state as idle (once).
                const uint64_t gen = generation_;
                AtAirUs(DmrAirNow() + kDmrIdleUs, [this, s, gen] {
                    DmrSlot& e = dmr_[s];
                    if (gen != generation_ || !e.active || e.state >= 0) return;
                    e.state = 2;
                    DmrSend(60, {static_cast<uint16_t>(s), 2, 0, e.counter, 0});
                });
            }
            break;
        case 110: {
            if (r.items.size() < 8) return;
            std::array<uint8_t, 28> payload{};
            const std::vector<uint8_t>& bytes = r.items[6].bytes;
            std::copy(bytes.begin(), bytes.begin() + static_cast<long>(std::min<size_t>(28, bytes.size())),
                      payload.begin());
            // With the option set the burst goes at the given burst number;
            // number 0 is layer 2's burst time of zeros: the next possible burst.
            std::optional<uint16_t> number;
            if (word(1) != 0 && word(2) != 0) number = word(2);
            const uint64_t start = DmrPlace(slot, number);
            const uint8_t type = static_cast<uint8_t>(word(7));
            // On a repeater channel nothing may go out while the repeater's
            // downlink is silent, but the CSBK that activates it.
            const bool activation = type == 3 && (payload[0] & 0x3F) == 0x38;
            const bool downlink = dmr_downlink_us_ && DmrAirNow() < *dmr_downlink_us_ + kDmrIdleUs;
            if (dmr_[slot].repeater && !activation && !downlink) {
                DmrSend(62, {static_cast<uint16_t>(slot), 6}, start + kDmrSlotUs);
                break;
            }
            DmrEmit(slot, start, type, DmrSync::kData, payload.data());
            DmrSend(62, {static_cast<uint16_t>(slot), 0}, start + kDmrSlotUs);
            break;
        }
        case 108: {
            DmrSlot& d = dmr_[slot];
            DmrSend(61, {static_cast<uint16_t>(slot), 0});
            if (d.voice && !d.voice_stop) break;  // already running: it goes on
            const bool running = d.voice;
            d.voice = true;
            d.voice_stop = false;
            if (running) break;  // a stop under way is called off
            const uint64_t token = ++d.voice_token;
            d.counter_tx = 0;
            d.busy_until_us = std::max(d.busy_until_us, DmrAirNow() + kDmrPrepareUs);
            const uint64_t start = DmrPlace(slot, std::nullopt);
            AtAirUs(start - kDmrPrepareUs, [this, slot, token, start] { DmrSuperframe(slot, token, start); });
            break;
        }
        case 109:
            if (dmr_[slot].voice) {
                dmr_[slot].voice_stop = true;
            } else {
                DmrSend(63, {static_cast<uint16_t>(slot)});
            }
            break;
        case 111:
            if (r.items.size() >= 3) {
                const std::vector<uint8_t>& lc = r.items[1].bytes;
                std::copy(lc.begin(), lc.begin() + static_cast<long>(std::min<size_t>(10, lc.size())),
                          dmr_[slot].lc.begin());
                dmr_[slot].lc[10] = static_cast<uint8_t>(word(2) >> 8);
                dmr_[slot].lc[11] = static_cast<uint8_t>(word(2));
            }
            break;
        default:
            break;
    }
}

// One burst of a voice superframe, kDmrPrepareUs before its slot at
// air_start; position 0 begins a superframe (or ends the voice when a stop
// is asked for: the superframe boundary).
void DspModel::DmrSuperframe(unsigned slot, uint64_t token, uint64_t air_start) {
    DmrSlot& d = dmr_[slot];
    if (token != d.voice_token || !d.voice) return;
    // The position within the superframe counts from the voice's first burst.
    const uint64_t index = d.counter_tx++;
    const unsigned pos = static_cast<unsigned>(index % kDmrSuperframe);
    if (pos == 0 && d.voice_stop) {
        d.voice = d.voice_stop = false;
        ++d.voice_token;
        DmrSend(63, {static_cast<uint16_t>(slot)}, air_start);
        return;
    }
    if (pos == 0) DmrSend(64, {static_cast<uint16_t>(slot), static_cast<uint16_t>(air_start / kDmrSlotUs), 0});
    std::array<uint8_t, 28> payload{};
    std::copy(d.lc.begin(), d.lc.end(), payload.begin());
    payload[27] = static_cast<uint8_t>(pos);
    d.busy_until_us = std::max(d.busy_until_us, air_start + 1);
    DmrEmit(slot, air_start, kDmrVoiceType, pos == 0 ? DmrSync::kVoice : DmrSync::kNone, payload.data());
    const uint64_t next = air_start + 2 * kDmrSlotUs;
    d.busy_until_us = std::max(d.busy_until_us, next + 1);
    AtAirUs(next - kDmrPrepareUs, [this, slot, token, next] { DmrSuperframe(slot, token, next); });
}

void DspModel::DmrHear(const DmrBurst& b, bool garbled, int16_t level) {
    const unsigned slot = b.burst_number & 1u;
    DmrSlot& d = dmr_[slot];
    if (!garbled) dmr_downlink_us_ = std::max(dmr_downlink_us_.value_or(0), b.time_us + dmr_offset_us_ + kDmrBurstUs);
    if (!d.active || garbled || b.colour_code != d.colour_code) return;
    const uint16_t s = static_cast<uint16_t>(slot);
    const bool voice = b.sync == DmrSync::kVoice || (b.sync == DmrSync::kNone && b.data_type == kDmrVoiceType);
    const int kind = voice ? 0 : 1;
    if (kind != d.state) {
        d.state = kind;
        d.counter = 0;
        DmrSend(60, {s, static_cast<uint16_t>(kind), 1, d.counter, 0});
    }
    ++d.counter;
    DmrSend(69, {s, static_cast<uint16_t>(level), 0, 0, 0});
    std::vector<uint8_t> p;
    auto put = [&p](uint16_t v) {
        p.push_back(static_cast<uint8_t>(v >> 8));
        p.push_back(static_cast<uint8_t>(v));
    };
    put(s);
    if (b.data_type == 13) {
        p.insert(p.end(), b.payload.begin(), b.payload.begin() + 6);
        SendMessage(68, p);
    } else {
        put(b.burst_number);
        p.insert(p.end(), b.payload.begin(), b.payload.end());
        put(b.data_type);
        put(0);
        SendMessage(66, p);
        if (voice && b.payload[27] == kDmrSuperframe - 1) {
            std::vector<uint8_t> lc;
            lc.push_back(static_cast<uint8_t>(s >> 8));
            lc.push_back(static_cast<uint8_t>(s));
            lc.push_back(static_cast<uint8_t>(b.burst_number >> 8));
            lc.push_back(static_cast<uint8_t>(b.burst_number));
            lc.insert(lc.end(), b.payload.begin(), b.payload.begin() + 10);
            lc.push_back(0);
            lc.push_back(0);
            SendMessage(67, lc);
        }
    }
    const uint64_t heard = b.time_us + dmr_offset_us_;
    d.last_heard_us = heard;
    const uint64_t gen = generation_;
    AtAirUs(heard + kDmrIdleUs, [this, slot, heard, gen] {
        DmrSlot& e = dmr_[slot];
        if (gen != generation_ || !e.active || e.last_heard_us != heard || e.state < 0 || e.state == 2) return;
        e.state = 2;
        DmrSend(60, {static_cast<uint16_t>(slot), 2, 0, e.counter, 0});
        DmrSend(59, {static_cast<uint16_t>(slot)});
    });
}

}  // namespace plat
