// Models of two chips on the serial bus: the PCF2123 real-time clock
// (register file running in virtual time, kept in a file between boots) and
// the ADXL345 accelerometer (register file with injectable FIFO samples).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "spi.h"

namespace plat {

class Pcf2123Model final : public SpiDevice {
public:
    void Select() override { pos_ = -1; }
    void Deselect() override;
    uint8_t Exchange(uint8_t out) override;

    // Power-on state: the time (seconds since 1970, UTC) running in 24-hour
    // mode, oscillator flag clear.
    void SetTime(int64_t seconds);
    // The chip's time now (whole seconds), frozen while stopped.
    int64_t Time() const;
    // Test hooks.
    void SetOscillatorStopped(bool on) { os_ = on; }
    bool oscillator_stopped() const { return os_; }
    void SetTwelveHour(bool on);
    // Writes of the seconds register are ignored (the write does not take).
    void RefuseSecondsWrites(bool on) { refuse_seconds_ = on; }
    uint8_t reg(unsigned r);
    unsigned resets() const { return resets_; }
    unsigned reads_of(unsigned r) const { return reads_[r & 15]; }
    // Persistence: the registers and the time at the last access.
    void UseFile(const std::string& path) { file_ = path; }
    bool Load();
    void Save() const;

private:
    bool Running() const { return (regs_[0] & 0x20) == 0; }
    void Refresh();            // time registers from the running time
    void Recompose();          // running time from the time registers
    void SoftwareReset();

    uint8_t regs_[16] = {};
    bool os_ = false;
    int64_t base_ = 946684800;  // 2000-01-01 00:00:00
    uint64_t base_at_ = 0;      // virtual time (counts) at which base_ held
    int pos_ = -1;              // register of the next data byte, -1 before the command
    bool read_ = false;
    bool wrote_time_ = false;
    bool refuse_seconds_ = false;
    unsigned resets_ = 0;
    unsigned reads_[16] = {};
    std::string file_;
};

class Adxl345Model final : public SpiDevice {
public:
    struct Access {
        uint8_t reg;
        bool read;
        unsigned count;
        bool operator==(const Access&) const = default;
    };
    struct Sample {
        int16_t x, y, z;
    };
    void Select() override { pos_ = -1; }
    void Deselect() override;
    uint8_t Exchange(uint8_t out) override;
    void PushSample(Sample s) { fifo_.push_back(s); }
    // A device at rest: with no pushed sample waiting, the FIFO holds one
    // entry and the data registers read this sample, as a sensor measuring
    // at its data rate would.
    void SetRestSample(Sample s) {
        rest_ = s;
        resting_ = true;
    }
    void SetIntSource(uint8_t v) { regs_[0x30] = v; }
    uint8_t reg(unsigned r) const { return regs_[r & 0x3F]; }
    const std::vector<Access>& accesses() const { return log_; }
    const std::vector<uint8_t>& writes() const { return writes_; }
    void Reset() { *this = Adxl345Model(); }

private:
    uint8_t regs_[64] = {0xE5};
    std::deque<Sample> fifo_;
    Sample rest_{};
    bool resting_ = false;
    int pos_ = -1;
    bool read_ = false;
    unsigned count_ = 0;
    std::vector<Access> log_;
    std::vector<uint8_t> writes_;  // every byte of every write exchange
};

}  // namespace plat
