// A firmware radio's attachment to the simulated air.
#include "sim/air/radio_attachment.h"

#include <algorithm>

#include <cmath>

namespace sim {

// The oscillator is fref * (N + F/M) / D, moved by the first IF for receive. Each field is cut out
// of packed bank words, so a changed mask needs its shift changed with it.
uint32_t ProfileFrequency(const plat::FpgaModel& fpga, bool transmit, const SynthParams& params) {
    // The active slot and the bank that holds it.
    const uint32_t slot = (fpga.control(transmit ? 1 : 4) >> 4) & 7;
    // Four bits a slot: slot 2 reads bits 8-11 of the word.
    const uint32_t bank = (fpga.bank(0, transmit ? 1 : 0) >> (4 * slot)) & 0xF;
    if (bank == 0) return 0;
    const uint64_t word0 = fpga.bank(bank, 6);
    const uint64_t word3 = fpga.bank(bank, 5);
    const uint64_t word11 = fpga.bank(bank, 2);
    const uint64_t reference = fpga.bank(bank, 10);
    const bool high_side = ((fpga.bank(bank, 14) >> 17) & 1) != 0;
    const unsigned shift = params.prescaler == 16 ? 4 : 3;
    // Main count times the prescaler plus the swallow count: with prescaler 8, fields 5 and 2 give
    // 5 * 8 + 2 = 42.
    const uint64_t n = ((word0 >> 17) & 0x7F) << shift | ((word0 >> 13) & (params.prescaler == 16 ? 15 : 7));
    // The fraction and the modulus are 22 bits each, split over two words: ten high bits from
    // word11, twelve low bits from the other word.
    const uint64_t f = ((word11 & 0x3FF0) << 8) | ((word0 & 0x1FFE) >> 1);
    const uint64_t mod = ((word11 & 0xFFC000) >> 2) | ((word3 & 0xFFF0) >> 4);
    const uint64_t div = (word3 >> 16) & 0x3F;
    // Mod and div are divisors. A zero reference would otherwise let a receive profile with
    // high_side clear come out as the bare IF.
    if (mod == 0 || div == 0 || reference == 0) return 0;
    // The reference after its spur-avoidance offset, from the tuning word.
    const long double clock =
        static_cast<long double>(params.clock_hz) - (transmit ? params.rx_offset_hz : params.tx_offset_hz);
    const long double fref = static_cast<long double>(reference) * clock / 268435456.0L;
    // Both sides are multiplied by mod: fref 26 MHz, n 42, f 1, mod 2, div 4 gives 26 * 85 / 8 =
    // 276.25 MHz.
    const long double lo = fref * (static_cast<long double>(n) * mod + f) / (static_cast<long double>(div) * mod);
    long double hz = lo;
    if (!transmit) hz = high_side ? lo - params.if_hz : lo + params.if_hz;
    return hz <= 0 ? 0 : static_cast<uint32_t>(std::llround(hz));
}

// The callbacks are in place before the closing Follow, which picks up state the FPGA model
// already holds without waiting for a change.
RadioAttachment::RadioAttachment(air::Medium& medium, plat::FpgaModel& fpga, plat::DspModel& dsp,
                                 const Config& config)
    : medium_(medium), fpga_(fpga), dsp_(dsp), config_(config), noise_(config.noise_seed) {
    medium_.Join(config_.station, [this](const air::Reception& r) { OnReception(r); });
    dsp_.SetModemTxSink([this](const plat::DspModel::ModemTx& e) { OnModemTx(e); });
    dsp_.SetDmrAirOffset(config_.air_offset_us);
    dsp_.SetDmrTxSink([this](const plat::DspModel::DmrBurst& b) { OnDmrTx(b); });
    fpga_.SetObserver([this] { Follow(); });
    Follow();
}

// Takes back each callback that holds this. The medium and both models are used here, so they must
// outlive the attachment.
RadioAttachment::~RadioAttachment() {
    fpga_.SetObserver(nullptr);
    dsp_.SetModemTxSink(nullptr);
    dsp_.SetDmrTxSink(nullptr);
    medium_.Join(config_.station, nullptr);
    medium_.Tune(config_.station, 0);
}

// One-way: powered_off_ is not cleared again, and Follow, OnModemTx and OnDmrTx return at once
// from then on.
void RadioAttachment::PowerOff() {
    if (powered_off_) return;
    powered_off_ = true;
    if (carrier_ != 0) {
        medium_.Close(carrier_, AirNow());
        if (config_.on_carrier) config_.on_carrier(false, AirNow(), tx_hz_);
    }
    if (ffsk_ != 0) medium_.Close(ffsk_, AirNow());
    carrier_ = ffsk_ = 0;
    keyed_ = false;
}

void RadioAttachment::Follow() {
    if (powered_off_) return;
    const uint32_t rx = ProfileFrequency(fpga_, false, config_.synth);
    const uint32_t tx = ProfileFrequency(fpga_, true, config_.synth);
    tx_hz_ = tx;
    if (rx != rx_hz_) {
        rx_hz_ = rx;
        medium_.Tune(config_.station, rx);
        // A receiver on a new frequency measures anew: the level is reported
        // even when it equals the last one (a set-up waits for it).
        last_level_ = INT16_MIN;
        // Must come after Tune, or the level would belong to the old frequency.
        UpdateLevel();
    }
    const bool keyed = fpga_.tx_state() == 2;
    // Only an edge goes further, so repeated calls with the same state announce no second carrier.
    if (keyed == keyed_) return;
    keyed_ = keyed;
    if (config_.detector != nullptr) config_.detector->SetMillivolts(1, keyed ? kDetectorKeyedMv : 0);
    // A radio keyed for DMR sends its bursts only, in its timeslot: a
    // carrier would cover the other timeslot too.
    const bool dmr = dsp_.dmr_slot_active(0) || dsp_.dmr_slot_active(1);
    if (keyed && !dmr) {
        carrier_ = medium_.Announce(air::Emission{config_.station, tx_hz_, AirNow() + air::kAnnounceLeadUs,
                                                  air::EmissionKind::kCarrier, config_.level_db});
        if (config_.on_carrier) config_.on_carrier(true, AirNow(), tx_hz_);
    } else if (!keyed) {
        // carrier_ is 0 after keying for DMR, so on_carrier reports an end only where it reported
        // a start.
        if (carrier_ != 0) {
            medium_.Close(carrier_, AirNow());
            if (config_.on_carrier) config_.on_carrier(false, AirNow(), tx_hz_);
        }
        if (ffsk_ != 0) medium_.Close(ffsk_, AirNow());
        carrier_ = ffsk_ = 0;
    }
}

void RadioAttachment::OnModemTx(const plat::DspModel::ModemTx& e) {
    if (powered_off_) return;
    using Kind = plat::DspModel::ModemTx::Kind;
    switch (e.kind) {
        case Kind::kStart:
            // A start with an emission still open closes that one first, or its id would be lost.
            if (ffsk_ != 0) medium_.Close(ffsk_, AirNow());
            ffsk_ = medium_.Announce(air::Emission{config_.station, tx_hz_, e.time_us + config_.air_offset_us,
                                                   air::EmissionKind::kFfsk, config_.level_db});
            break;
        case Kind::kBits:
            // Follow may have closed the emission already; late bits are then dropped.
            if (ffsk_ != 0) medium_.AppendBits(ffsk_, e.bits, e.count);
            break;
        case Kind::kEnd:
            if (ffsk_ != 0) medium_.Close(ffsk_, e.time_us + config_.air_offset_us);
            ffsk_ = 0;
            break;
    }
}

namespace {

air::DmrSync ToAir(plat::DspModel::DmrSync s) {
    switch (s) {
        case plat::DspModel::DmrSync::kVoice: return air::DmrSync::kVoice;
        case plat::DspModel::DmrSync::kData: return air::DmrSync::kData;
        case plat::DspModel::DmrSync::kNone: break;
    }
    return air::DmrSync::kNone;
}

plat::DspModel::DmrSync FromAir(air::DmrSync s) {
    switch (s) {
        case air::DmrSync::kVoice: return plat::DspModel::DmrSync::kVoice;
        case air::DmrSync::kData: return plat::DspModel::DmrSync::kData;
        case air::DmrSync::kNone: break;
    }
    return plat::DspModel::DmrSync::kNone;
}

}  // namespace

bool RadioAttachment::DmrMode() const {
    const uint32_t c = fpga_.control(0);
    return (c >> 4 & 1u) != 0 && (c >> 5 & 1u) == 0;
}

void RadioAttachment::OnDmrTx(const plat::DspModel::DmrBurst& b) {
    if (powered_off_ || (!keyed_ && !DmrMode()) || tx_hz_ == 0) return;  // the DSP works on, but nothing goes out
    air::DmrBurst burst;
    burst.burst_number = b.burst_number;
    burst.data_type = b.data_type;
    burst.sync = ToAir(b.sync);
    burst.colour_code = b.colour_code;
    burst.payload = b.payload;
    // Only a burst the medium took is counted and marks its slot.
    if (medium_.AnnounceBurst(config_.station, tx_hz_, b.time_us + config_.air_offset_us, burst, config_.level_db) != 0) {
        ++bursts_sent_;
        own_slots_.push_back(b.burst_number);
        // OnReception looks these numbers up. The cap lets old ones drop out, so they stop
        // blocking a later burst with the same 16-bit number.
        if (own_slots_.size() > 8) own_slots_.pop_front();
    }
}

void RadioAttachment::OnReception(const air::Reception& r) {
    if (r.kind == air::ReceptionKind::kBurst) {
        // Keyed for DMR the radio hears between its own bursts (TDMA), not
        // in a slot where it sends itself.
        const bool dmr = dsp_.dmr_slot_active(0) || dsp_.dmr_slot_active(1);
        const bool own_slot =
            std::find(own_slots_.begin(), own_slots_.end(), r.burst.burst_number) != own_slots_.end();
        // Keyed without DMR: deaf to bursts. Keyed for DMR: deaf in its own slots only. Not keyed:
        // deaf in its own slots while DmrMode holds.
        if ((keyed_ && (!dmr || own_slot)) || (own_slot && DmrMode())) return;
        plat::DspModel::DmrBurst b;
        // Board time is unsigned, so a time before the offset becomes 0 and not a huge number.
        b.time_us = r.time_us > config_.air_offset_us ? r.time_us - config_.air_offset_us : 0;
        b.burst_number = r.burst.burst_number;
        b.data_type = r.burst.data_type;
        b.sync = FromAir(r.burst.sync);
        b.colour_code = r.burst.colour_code;
        b.payload = r.burst.payload;
        // Tenths of a dBm, -87.3 becoming -873; the clamp keeps the value inside int16_t.
        dsp_.DmrHear(b, r.garbled, static_cast<int16_t>(std::lround(std::max(-3000.0, std::min(3000.0, r.level_dbm * 10)))));
        return;
    }
    if (r.kind != air::ReceptionKind::kBits) {
        UpdateLevel();
        return;
    }
    if (keyed_ || r.emission_kind != air::EmissionKind::kFfsk) return;
    uint16_t bits = r.bits;
    // Drawn from the seeded engine, so the same seed and the same order of receptions give the
    // same bits.
    if (r.garbled) bits = static_cast<uint16_t>(noise_());
    // Keeps the low count bits: a count of 5 leaves 0x1F. At 16 the whole word is in use.
    if (r.count < 16) bits &= static_cast<uint16_t>((1u << r.count) - 1);
    const uint64_t first = r.time_us > config_.air_offset_us ? r.time_us - config_.air_offset_us : 0;
    const int16_t level = static_cast<int16_t>(std::lround(r.level_dbm * 10));
    dsp_.ModemHear(first, bits, r.count, level);
}

void RadioAttachment::UpdateLevel() {
    if (!dsp_.linked()) return;  // nothing reaches a DSP that is not running
    const auto strongest = medium_.Strongest(config_.station);
    const int16_t level =
        strongest ? static_cast<int16_t>(std::lround(std::max(-3000.0, std::min(3000.0, *strongest * 10)))) : kNoSignalLevel;
    // The INT16_MIN set by Follow lies outside the clamp, so the first report after a retune
    // passes this test.
    if (level != last_level_) {
        last_level_ = level;
        dsp_.ReportLevel(level);
    }
    // The squelch is passed on at each call, changed or not.
    dsp_.ReportSquelch(strongest && *strongest >= kSquelchOpenDbm);
}

}  // namespace sim
