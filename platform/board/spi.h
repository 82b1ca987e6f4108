// Model of the board's synchronous serial (SPI) master block and the small
// devices on it: the ADC, the output latch, the option byte, the option
// board's wake-up and the panel controller's sink.
//
// The master moves the bytes of a chunk (at most 16) to the selected device
// after their shifting time in virtual time; every sent byte clocks one byte
// back, unless the chunk's control word says "receive nothing" (0x10).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "plat/board.h"

namespace plat {

// A device on the serial bus: sees its select edges and exchanges bytes.
class SpiDevice {
public:
    virtual ~SpiDevice() = default;
    virtual void Select() {}
    virtual void Deselect() {}
    virtual uint8_t Exchange(uint8_t out) = 0;
    // The bytes of one chunk in order: the same as one Exchange each.
    virtual void ExchangeRun(const uint8_t* out, uint8_t* in, unsigned count) {
        for (unsigned i = 0; i < count; ++i) in[i] = Exchange(out[i]);
    }
};

class SpiMaster final : public Device {
public:
    static constexpr uint32_t kStatus = 0x80000110;
    static constexpr uint32_t kControl = 0x80000124;
    static constexpr uint32_t kSelect = 0x80000128;
    static constexpr uint32_t kData = 0x80000144;
    static constexpr uint64_t kCountsPerByte = 8;  // 1 Mbit/s

    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;
    // A chunk's bytes written to the data register in one run.
    void WriteRun(uint32_t address, const uint8_t* bytes, uint32_t count) override;
    bool ReadAdvancesTime(uint32_t address) const override { return address == kStatus; }
    // While a chunk shifts out, the status reads "not done" until its end.
    uint64_t ReadSteadyUntil(uint32_t address) const override {
        return address == kStatus && tx_count_ != 0 && !done_ && !withheld_ ? done_at_ : 0;
    }

    // A device selected while the bits of mask read 'active_high ? 1 : 0'.
    void Attach(uint16_t mask, bool active_high, SpiDevice* device);
    void Reset();
    // Test hook: chunks do not complete while withheld.
    void Withhold(bool on) { withheld_ = on; }
    uint16_t select_lines() const { return select_; }
    // Every chunk's size, in order (test aid; the oldest half is dropped
    // when the log reaches kChunkLog, so a long run keeps a bounded log).
    static constexpr size_t kChunkLog = 4096;
    const std::vector<unsigned>& chunks() const { return chunks_; }
    void ClearChunks() { chunks_.clear(); }

private:
    struct Slot {
        uint16_t mask;
        bool active_high;
        SpiDevice* device;
        bool selected;
        uint64_t edge;  // order of its last select edge (0 = selected from the start)
    };
    bool IsSelected(const Slot& s, uint16_t lines) const;
    void Complete();

    std::vector<Slot> slots_;
    uint64_t edges_ = 0;
    uint16_t select_ = 0;
    uint32_t control_ = 0;
    bool armed_ = false;
    bool started_ = false;
    bool done_ = false;
    bool withheld_ = false;
    uint64_t done_at_ = 0;
    // The chunk being loaded and the bytes clocked back, each at most the
    // block's 16 (a control write empties both; one chunk fills rx).
    std::array<uint8_t, 16> tx_{};
    unsigned tx_count_ = 0;
    std::array<uint8_t, 16> rx_{};
    unsigned rx_head_ = 0, rx_count_ = 0;
    std::vector<unsigned> chunks_;
};

// The third bus's shared select: the first byte of an exchange names the
// device (0x01 latch, 0x02/0x06 panel, 0x80 wake-up, 0x00 option byte); the
// rest of the exchange goes to the same device.
class SharedSelectRouter final : public SpiDevice {
public:
    void Route(uint8_t first_byte, SpiDevice* device) { routes_.push_back({first_byte, device}); }
    // Called when the bus is selected and released without a byte.
    void OnEmptySelect(std::function<void()> fn) { on_empty_ = std::move(fn); }
    void Select() override { current_ = nullptr; routed_ = false; }
    void Deselect() override {
        if (current_ != nullptr) current_->Deselect();
        if (!routed_ && on_empty_) on_empty_();
        current_ = nullptr;
        routed_ = false;
    }
    uint8_t Exchange(uint8_t out) override;
    void ExchangeRun(const uint8_t* out, uint8_t* in, unsigned count) override;

private:
    struct Route_ {
        uint8_t first;
        SpiDevice* device;
    };
    std::vector<Route_> routes_;
    SpiDevice* current_ = nullptr;
    bool routed_ = false;
    std::function<void()> on_empty_;
};

// Eight-input 12-bit ADC: 16-bit frames; the input named in bits 5-3 of a
// frame's first byte is converted and returned, right-aligned, in the next
// frame. Frames are counted by data (its select idles active).
class AdcModel final : public SpiDevice {
public:
    uint8_t Exchange(uint8_t out) override;
    // Input level in millivolts at the pin (full scale 3000 mV) or as a code.
    void SetMillivolts(unsigned input, uint32_t mv);
    void SetCode(unsigned input, uint16_t code) { code_[input & 7] = code & 0xFFF; }
    // Codes for the next conversions of an input, one each, before its
    // steady code again.
    void QueueCodes(unsigned input, std::vector<uint16_t> codes) {
        for (uint16_t c : codes) queued_[input & 7].push_back(c & 0xFFF);
    }
    uint16_t code(unsigned input) const { return code_[input & 7]; }
    // A source asked for the code of each conversion of an input (after the
    // queued codes; an empty function: the steady code again).
    void SetSource(unsigned input, std::function<uint16_t()> source) { source_[input & 7] = std::move(source); }
    void Reset();
    unsigned bytes() const { return bytes_; }

private:
    uint16_t code_[8] = {};
    std::deque<uint16_t> queued_[8];
    std::function<uint16_t()> source_[8];
    unsigned bytes_ = 0;  // bytes seen since reset
    unsigned next_ = 0;   // input named by the current frame
    uint16_t out_ = 0;    // conversion going out in the current frame
};

// Output latch: four 4-bit registers written as one byte each (select
// nibble 0x10/0x20/0x40/0x80 | value) after the 0x01 prefix.
class LatchModel final : public SpiDevice {
public:
    void Select() override { first_ = true; }
    uint8_t Exchange(uint8_t out) override;
    uint8_t reg(unsigned r) const { return reg_[r & 3]; }
    const std::vector<uint8_t>& writes() const { return writes_; }
    // Called after each register write (a device powered from the latch
    // follows its bit); kept across Reset.
    void OnWrite(std::function<void()> fn) { on_write_ = std::move(fn); }
    void Reset() {
        auto hook = std::move(on_write_);
        *this = LatchModel();
        on_write_ = std::move(hook);
    }

private:
    bool first_ = true;
    uint8_t reg_[4] = {};
    std::vector<uint8_t> writes_;
    std::function<void()> on_write_;
};

// The option byte: answers its value to the byte exchanged with it.
class OptionByteModel final : public SpiDevice {
public:
    uint8_t Exchange(uint8_t) override { ++reads_; return value_; }
    void set_value(uint8_t v) { value_ = v; }
    unsigned reads() const { return reads_; }
    void Reset() { reads_ = 0; }

private:
    uint8_t value_ = 0xFF;
    unsigned reads_ = 0;
};

// A device that only counts its exchanges and calls a hook on each select
// (the option board's wake-up line, the panel controller).
class SinkModel final : public SpiDevice {
public:
    void Select() override { ++selects_; }
    uint8_t Exchange(uint8_t out) override {
        bytes_.push_back(out);
        if (bytes_.size() == 1 && on_first_) on_first_();
        return 0;
    }
    void Deselect() override { bytes_.clear(); }
    void OnFirstByte(std::function<void()> fn) { on_first_ = std::move(fn); }
    unsigned selects() const { return selects_; }

private:
    std::vector<uint8_t> bytes_;
    std::function<void()> on_first_;
    unsigned selects_ = 0;
};

}  // namespace plat
