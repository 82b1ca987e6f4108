// Model of the monochrome panel's controller on the third bus: an exchange
// whose first byte is 0x02 carries commands, one starting with 0x06 display
// data; a select of the bus with no byte at all is the reset line's pulse.
// Display memory of 8 pages x 128 columns: column c is x = c, bit b of page
// p is y = 8p + b. The direction commands are recorded, not applied.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "spi.h"

namespace plat {

class PanelModel final : public SpiDevice {
public:
    static constexpr unsigned kPages = 8;
    static constexpr unsigned kColumns = 128;
    static constexpr unsigned kCommandLog = 4096;
    using Frame = std::array<uint8_t, kPages * kColumns>;  // page-major, bit 0 the top row

    void Select() override { first_ = true; }
    uint8_t Exchange(uint8_t out) override;
    void ExchangeRun(const uint8_t* out, uint8_t* in, unsigned count) override;

    // The reset line's pulse: registers back to their reset values (the
    // display off), the display memory kept.
    void ResetPulse();
    // Power-on: memory cleared as well, the logs emptied.
    void PowerOn();

    // What the panel shows: false (and a blank frame) while the display is
    // off; all dots dark while all-on is set; else the display memory.
    bool Picture(Frame* out) const;
    // Counts every change of what the panel shows (any thread may read it).
    uint64_t changes() const { return changes_.load(); }

    Frame memory() const;
    bool on() const { return on_; }
    bool all_on() const { return all_on_; }
    uint8_t contrast() const { return contrast_; }
    uint8_t segment_direction() const { return seg_dir_; }
    uint8_t common_direction() const { return com_dir_; }
    unsigned column() const { return column_; }
    unsigned page() const { return page_; }
    unsigned resets() const { return resets_; }
    // Every command byte since power-on (the oldest dropped past the cap).
    const std::vector<uint8_t>& commands() const { return commands_; }
    unsigned data_bytes() const { return data_bytes_; }
    void ClearLogs() { commands_.clear(); data_bytes_ = 0; }

private:
    void Command(uint8_t c);
    void Registers();
    void Changed() { changes_.fetch_add(1); }

    mutable std::mutex mutex_;  // memory and visible flags, read by the picture writer
    Frame memory_{};
    bool first_ = true;
    bool data_ = false;
    bool contrast_next_ = false;
    bool on_ = false;
    bool all_on_ = false;
    uint8_t contrast_ = 0x20;
    uint8_t seg_dir_ = 0xA0;
    uint8_t com_dir_ = 0xC0;
    unsigned column_ = 0;
    unsigned page_ = 0;
    unsigned resets_ = 0;
    unsigned data_bytes_ = 0;
    std::vector<uint8_t> commands_;
    std::atomic<uint64_t> changes_{0};
};

}  // namespace plat
