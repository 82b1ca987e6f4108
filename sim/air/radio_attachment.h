// A firmware radio's place on the simulated air: the station that stands
// for the radio's antenna.
//
// It reads the radio from the board models only:
//   - the receive and transmit frequencies from the synthesiser words of the
//     active receive and transmit profile banks of the FPGA model (active
//     slot in control register 4 / 1 bits 4-6, the slot's bank in bank-0
//     register 0 / 1, four bits a slot), decoded with SynthParams;
//   - keying from the FPGA model's transmitter state (2 = keyed). At the
//     keyed edge the radio's carrier is announced, starting kAnnounceLeadUs
//     later (not while the DSP model has a DMR timeslot active: a DMR radio
//     sends bursts only); it ends when the transmitter leaves state 2. While keyed, the
//     RF power detector (ADC input 1, when the attachment is given the ADC)
//     reads kDetectorKeyedMv, otherwise 0: without a detector reading the
//     transmitter power limiter takes the transmitter for faulty and re-keys
//     it at every scan, which cuts the emission short;
//   - the DSP model's DMR bursts: each becomes a burst emission in its slot
//     on the transmit frequency while the transmitter is keyed or the FPGA
//     is in RF mode 1 (control register 0 bit 4 set, bit 5 clear: the DMR
//     mode, where the host's keying steps are off and the DSP keys the
//     transmitter for each burst it sends); none otherwise (the DSP model
//     answers either way);
//   - the DSP model's modem transmit (which runs only while the DSP is
//     keyed): its bits become an FFSK emission on the transmit frequency,
//     cut short when the DSP stops early or the transmitter leaves state 2.
// And it drives the DSP model: DMR bursts heard on the receive frequency
// (while not keyed, or keyed for DMR, or in RF mode 1, in a slot other than
// those of its own latest bursts: TDMA) go to its DMR receiver with their level; FFSK bits heard on the receive frequency
// (while not keyed) go to its modem receiver, garbled chunks as bits of the
// attachment's own seeded noise; the strongest emission on the receive
// frequency sets the level reports, the level query and the squelch (open
// at kSquelchOpenDbm or more), re-evaluated at every start and end of an
// emission there and at every retune.
//
// Air time = the clock's time; the boards' virtual time (us) = air time -
// air_offset_us.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <random>

#include "platform/board/dsp_model.h"
#include "platform/board/fpga_model.h"
#include "platform/board/spi.h"
#include "sim/air/air.h"

namespace sim {

// The synthesiser's constants the words do not carry.
// The reference tuning word of a transmit profile was computed with the
// clock corrected by the receive offset, that of a receive profile with the
// clock corrected by the transmit offset.
struct SynthParams {
    uint64_t clock_hz = 26000000;  // the reference generator's clock
    int32_t rx_offset_hz = 0;      // clock corrections of the radio's calibration
    int32_t tx_offset_hz = 0;
    uint32_t if_hz = 45100000;     // first IF (receive); 21.4 MHz in the lower bands
    unsigned prescaler = 8;        // 8 or 16
};

// The frequency (Hz) the active receive or transmit profile of the FPGA
// model tunes to; 0 when no profile bank is active.
uint32_t ProfileFrequency(const plat::FpgaModel& fpga, bool transmit, const SynthParams& params);

class RadioAttachment {
public:
    static constexpr double kSquelchOpenDbm = -116.0;
    static constexpr int16_t kNoSignalLevel = -1300;  // tenths of dBm
    static constexpr uint32_t kDetectorKeyedMv = 1500;  // at the ADC pin

    struct Config {
        uint32_t station = 1;
        uint64_t air_offset_us = 0;
        double level_db = 0;  // the radio's emissions relative to nominal power
        SynthParams synth;
        uint64_t noise_seed = 1;
        plat::AdcModel* detector = nullptr;  // the ADC whose input 1 is the power detector
        // Told at each start (keyed true) and end of the radio's carrier:
        // air time (us) and the transmit frequency (Hz).
        std::function<void(bool keyed, uint64_t air_us, uint32_t tx_hz)> on_carrier;
    };

    RadioAttachment(air::Medium& medium, plat::FpgaModel& fpga, plat::DspModel& dsp, const Config& config);
    ~RadioAttachment();
    RadioAttachment(const RadioAttachment&) = delete;
    RadioAttachment& operator=(const RadioAttachment&) = delete;

    uint32_t rx_frequency() const { return rx_hz_; }
    uint32_t tx_frequency() const { return tx_hz_; }
    bool keyed() const { return keyed_; }
    uint64_t carrier() const { return carrier_; }  // the medium's id of the carrier (0: none)
    uint32_t station() const { return config_.station; }
    uint64_t dmr_bursts_sent() const { return bursts_sent_; }

    // Reads the FPGA model again (the model's observer calls it).
    void Follow();
    // The radio's power is gone (the boot ended by its switch-off, a power
    // cut or a reset): what it has on the air ends now, its carrier logged
    // as keyed down, and it sends nothing more.
    void PowerOff();
    // New synthesiser constants (the radio's configuration, once loaded):
    // the frequencies are read again with them.
    void SetSynth(const SynthParams& synth) {
        config_.synth = synth;
        Follow();
    }

private:
    void OnReception(const air::Reception& r);
    void OnModemTx(const plat::DspModel::ModemTx& e);
    void OnDmrTx(const plat::DspModel::DmrBurst& b);
    void UpdateLevel();
    // RF mode 1: the DSP keys the transmitter for its DMR bursts.
    bool DmrMode() const;
    uint64_t AirNow() const { return medium_.clock().Now(); }

    air::Medium& medium_;
    plat::FpgaModel& fpga_;
    plat::DspModel& dsp_;
    Config config_;
    uint32_t rx_hz_ = 0;
    uint32_t tx_hz_ = 0;
    bool keyed_ = false;
    bool powered_off_ = false;
    uint64_t carrier_ = 0;
    uint64_t ffsk_ = 0;
    uint64_t bursts_sent_ = 0;
    std::deque<uint16_t> own_slots_;  // burst numbers of its latest DMR bursts
    std::mt19937_64 noise_;
    int16_t last_level_ = INT16_MIN;
};

}  // namespace sim
